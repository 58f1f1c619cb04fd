/*
 * Reorders one checklist item by cutting its block out of the text and inserting it elsewhere. The
 * text is first read into rows, one per paragraph, and the item's group, siblings and destination
 * are worked out from those rows alone. Only then is the text edited, so the row positions are
 * those from before the cut. Line breaks are patched around the insertion so that items stay on
 * separate lines.
 */
#include "Inkbay/Editor/Core/ChecklistMove.h"

#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/ChecklistAttachment.h"

namespace Inkbay::NoteListPresentation {

using RichText::AttributedString;
using RichText::Range;

namespace {
struct Row {
    Range range;
    qsizetype markerLocation = -1;
    // Indentation in columns; -1 for a paragraph without a box, which is below any real depth and
    // so ends a group.
    int depth = -1;
    bool checked = false;
};

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator; }

// A tab counts as four, so one tab and four spaces give the same depth.
int columns(const QString &whitespace)
{
    int count = 0;
    for (const QChar c : whitespace)
        count += c == u'\t' ? 4 : 1;
    return count;
}
}  // namespace

std::optional<qsizetype> moveChecklistItem(RichText::MutableAttributedText &text, qsizetype markerLocation, bool checked)
{
    if (text.isEmpty())
        return std::nullopt;
    const QString string = text.string();
    const bool endedWithBreak = isLineBreak(string.back());

    QList<Row> rows;
    TextWalk::allParagraphs(text, [&](const Range &paragraph) {
        Row row{paragraph};
        const QString whitespace = NoteBlockPatterns::indentation(TextWalk::paragraphText(string, paragraph));
        const qsizetype marker = paragraph.location + whitespace.size();
        if (marker < text.length()) {
            if (const auto box = checklistAttachment(text, marker)) {
                row.markerLocation = marker;
                row.depth = columns(whitespace);
                row.checked = ChecklistAttachment::isChecked(*box);
            }
        }
        rows.append(row);
    });

    qsizetype i = -1;
    for (qsizetype r = 0; r < rows.size(); ++r)
        if (rows[r].markerLocation == markerLocation)
            i = r;
    if (i < 0)
        return std::nullopt;
    const int depth = rows[i].depth;
    // The group is the unbroken run of rows at least as deep as the item; a shallower row or a
    // plain paragraph stops it on either side.
    qsizetype first = i;
    while (first > 0 && rows[first - 1].depth >= depth)
        --first;
    qsizetype last = i;
    while (last + 1 < rows.size() && rows[last + 1].depth >= depth)
        ++last;

    QList<qsizetype> siblings;
    for (qsizetype r = first; r <= last; ++r)
        if (rows[r].depth == depth)
            siblings.append(r);
    if (siblings.size() < 2)
        return std::nullopt;

    const qsizetype u = rows[i].range.location;
    const qsizetype position = siblings.indexOf(i);
    // The block reaches to the next sibling, or to the end of the group for the last one, which
    // takes in the deeper rows between.
    const qsizetype blockEnd = position + 1 < siblings.size() ? rows[siblings[position + 1]].range.location : rows[last].range.end();
    const qsizetype length = blockEnd - u;
    const bool nowChecked = checked;

    // The end of the group serves a ticked item, and also an unticked one that has no ticked
    // sibling.
    qsizetype target = rows[last].range.end();
    if (!nowChecked) {
        for (const qsizetype s : siblings) {
            if (s != i && rows[s].checked) {
                target = rows[s].range.location;
                break;
            }
        }
    }
    // Cutting the block shifts later positions back by its length. In three items at 0, 3 and 6 of
    // a text of length 8, ticking the first gives 8 - 3 = 5.
    const qsizetype a = u < target ? target - length : target;
    if (a == u)
        return std::nullopt;

    bool brokeBefore = false;
    {
        RichText::EditBatch batch(text);
        AttributedString block = text.substring(Range{u, length});
        text.replaceCharacters(Range{u, length}, AttributedString());
        const QString rest = text.string();
        const bool blockEndsWithBreak = !block.isEmpty() && isLineBreak(block.string().back());
        // A text that ended with a line break keeps it: the break of the moved block stays.
        if (a == rest.size() && blockEndsWithBreak && !endedWithBreak)
            block = block.substring(Range{0, block.length() - 1});
        // After a last line without a break the block needs one in front; in the example above the
        // marker then lands at 6, not 5.
        if (a > 0 && !isLineBreak(rest.at(a - 1))) {
            AttributedString withBreak(QStringLiteral("\n"));
            withBreak.append(block);
            block = withBreak;
            brokeBefore = true;
        }
        if (a < rest.size() && !(block.length() > 0 && isLineBreak(block.string().back())) && !isLineBreak(rest.at(a)))
            block.append(AttributedString(QStringLiteral("\n")));
        text.replaceCharacters(Range{a, 0}, block);
        const QString now = text.string();
        // A last item moved up leaves the break before it at the end of the text, which had none.
        if (!endedWithBreak && !now.isEmpty() && isLineBreak(now.back()))
            text.replaceCharacters(Range{now.size() - 1, 1}, AttributedString());
    }
    // The marker keeps its offset within the block, that is, its indentation.
    return a + (brokeBefore ? 1 : 0) + (markerLocation - u);
}

}  // namespace Inkbay::NoteListPresentation
