/*
 * Applies typing shortcuts and block commands to attributed text and to the caret and typing
 * attributes held in EditingState. Marker, indentation and arrow edits go through replaceText,
 * which picks the attributes, moves the caret and refuses a range that holds a display fold.
 * convertTypedPrefix strips the typed shorthand and hands over to applyBlock, which swaps the list
 * marker first and restyles the paragraph afterwards. Where an edit both renumbers a list and
 * refreshes its display, renumbering comes first, and the caret is read again because the edits
 * before it may have moved it.
 */
#include "Inkbay/Editor/TypingRules.h"

#include "Inkbay/Editor/NoteBlockPatterns.h"
#include "Inkbay/Editor/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/NoteListPresentation.h"
#include "Inkbay/Editor/NoteQuotePresentation.h"
#include "Inkbay/Editor/RichTextSizing.h"
#include "Inkbay/Editor/TextWalk.h"
#include "Inkbay/Library/ChecklistAttachment.h"

namespace Inkbay::TypingRules {

using RichText::Attributes;
using RichText::MutableAttributedText;
using RichText::Range;

namespace {
// Picks what new text looks like: a replacement takes after the first character it replaces, an
// insertion after the character that follows it. At a line end or the end of the text it takes
// after the character before, and only with nothing before it does it fall back to the typing
// attributes.
Attributes insertionAttributes(const MutableAttributedText &text, const EditingState &state, Range range)
{
    const QString string = text.string();
    if (range.length > 0)
        return text.attributesAt(range.location);
    if (range.location < text.length() && string.at(range.location) != u'\n')
        return text.attributesAt(range.location);
    if (range.location > 0)
        return text.attributesAt(range.location - 1);
    return state.typingAttributes;
}

// The stored selection may lie outside the text, so the caret is clamped to 0 through the length
// before it serves as an index.
qsizetype caretOf(const MutableAttributedText &text, const EditingState &state)
{
    return std::clamp<qsizetype>(state.selection.location, 0, text.length());
}
}  // namespace

// Replaces a range and collapses the selection to a caret. On false neither text nor selection has
// changed; only foldsMustOpen is set, as the sign that folded code stood in the way.
bool replaceText(MutableAttributedText &text, EditingState &state, Range range, const QString &string)
{
    // An insertion removes nothing and skips the fold check. A replaced range is clamped to the
    // text first, so the fold lookup never gets positions past the end.
    if (range.length > 0) {
        const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.length());
        const Range within{start, std::clamp<qsizetype>(range.end(), start, text.length()) - start};
        if (!within.isEmpty() && NoteCodeBlockPresentation::containsDisplayFold(text, within)) {
            state.foldsMustOpen = true;
            return false;
        }
    }
    const qsizetype caret = state.selection.location;
    Attributes attributes = insertionAttributes(text, state, range);
    // The attributes may come from a box character next to the edit. Without these two removals
    // the new text would carry the box's attachment and display value too.
    attributes.attachment.reset();
    attributes.display.remove(ChecklistAttachment::displayKey);
    text.replaceCharacters(range, string, attributes);
    // A caret at or past the range's end shifts by the change in length: at 10, replacing 3
    // characters at 4 with 1 gives 8. A caret before that end lands just behind the new text.
    const qsizetype moved = caret < range.end() ? range.location + string.size() : caret + string.size() - range.length;
    state.selection = Range{std::clamp<qsizetype>(moved, 0, text.length()), 0};
    return true;
}

QString currentLineText(const MutableAttributedText &text, qsizetype caret)
{
    const Range paragraph = text.paragraphRange(Range{std::clamp<qsizetype>(caret, 0, text.length()), 0});
    QString line = TextWalk::paragraphText(text.string(), paragraph);
    const QString indentation = NoteBlockPatterns::indentation(line);
    // A box stored as an attachment is written into the line as ☑ or ☐, so callers can match
    // markers as plain text. It replaces one character with one, which keeps offsets in the line
    // equal to offsets in the paragraph. The size check covers a line of indentation alone, where
    // that index would be past its end.
    if (const auto box = NoteListPresentation::checklistAttachment(text, paragraph.location + indentation.size());
        box && indentation.size() < line.size())
        line[indentation.size()] = ChecklistAttachment::isChecked(*box) ? QChar(0x2611) : QChar(0x2610);
    return line;
}

