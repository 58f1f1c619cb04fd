/*
 * Keeps numbered list lines counting correctly and turns the list markers of imported text into
 * plain typed prefixes. The numbering half leaves the text alone: one walk over the paragraphs
 * feeds each marker's column and value to a stack of counters and yields edits, through which a
 * position can then be mapped. The import half changes the text itself, gathering its edits first,
 * in the coordinates of the unchanged text, and applying them only after the walk. Both halves
 * leave paragraphs inside code blocks as they are.
 */
#include "Inkbay/Editor/Core/NoteListMarkers.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/NoteBlockPatterns.h"

#include <limits>

namespace Inkbay::NoteListMarkers {

using RichText::ParagraphStyle;

// A tab adds a flat 4 wherever it stands, not a jump to the next tab stop: a space and a tab give
// 5 columns.
int numberingColumns(QStringView indentation)
{
    int columns = 0;
    for (const QChar c : indentation)
        columns += c == u'\t' ? 4 : 1;
    return columns;
}

// The stack holds one column and its last number per open level, with columns rising towards the
// back. Lines at columns 0, 4, 4, 0 whose first marker says 3 get 3, 1, 2, 4.
qint64 NumberCounters::next(int column, qint64 own)
{
    // Deeper levels are forgotten on the way out, so a later nested list starts again at 1.
    while (!m_open.empty() && m_open.back().first > column)
        m_open.pop_back();
    // Only a line that finds no open level keeps its own number: the first of a run, or one
    // further left than all before it. A repeated column counts up and stays at the largest value
    // instead of overflowing; a new deeper column starts at 1.
    if (m_open.empty())
        m_open.emplace_back(column, own);
    else if (m_open.back().first == column)
        m_open.back().second = m_open.back().second == std::numeric_limits<qint64>::max() ? m_open.back().second : m_open.back().second + 1;
    else
        m_open.emplace_back(column, 1);
    return m_open.back().second;
}

// A run is an unbroken series of numbered paragraphs. With `around` given, only the run holding
// that position is returned; the ranges are in text order and refer to the text before any edit.
QList<NumberingEdit> numberedReplacements(const MutableAttributedText &text, std::optional<qsizetype> around)
{
    QList<NumberingEdit> result;
    QList<NumberingEdit> run;
    NumberCounters counters;
    bool targetInRun = false;
    std::optional<qsizetype> target;
    // A position at the very end of the text falls on the last character, so it still selects the
    // last paragraph.
    if (around)
        target = std::clamp<qsizetype>(*around, 0, std::max<qsizetype>(text.length() - 1, 0));
    auto endRun = [&] {
        if (!target || targetInRun)
            result.append(run);
        run.clear();
        counters.clear();
        targetInRun = false;
    };
    const QString string = text.string();
    TextWalk::ForwardReader reader(text);
    TextWalk::eachParagraph(string, [&](const Range &paragraph) {
        const QStringView line = TextWalk::paragraphView(string, paragraph);
        const qsizetype indentation = NoteBlockPatterns::indentationLength(line);
        const qsizetype markerLength = NoteBlockPatterns::numberMarkerLength(line.mid(indentation));
        const QStringView marker = line.mid(indentation, markerLength);
        const auto own = markerLength == 0 ? std::nullopt : NoteBlockPatterns::lastGroupValue(marker);
        // Whatever has no number value ends the run, and the next numbered line then starts from
        // its own number.
        if (!own || NoteCodeBlockPresentation::inBlock(reader.at(paragraph.location))) {
            endRun();
            return;
        }
        if (target && *target >= paragraph.location && *target < paragraph.end())
            targetInRun = true;
        // Asked for even when the marker is already right, since the call is what moves the count
        // on.
        const qint64 number = counters.next(numberingColumns(line.left(indentation)), *own);
        // The expected marker is written out only where it differs from the one there.
        if (!NoteBlockPatterns::isNumberMarker(marker, number))
            run.append(NumberingEdit{Range{paragraph.location + indentation, marker.size()}, QString::number(number) + QStringLiteral(". ")});
    });
    // The last run has no paragraph after it to close it.
    endRun();
    return result;
}

// Each edit is compared with the original `position`, not the running result, because its range
// refers to the old text.
qsizetype adjusted(qsizetype position, const QList<NumberingEdit> &edits, qsizetype length)
{
    qsizetype result = position;
    for (const NumberingEdit &edit : edits) {
        if (edit.range.location >= position)
            continue;
        // With "9. " at 0 replaced by "10. ", position 5 becomes 5 + 4 - 3 = 6, while position 2,
        // inside the marker, becomes 2 + 4 - 2 = 4, the end of the new one.
        const qsizetype replacedBefore = std::min(edit.range.end(), position) - edit.range.location;
        result += edit.text.size() - replacedBefore;
    }
    return std::clamp<qsizetype>(result, 0, length);
}

namespace {
bool isImportedBullet(QChar c)
{
    switch (c.unicode()) {
    case NoteBlockPatterns::bulletGlyph: case 0x25E6: case 0x25AA: case 0x25CF: case 0x25CB: case 0x2023:
    case NoteBlockPatterns::openBoxGlyph: case NoteBlockPatterns::tickedBoxGlyph: return true;
    default: return false;
    }
}

bool isLineBlank(QChar c) { return c == u' ' || c == u'\t'; }

struct ImportedMarker {
    qsizetype leading;  // spaces and tabs before the token
    qsizetype length;   // indentation, token and the spaces and tabs after it
    bool tabbed;        // a bullet or terminated number followed directly by a tab
};

// The marker other programs start list lines with: spaces and tabs, a bullet or box, or a number
// ("3", "1.2", "4." or "5)"), then at least one space or tab. Read character by character, as most
// paragraphs are ruled out by their first one.
std::optional<ImportedMarker> importedMarker(QStringView line)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n && isLineBlank(line[i]))
        ++i;
    const qsizetype leading = i;
    if (i == n)
        return std::nullopt;
    // Stays true for a bullet; a bare number such as "3" clears it, so "3" and a tab is a marker
    // but not a tabbed one.
    bool terminated = true;
    if (isImportedBullet(line[i])) {
        ++i;
    } else if (const qsizetype groups = NoteBlockPatterns::numberGroupsLength(line.mid(i))) {
        i += groups;
        terminated = i < n && (line[i] == u'.' || line[i] == u')');
        if (terminated)
            ++i;
    } else {
        return std::nullopt;
    }
    if (i == n || !isLineBlank(line[i]))
        return std::nullopt;
    const bool tabbed = terminated && line[i] == u'\t';
    while (i < n && isLineBlank(line[i]))
        ++i;
    return ImportedMarker{leading, i, tabbed};
}
}  // namespace