// Turns shorthand at the start of a paragraph into a block. Only the text between the paragraph's
// start and the caret is matched, so what follows the caret has no say and stays in place.
bool convertTypedPrefix(MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance)
{
    const qsizetype caret = caretOf(text, state);
    const qsizetype start = text.paragraphRange(Range{caret, 0}).location;
    if (caret < start)
        return false;
    const QString typed = text.string().mid(start, caret - start);
    const auto command = NoteBlockPatterns::command(typed);
    if (!command)
        return false;
    const QString indentation = NoteBlockPatterns::indentation(typed);
    const QString prefix = typed.mid(indentation.size());
    RichText::EditBatch batch(text);
    // The shorthand goes before applyBlock runs, which would otherwise read it as part of the
    // line. The indentation stays, so the new marker lands behind it.
    if (!replaceText(text, state, Range{start + indentation.size(), prefix.size()}, QString()))
        return false;
    // A numbered list gets the prefix as typed for its marker; the other commands bring their own
    // marker or none.
    applyBlock(text, state, *command, *command == NoteBlockCommand::numberedList ? std::optional<QString>(prefix) : std::nullopt, appearance);
    return true;
}

bool convertTypedArrow(MutableAttributedText &text, EditingState &state)
{
    const qsizetype caret = caretOf(text, state);
    // Fewer than two characters before the caret cannot hold an arrow, and the early exit keeps
    // caret - 2 from going negative.
    if (caret < 2 || text.string().mid(caret - 2, 2) != QLatin1String("->"))
        return false;
    // Code keeps its "->" as typed. The text is asked at the ">" just before the caret, and
    // typingCodeBlock covers a caret whose typing state is code already.
    if (NoteCodeBlockPresentation::isActive(text, caret - 1) || state.typingCodeBlock)
        return false;
    // With "a->" and the caret at 3, the range is 1 to 3 and the caret ends at 3 + 1 - 2 = 2,
    // right behind the arrow.
    return replaceText(text, state, Range{caret - 2, 2}, QStringLiteral("→"));
}

void applyBlock(MutableAttributedText &text, EditingState &state, NoteBlockCommand command, const std::optional<QString> &numberedPrefix,
                const NoteAppearance &appearance)
{
    // convertTypedPrefix calls this with its own batch still open, so the two batches nest.
    RichText::EditBatch batch(text);
    qsizetype caret = caretOf(text, state);
    const qsizetype start = text.paragraphRange(Range{caret, 0}).location;
    const QString line = currentLineText(text, caret);
    const QString indentation = NoteBlockPatterns::indentation(line);
    const QString rest = line.mid(indentation.size());
    // Each of the three symbol markers is one character and a space, hence 2. A line without a
    // marker leaves the length at 0 and nothing is removed.
    qsizetype markerLength = NoteBlockPatterns::numberMarker(rest).size();
    for (const char *marker : {"• ", "☐ ", "☑ "})
        if (rest.startsWith(QString::fromUtf8(marker)))
            markerLength = 2;
    // The old marker goes before the new one is put in at the same offset, so switching from
    // bullets to a checklist does not leave both.
    if (markerLength > 0)
        replaceText(text, state, Range{start + indentation.size(), markerLength}, QString());
    QString newMarker;
    if (command == NoteBlockCommand::checklist)
        newMarker = QStringLiteral("☐ ");
    else if (command == NoteBlockCommand::bulletList)
        newMarker = QStringLiteral("• ");
    else if (command == NoteBlockCommand::numberedList)
        newMarker = numberedPrefix.value_or(QStringLiteral("1. "));
    if (!newMarker.isEmpty())
        replaceText(text, state, Range{start + indentation.size(), 0}, newMarker);

    // The marker edits changed both the caret and the paragraph's length, so the values taken
    // above no longer hold.
    caret = caretOf(text, state);
    Range paragraph = text.paragraphRange(Range{caret, 0});
    if (command == NoteBlockCommand::codeBlock) {
        // An empty paragraph has no character to carry the block style, so a newline is inserted
        // and styled. The selection is left alone, which keeps the caret in front of that newline,
        // inside the block.
        if (paragraph.isEmpty()) {
            text.replaceCharacters(Range{caret, 0}, QStringLiteral("\n"), state.typingAttributes);
            NoteCodeBlockPresentation::apply(text, Range{caret, 1}, appearance);
        } else {
            NoteQuotePresentation::remove(text, paragraph);
            NoteCodeBlockPresentation::apply(text, paragraph, appearance);
        }
        state.typingCodeBlock = true;
        const Attributes code = NoteCodeBlockPresentation::typingAttributes(appearance);
        // Only the font and the block key are taken over; the other typing attributes stay as they
        // were. The return skips the heading, quote and list steps below.
        state.typingAttributes.font = code.font;
        state.typingAttributes.display.insert(NoteCodeBlockPresentation::blockKey, true);
        return;
    }
    std::optional<int> level;
    if (command == NoteBlockCommand::heading1)
        level = 1;
    else if (command == NoteBlockCommand::heading2)
        level = 2;
    else if (command == NoteBlockCommand::heading3)
        level = 3;
    const Attributes block = RichTextSizing::blockFontAttributes(appearance, level);
    const bool isList = command == NoteBlockCommand::checklist || command == NoteBlockCommand::bulletList || command == NoteBlockCommand::numberedList;
    if (!paragraph.isEmpty()) {
        // Code and quote styling are taken off whatever the command, so a block never keeps its
        // former style beneath the new one. A quote is put back further down, after fonts and
        // rhythm are set.
        NoteCodeBlockPresentation::remove(text, paragraph);
        NoteQuotePresentation::remove(text, paragraph);
        text.removeDisplayAttribute(paragraph, RichTextSizing::originalFontKey);
        // List commands set no heading level, so list items keep the fonts they have, while body,
        // quote and heading text takes the block font.
        if (!isList || level)
            text.modifyAttributes(paragraph, [&](Attributes &a) {
                a.font = block.font;
                for (auto it = block.display.cbegin(); it != block.display.cend(); ++it)
                    a.display.insert(it.key(), it.value());
            });
        RichTextSizing::applyParagraphRhythm(text, paragraph, appearance);
        if (command == NoteBlockCommand::quote)
            NoteQuotePresentation::applyVisualStyle(text, paragraph);
    }
    // Typing state is rebuilt even when the paragraph is empty, since then it alone carries the
    // new style to the next typed character.
    state.typingCodeBlock = false;
    state.typingAttributes = RichTextSizing::typingAttributes(appearance);
    state.typingAttributes.font = block.font;
    for (auto it = block.display.cbegin(); it != block.display.cend(); ++it)
        state.typingAttributes.display.insert(it.key(), it.value());
    if (command == NoteBlockCommand::quote)
        state.typingAttributes.display.insert(NoteQuotePresentation::blockKey, true);
    if (command == NoteBlockCommand::numberedList) {
        // Renumbering can change the length of markers, so a selection that it hands back replaces
        // the stored one before the display refresh reads the caret.
        if (const auto moved = NoteListPresentation::renumberNumberedList(text, caretOf(text, state), state.selection, appearance))
            state.selection = *moved;
    }
    if (!newMarker.isEmpty())
        NoteListPresentation::refreshListDisplay(text, caretOf(text, state), appearance);
}

bool insertTab(MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance)
{
    const qsizetype caret = caretOf(text, state);
    // Tab indents list lines only, and only with a bare caret. On false the text has not been
    // touched.
    if (!NoteBlockPatterns::continuation(currentLineText(text, caret)) || state.selection.length > 0)
        return false;
    const qsizetype start = text.paragraphRange(Range{caret, 0}).location;
    RichText::EditBatch batch(text);
    if (!replaceText(text, state, Range{start, 0}, QStringLiteral("    ")))
        return true;
    if (const auto moved = NoteListPresentation::renumberNumberedList(text, caretOf(text, state), state.selection, appearance))
        state.selection = *moved;
    NoteListPresentation::refreshListDisplay(text, caretOf(text, state), appearance);
    return true;
}

bool insertBacktab(MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance)
{
    const qsizetype caret = caretOf(text, state);
    const QString line = currentLineText(text, caret);
    const QString indentation = NoteBlockPatterns::indentation(line);
    if (!NoteBlockPatterns::continuation(line) || indentation.isEmpty() || state.selection.length > 0)
        return false;
    // Takes one level off the end of the indentation: a single tab if it ends in one, otherwise up
    // to four characters. Six spaces become two, and three spaces become none.
    const qsizetype unit = indentation.back() == u'\t' ? 1 : std::min<qsizetype>(indentation.size(), 4);
    const qsizetype start = text.paragraphRange(Range{caret, 0}).location;
    RichText::EditBatch batch(text);
    // A refused edit still returns true: the key counts as handled, and foldsMustOpen tells why
    // nothing was removed.
    if (!replaceText(text, state, Range{start + indentation.size() - unit, unit}, QString()))
        return true;
    if (const auto moved = NoteListPresentation::renumberNumberedList(text, caretOf(text, state), state.selection, appearance))
        state.selection = *moved;
    NoteListPresentation::refreshListDisplay(text, caretOf(text, state), appearance);
    return true;
}

// The first match wins, so a list line inside a quote is reported as a list. Attached boxes are
// found too, because currentLineText writes them as ☐ or ☑.
QString blockKind(const MutableAttributedText &text, qsizetype caret)
{
    // The line as it is, indentation included.
    const QString rest = currentLineText(text, caret);
    if (rest.startsWith(QStringLiteral("☐ ")) || rest.startsWith(QStringLiteral("☑ ")))
        return QStringLiteral("checklist");
    if (rest.startsWith(QStringLiteral("• ")))
        return QStringLiteral("bullet-list");
    if (!NoteBlockPatterns::numberMarker(rest).isEmpty())
        return QStringLiteral("numbered-list");
    if (NoteCodeBlockPresentation::isActive(text, caret))
        return QStringLiteral("code");
    if (NoteQuotePresentation::isActive(text, caret))
        return QStringLiteral("quote");
    return QStringLiteral("body");
}

}  // namespace Inkbay::TypingRules