void normalizeImportedMarkers(MutableAttributedText &text)
{
    if (text.isEmpty())
        return;
    struct Edit {
        Range paragraph;
        Range prefix;
        QString replacement;
        std::optional<ParagraphStyle> style;
    };
    QList<Edit> edits;
    const QString string = text.string();
    std::optional<TextWalk::ForwardReader> reader(std::in_place, text);
    TextWalk::eachParagraph(text, string, [&](const Range &paragraph) {
        // The paragraph's break is neither a space nor a tab, so the marker never reaches it.
        const auto marker = importedMarker(QStringView(string).mid(paragraph.location, paragraph.length));
        if (!marker)
            return;
        const RichText::Attributes &first = reader->at(paragraph.location);
        // Read in place: most marker lines (typed ones, not in a list) are ruled out here.
        const auto &style = first.paragraphStyle;
        const bool hasLists = style && !style->textLists.isEmpty();
        // A bullet followed by a space, in a paragraph without text lists, counts as typed and
        // stays as it is.
        if ((!marker->tabbed && !hasLists) || NoteCodeBlockPresentation::inBlock(first))
            return;
        const QString prefix = string.mid(paragraph.location, marker->length);
        const QString leading = prefix.left(marker->leading);
        // Text lists decide the depth alone: three nested ones give 8 spaces, whatever blanks were
        // there. Without them a single leading tab is dropped and the rest kept.
        QString indentation;
        if (hasLists)
            indentation = QStringLiteral("    ").repeated(style->textLists.size() - 1);
        else
            indentation = leading.startsWith(u'\t') ? leading.mid(1) : leading;
        QString token = prefix.trimmed();
        // "5)" becomes "5." and "1.2" becomes "1.2.".
        if (!token.isEmpty() && token.at(0).isDigit()) {
            token.replace(u')', u'.');
            if (!token.endsWith(u'.'))
                token += u'.';
        } else if (const auto kind = token.size() == 1 ? NoteBlockPatterns::glyphKind(token.front()) : std::nullopt;
                   kind != NoteBlockPatterns::MarkerKind::open && kind != NoteBlockPatterns::MarkerKind::ticked) {
            // Open and ticked boxes keep their glyph; a glyph of no known kind ends up here too.
            token = NoteBlockPatterns::glyph(NoteBlockPatterns::MarkerKind::bullet);
        }
        // Marker and depth are now characters, so the list and its indents go. The new prefix ends
        // in a space, so a second pass leaves the line alone.
        std::optional<ParagraphStyle> flattened;
        if (style) {
            flattened = *style;
            flattened->textLists.clear();
            flattened->firstLineHeadIndent = 0;
            flattened->headIndent = 0;
        }
        edits.append(Edit{paragraph, Range{paragraph.location, prefix.size()}, indentation + token + u' ', flattened});
    });
    reader.reset();  // lets go of the runs before the text changes
    if (edits.isEmpty())
        return;
    if (auto *value = dynamic_cast<RichText::AttributedStringText *>(&text)) {
        // Each item's paragraph is changed apart and the text built anew once with all of them: a
        // pasted list of thousands of items would otherwise move the rest of the text for every item.
        QList<RichText::TextReplacement> items;
        items.reserve(edits.size());
        for (const Edit &edit : std::as_const(edits)) {
            RichText::AttributedString item = text.substring(edit.paragraph);
            const Range prefix{edit.prefix.location - edit.paragraph.location, edit.prefix.length};
            // Read before the replacement, so the new prefix looks like the start of the old one.
            const RichText::Attributes attributes = item.attributesAt(prefix.location);
            item.replaceCharacters(prefix, RichText::AttributedString(edit.replacement, attributes));
            if (edit.style)
                item.setParagraphStyle(item.paragraphRange(Range{prefix.location, 0}), *edit.style);
            items.append({edit.paragraph, std::move(item)});
        }
        value->replaceRanges(std::move(items));
        return;
    }
    RichText::EditBatch batch(text);
    // Back to front, so that a change in length never shifts the ranges still to be edited.
    for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
        const RichText::Attributes attributes = text.attributesAt(it->prefix.location);
        text.replaceCharacters(it->prefix, it->replacement, attributes);
        if (it->style)
            text.setParagraphStyle(text.paragraphRange(Range{it->prefix.location, 0}), *it->style);
    }
}

}  // namespace Inkbay::NoteListMarkers

