/*
 * Turns keystrokes and block commands into edits of a note's text, and keeps the caret and typing
 * attributes in step with them. The list rules read the line at the caret, judge it by its
 * indentation and marker, and gather their several changes in one EditBatch. Replacements made
 * through replaceText move the caret in EditingState, so a caret taken earlier has to be asked
 * again afterwards. List numbers are put right before the list display is refreshed, since both
 * start from the caret as it stands after the edit.
 */
#include "Inkbay/Editor/Core/TypingRules.h"

#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/ChecklistAttachment.h"

namespace Inkbay::TypingRules {

using RichText::Attributes;
using RichText::MutableAttributedText;
using RichText::Range;

namespace {
// What inserted text looks like: the characters it joins, never those of another paragraph. An empty
// paragraph has its own line break, or, the last one, only the typing attributes (a line break before
// it belongs to the paragraph above, a quote for instance, that Return has just left).
Attributes insertionAttributes(const MutableAttributedText &text, const EditingState &state, Range range)
{
    const QString string = text.string();
    // The cases run from the strongest claim to the weakest: replaced text hands on the look of
    // its first character, and a bare insertion then looks ahead, behind, and last at the line's
    // own break.
    if (range.length > 0)
        return text.attributesAt(range.location);
    if (range.location < text.length() && string.at(range.location) != u'\n')
        return text.attributesAt(range.location);
    // At the end of a line the break ahead does not count, so the character behind decides: in
    // "ab\n" with the caret at 2, the new text looks like the "b" at 1.
    if (range.location > 0 && string.at(range.location - 1) != u'\n')
        return text.attributesAt(range.location - 1);
    if (range.location < text.length())
        return text.attributesAt(range.location);
    return state.typingAttributes;
}

// One level out: a trailing tab, or up to four spaces.
qsizetype outdentUnit(const QString &indentation)
{
    // The indentation must not be empty, which callers check first, because back() needs a
    // character. Six spaces give 4 and leave two for the next step out; two spaces give 2.
    return indentation.back() == u'\t' ? 1 : std::min<qsizetype>(indentation.size(), 4);
}

qsizetype caretOf(const MutableAttributedText &text, const EditingState &state)
{
    // The stored selection may lie past the end after the text has shrunk, so it is clamped here
    // before it is used as an index. Only its start counts; a selection's length is left to the
    // caller.
    return std::clamp<qsizetype>(state.selection.location, 0, text.length());
}
}  // namespace

bool replaceText(MutableAttributedText &text, EditingState &state, Range range, const QString &string)
{
    // Only a replacement that takes characters away can hit a fold; a pure insertion skips the
    // question. The range is clipped to the text first, so one that reaches past the end is asked
    // about its real part.
    if (range.length > 0) {
        const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.length());
        const Range within{start, std::clamp<qsizetype>(range.end(), start, text.length()) - start};
        if (!within.isEmpty() && NoteCodeBlockPresentation::containsDisplayFold(text, within)) {
            // Refusing leaves text, selection and typing attributes as they were. The flag is only
            // ever raised here, so whoever keeps the state has to lower it once the folds are
            // open.
            state.foldsMustOpen = true;
            return false;
        }
    }
    const qsizetype caret = state.selection.location;
    Attributes attributes = insertionAttributes(text, state, range);
    // The neighbour whose look is borrowed may be a checklist box. Its attachment and display key
    // belong to that one character and must not spread to the text put beside it.
    attributes.attachment.reset();
    attributes.display.remove(ChecklistAttachment::displayKey);
    text.replaceCharacters(range, string, attributes);
    // A caret before the range's end goes behind the new text, a later one shifts by the change in
    // length. Removing {2, 4} takes a caret at 3 to 2 and one at 7 to 3. An insertion at the caret
    // itself falls in the second case and also ends behind the new text.
    const qsizetype moved = caret < range.end() ? range.location + string.size() : caret + string.size() - range.length;
    // The selection always collapses to a caret here, even when the replaced range lay elsewhere.
    state.selection = Range{std::clamp<qsizetype>(moved, 0, text.length()), 0};
    return true;
}

QString currentLineText(const MutableAttributedText &text, qsizetype caret)
{
    // The caret is clamped here as well, since callers may pass one that did not come from
    // caretOf.
    const Range paragraph = text.paragraphRange(Range{std::clamp<qsizetype>(caret, 0, text.length()), 0});
    QString line = TextWalk::paragraphText(text.string(), paragraph);
    const QString indentation = NoteBlockPatterns::indentation(line);
    // The box is a single character and is swapped for a single glyph, so offsets in the returned
    // line still match offsets in the text. Callers rely on this when they turn marker lengths
    // into ranges. The size test keeps the write inside a line that has nothing after its
    // indentation.
    if (const auto box = NoteListPresentation::checklistAttachment(text, paragraph.location + indentation.size());
        box && indentation.size() < line.size())
        line[indentation.size()] = NoteBlockPatterns::glyph(ChecklistAttachment::isChecked(*box) ? NoteBlockPatterns::MarkerKind::ticked
                                                                                                : NoteBlockPatterns::MarkerKind::open);
    return line;
}

bool convertTypedPrefix(MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance)
{
    // Only the characters between the start of the line and the caret are matched, so a prefix
    // typed in front of existing words converts too, and the words become the block's text.
    const qsizetype caret = caretOf(text, state);
    const qsizetype start = text.paragraphRange(Range{caret, 0}).location;
    if (caret < start)
        return false;
    const QString typed = text.string().mid(start, caret - start);
    const auto command = NoteBlockCommands::forTypedPrefix(typed);
    if (!command)
        return false;
    // The indentation stays and only the prefix goes: for "  - " on a line that starts at 10, the
    // range removed is {12, 2}. It has to go before applyBlock, which would otherwise find it as a
    // marker already on the line.
    const QString indentation = NoteBlockPatterns::indentation(typed);
    const QString prefix = typed.mid(indentation.size());
    RichText::EditBatch batch(text);
    if (!replaceText(text, state, Range{start + indentation.size(), prefix.size()}, QString()))
        return false;
    // A numbered prefix is handed on as typed, so "12. " comes back as the marker instead of the
    // default "1. ".
    applyBlock(text, state, *command, *command == NoteBlockCommand::numberedList ? std::optional<QString>(prefix) : std::nullopt, appearance);
    return true;
}

bool convertTypedArrow(MutableAttributedText &text, EditingState &state)
{
    const qsizetype caret = caretOf(text, state);
    // The length test comes first so that the position passed to mid is never negative.
    if (caret < 2 || text.string().mid(caret - 2, 2) != QLatin1String("->"))
        return false;
    // Two signs of code are asked, because a code block may be known from the ">" just typed, at
    // caret - 1, or so far only from the typing state.
    if (NoteCodeBlockPresentation::isActive(text, caret - 1) || state.typingCodeBlock)
        return false;
    // Two characters become one, so a caret at 5 ends at 4, right behind the arrow.
    return replaceText(text, state, Range{caret - 2, 2}, QStringLiteral("→"));
}

void applyBlock(MutableAttributedText &text, EditingState &state, NoteBlockCommand command, const std::optional<QString> &numberedPrefix,
                const NoteAppearance &appearance)
{
    // A divider adds a line instead of restyling the one at the caret, so none of the marker and
    // font steps below apply to it.
    if (command == NoteBlockCommand::divider) {
        insertDivider(text, state, appearance);
        return;
    }
    RichText::EditBatch batch(text);
    qsizetype caret = caretOf(text, state);
    const qsizetype start = text.paragraphRange(Range{caret, 0}).location;
    const QString line = currentLineText(text, caret);
    const QString indentation = NoteBlockPatterns::indentation(line);
    const QString rest = line.mid(indentation.size());
    // The old marker is taken off before the new one goes in, so a bullet turned into a checklist
    // item does not end up with both. Commands without a marker of their own, such as headings,
    // quotes and code, simply leave the line without one.
    const auto found = NoteBlockPatterns::markerAt(rest);
    const qsizetype markerLength = found ? found->length : 0;
    if (markerLength > 0)
        replaceText(text, state, Range{start + indentation.size(), markerLength}, QString());
    QString newMarker;
    if (command == NoteBlockCommand::checklist)
        newMarker = NoteBlockPatterns::markerText(NoteBlockPatterns::MarkerKind::open);
    else if (command == NoteBlockCommand::bulletList)
        newMarker = NoteBlockPatterns::markerText(NoteBlockPatterns::MarkerKind::bullet);
    else if (command == NoteBlockCommand::numberedList)
        newMarker = numberedPrefix.value_or(QStringLiteral("1. "));
    // The new marker goes between indentation and words, so a nested item keeps its depth.
    if (!newMarker.isEmpty())
        replaceText(text, state, Range{start + indentation.size(), 0}, newMarker);

    // Both marker edits may have moved the caret and changed the paragraph's length, so the range
    // to be styled is asked again.
    caret = caretOf(text, state);
    Range paragraph = text.paragraphRange(Range{caret, 0});
    if (command == NoteBlockCommand::codeBlock) {
        // An empty last paragraph has no character to carry the code style, so it gets a line
        // break to hold it. This goes to the text directly and not through replaceText, which
        // would move the caret behind the break and out of the block.
        if (paragraph.isEmpty()) {
            text.replaceCharacters(Range{caret, 0}, QStringLiteral("\n"), state.typingAttributes);
            NoteCodeBlockPresentation::apply(text, Range{caret, 1}, appearance);
        } else {
            NoteQuotePresentation::remove(text, paragraph);
            NoteCodeBlockPresentation::apply(text, paragraph, appearance);
        }
        state.typingCodeBlock = true;
        // Just the font and the block key are taken over; the other typing attributes stay as they
        // were.
        const Attributes code = NoteCodeBlockPresentation::typingAttributes(appearance);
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
    // The level stays unset for everything but headings, so quotes and lists share one block font
    // here.
    const Attributes block = RichTextSizing::blockFontAttributes(appearance, level);
    const bool isList = command == NoteBlockCommand::checklist || command == NoteBlockCommand::bulletList || command == NoteBlockCommand::numberedList;
    if (!paragraph.isEmpty()) {
        // Whatever block the line was before is undone first, the kept original font included, so
        // that the new style starts from a plain line and not on top of an old one.
        NoteCodeBlockPresentation::remove(text, paragraph);
        NoteQuotePresentation::remove(text, paragraph);
        text.removeDisplayAttribute(paragraph, RichTextSizing::originalFontKey);
        // List lines keep the fonts of their characters. For the other blocks the font is replaced
        // while display keys are merged in, so links and colours on the words survive.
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
    // Typing is rebuilt from the defaults and then given the block's font and keys, so nothing of
    // a former code block is typed on.
    state.typingCodeBlock = false;
    state.typingAttributes = RichTextSizing::typingAttributes(appearance);
    state.typingAttributes.font = block.font;
    for (auto it = block.display.cbegin(); it != block.display.cend(); ++it)
        state.typingAttributes.display.insert(it.key(), it.value());
    if (command == NoteBlockCommand::quote)
        state.typingAttributes.display.insert(NoteQuotePresentation::blockKey, true);
    if (paragraph.isEmpty()) {
        // What is typed on an empty line is laid out as that line is when the note is opened again
        // with words on it: in the rhythm of the block's font (a heading's spacing, the space after a
        // paragraph that is not blank), a quote with its indent. A blank stand-in would take the
        // blank line's rhythm, and whatever follows the block would sit higher than it does later.
        RichText::AttributedString typed(QStringLiteral("x"), state.typingAttributes);
        RichText::AttributedStringText typedText(typed);
        RichTextSizing::applyParagraphRhythm(typedText, Range{0, 1}, appearance);
        if (command == NoteBlockCommand::quote)
            NoteQuotePresentation::applyVisualStyle(typedText, Range{0, 1});
        state.typingAttributes = typed.attributesAt(0);
    }
    // New numbers can be wider or narrower than the old ones, as when "9. " becomes "10. ". The
    // renumbering is therefore given the selection, and the one it hands back replaces it.
    if (command == NoteBlockCommand::numberedList) {
        if (const auto moved = NoteListPresentation::renumberNumberedList(text, caretOf(text, state), state.selection, appearance))
            state.selection = *moved;
    }
    // This comes after the renumbering, so that the display is worked out from the final markers,
    // and the caret is read anew because it may just have moved.
    if (!newMarker.isEmpty())
        NoteListPresentation::refreshListDisplay(text, caretOf(text, state), appearance);
}

void insertDivider(MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance)
{
    RichText::EditBatch batch(text);
    const QString divider(QChar(0x2500));
    const Range paragraph = text.paragraphRange(Range{caretOf(text, state), 0});
    // An empty last paragraph and a line holding just its break both count as blank, but they
    // differ below: the first has no break of its own, so one is added behind the divider.
    const bool blank = TextWalk::paragraphText(text.string(), paragraph).isEmpty();
    if (blank) {
        // The blank line itself becomes the divider.
        replaceText(text, state, Range{paragraph.location, 0}, paragraph.isEmpty() ? divider + u'\n' : divider);
    } else {
        // A last paragraph without a break needs one before the divider: "ab" becomes "ab\n─\n".
        // In "ab\ncd" with the caret in the first line, "─\n" goes in at 3 and the caret, being
        // before that point, lands at 5, the start of "cd".
        const qsizetype end = paragraph.end();
        const bool endsOpen = end == text.length() && !text.string().endsWith(u'\n');
        replaceText(text, state, Range{end, 0}, (endsOpen ? QStringLiteral("\n") : QString()) + divider + u'\n');
    }
    NoteDividerPresentation::style(text);
    // On a blank line that kept its break, replaceText leaves the caret between divider and break.
    // The old end plus the one inserted character is the start of the next line: a blank line at
    // {2, 1} gives 4.
    if (blank && !paragraph.isEmpty())
        state.selection = Range{std::min(paragraph.end() + 1, text.length()), 0};
    state.typingCodeBlock = false;
    state.typingAttributes = RichTextSizing::typingAttributes(appearance);
}

bool insertTab(MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance)
{
    const qsizetype caret = caretOf(text, state);
    // The line counts as a list line when a next marker can be derived from it. With a selection,
    // or on other lines, nothing has been changed by the time false is returned.
    if (!NoteBlockPatterns::continuation(currentLineText(text, caret)) || state.selection.length > 0)
        return false;
    // The spaces go in at the very start, ahead of existing indentation, so the marker and the
    // caret behind it move right together.
    const qsizetype start = text.paragraphRange(Range{caret, 0}).location;
    RichText::EditBatch batch(text);
    if (!replaceText(text, state, Range{start, 0}, QStringLiteral("    ")))
        return true;
    // A changed depth can put the item into another numbering, so numbers are settled before the
    // display is refreshed.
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
    // An item that is already at the left edge returns false here, which also guarantees
    // outdentUnit the non-empty indentation it needs.
    if (!NoteBlockPatterns::continuation(line) || indentation.isEmpty() || state.selection.length > 0)
        return false;
    const qsizetype unit = outdentUnit(indentation);
    const qsizetype start = text.paragraphRange(Range{caret, 0}).location;
    RichText::EditBatch batch(text);
    // The characters nearest the marker go: with six spaces on a line starting at 10, {12, 4} is
    // removed and two spaces remain. If a fold refuses the change the key still counts as handled,
    // and foldsMustOpen tells the view why nothing moved.
    if (!replaceText(text, state, Range{start + indentation.size() - unit, unit}, QString()))
        return true;
    if (const auto moved = NoteListPresentation::renumberNumberedList(text, caretOf(text, state), state.selection, appearance))
        state.selection = *moved;
    NoteListPresentation::refreshListDisplay(text, caretOf(text, state), appearance);
    return true;
}

namespace {
Attributes bodyTyping(const NoteAppearance &appearance)
{
    return RichTextSizing::typingAttributes(appearance);
}

Attributes withoutMarkerKeys(Attributes a)
{
    // These describe the marker's own characters. Left in the typing attributes, they would make
    // the words of the next item look like part of its marker.
    a.attachment.reset();
    a.display.remove(ChecklistAttachment::displayKey);
    for (const QString &key : {NoteListPresentation::visualMarkerKey, NoteListPresentation::visualMarkerForegroundKey,
                               NoteListPresentation::visualMarkerKernKey})
        a.display.remove(key);
    return a;
}

// The base view's insertion: the selection replaced by typed text, the caret after it.
void insertTyped(MutableAttributedText &text, EditingState &state, const QString &string, const Attributes &attributes)
{
    // The selection is clipped to the text, so {8, 5} in ten characters becomes {8, 2}. Unlike
    // replaceText, this asks about no fold and uses the attributes it is given, not those of a
    // neighbour.
    const Range selection{std::clamp<qsizetype>(state.selection.location, 0, text.length()),
                          std::min(state.selection.length, text.length() - std::clamp<qsizetype>(state.selection.location, 0, text.length()))};
    text.replaceCharacters(selection, string, attributes);
    state.selection = Range{selection.location + string.size(), 0};
}
}  // namespace

bool insertNewline(MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance)
{
    RichText::EditBatch batch(text);
    // The line and its paragraph are taken before any edit. The paragraph's start stays valid
    // throughout, because the changes below are made at or behind it.
    const qsizetype caret = caretOf(text, state);
    const QString line = currentLineText(text, caret);
    const Range paragraph = text.paragraphRange(Range{caret, 0});
    const bool code = state.typingCodeBlock || TextWalk::hasDisplayKey(state.typingAttributes, NoteCodeBlockPresentation::blockKey);
    // Code is tested first, so a line of code that merely looks like a list item or a divider gets
    // a plain line break.
    if (code) {
        insertTyped(text, state, QStringLiteral("\n"), state.typingAttributes);
        Attributes typing = bodyTyping(appearance);
        // The block key stays in the typing attributes while the flag below is lowered. The key
        // alone brings the next Return into this branch again, so code goes on line after line.
        typing.display.insert(NoteCodeBlockPresentation::blockKey, true);
        typing.font = NoteCodeBlockPresentation::typingAttributes(appearance).font;
        state.typingAttributes = typing;
        state.typingCodeBlock = false;
    } else if (TextWalk::trimmed(line) == QStringLiteral("─")) {
        insertTyped(text, state, QStringLiteral("\n"), state.typingAttributes);
        state.typingAttributes = bodyTyping(appearance);
    } else if (const auto continuation = NoteBlockPatterns::continuation(line)) {
        // Return on an empty item adds no line break but steps out one level. "    - " first
        // becomes "- ", and a second Return leaves a bare body line.
        if (NoteBlockPatterns::isEmptyListItem(line)) {
            const QString indentation = NoteBlockPatterns::indentation(line);
            if (!indentation.isEmpty()) {
                const qsizetype unit = outdentUnit(indentation);
                replaceText(text, state, Range{paragraph.location + indentation.size() - unit, unit}, QString());
            } else {
                // The line's length leaves out its break, so the paragraph itself stays and only
                // its marker is cleared.
                replaceText(text, state, Range{paragraph.location, line.size()}, QString());
                state.typingAttributes = bodyTyping(appearance);
            }
        } else {
            const Attributes typing = withoutMarkerKeys(state.typingAttributes);
            // The break and the next marker go in as one insertion, so words behind the caret end
            // up after the new marker.
            insertTyped(text, state, QStringLiteral("\n") + *continuation, typing);
            if (continuation->contains(NoteBlockPatterns::glyph(NoteBlockPatterns::MarkerKind::open))) {
                // A new box is styled at once, before the refresh below, and typing then starts
                // from the body attributes so that the look of the box does not run on into the
                // words.
                NoteListPresentation::style(text, text.paragraphRange(Range{caretOf(text, state), 0}), appearance);
                state.typingAttributes = bodyTyping(appearance);
            } else {
                state.typingAttributes = typing;
            }
        }
    } else {
        // Quote and heading are judged before the break goes in, while the paragraph is still
        // whole; afterwards the caret stands in another one.
        const bool quote = NoteQuotePresentation::isActive(text, paragraph.location) && !text.isEmpty();
        const Attributes first = text.attributesAt(paragraph.location);
        // The first character speaks for the paragraph, and it has to be more than five percent
        // larger than the body font: with a body of 20, 21 is not yet a heading and 22 is.
        const bool heading = !paragraph.isEmpty() && first.font && first.font->pointSize > double(appearance.fontSize) * 1.05;
        insertTyped(text, state, QStringLiteral("\n"), state.typingAttributes);
        if (quote) {
            // Words carried down from behind the caret still have the quote's look and lose it
            // here. An empty new line has nothing to strip, so the typing attributes alone end the
            // quote.
            const Range next = text.paragraphRange(Range{caretOf(text, state), 0});
            if (!next.isEmpty())
                NoteQuotePresentation::remove(text, next);
            state.typingAttributes = bodyTyping(appearance);
        } else if (heading) {
            state.typingAttributes = bodyTyping(appearance);
        }
    }
    // The line left behind is spaced as it is when the note is opened again: a blank one has no space
    // below it, whatever the typing that made it carried.
    if (!code)
        RichTextSizing::settleParagraphSpacing(text, Range{paragraph.location, std::max<qsizetype>(0, caretOf(text, state) - paragraph.location)},
                                               appearance);
    // This runs for every kind of line, since a new or a cleared one can shift the numbers around
    // it.
    if (const auto moved = NoteListPresentation::renumberNumberedList(text, caretOf(text, state), state.selection, appearance))
        state.selection = *moved;
    NoteListPresentation::refreshListDisplay(text, caretOf(text, state), appearance);
    return true;
}

bool deleteBackwardAtMarker(MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance)
{
    if (text.isEmpty() || state.selection.length > 0)
        return false;
    const qsizetype caret = caretOf(text, state);
    const Range paragraph = text.paragraphRange(Range{caret, 0});
    const QString line = currentLineText(text, caret);
    const QString indentation = NoteBlockPatterns::indentation(line);
    const QString rest = line.mid(indentation.size());
    const auto found = NoteBlockPatterns::markerAt(rest);
    const qsizetype marker = found ? found->length : 0;
    // A box with no words after it can be deleted from anywhere on its line; other markers need
    // the caret exactly behind them.
    const bool emptyBox = NoteListPresentation::checklistAttachment(text, paragraph.location + indentation.size()).has_value()
        && NoteBlockPatterns::isEmptyListItem(line);
    // For "  - x" starting at 0, indentation and marker take two characters each, so only a caret
    // at 4 qualifies. Anywhere else the ordinary deletion applies.
    if (marker == 0 || (!emptyBox && caret != paragraph.location + indentation.size() + marker))
        return false;
    RichText::EditBatch batch(text);
    // A nested item steps out one level and keeps its marker; only one at the left edge loses it,
    // so repeated Backspace walks out before it removes.
    if (!indentation.isEmpty()) {
        const qsizetype unit = outdentUnit(indentation);
        if (!replaceText(text, state, Range{paragraph.location + indentation.size() - unit, unit}, QString()))
            return true;
        if (const auto moved = NoteListPresentation::renumberNumberedList(text, caretOf(text, state), state.selection, appearance))
            state.selection = *moved;
    } else {
        // An empty checklist item is cleared to the end of its line, along with any blanks after
        // the box; otherwise the words behind the marker stay.
        replaceText(text, state, Range{paragraph.location, emptyBox ? line.size() : marker}, QString());
        // A line left with no text is a body line: nothing of the item stays to be typed with.
        if (emptyBox || line.size() == marker)
            state.typingAttributes = bodyTyping(appearance);
    }
    NoteListPresentation::refreshListDisplay(text, caretOf(text, state), appearance);
    return true;
}

QString blockKind(const MutableAttributedText &text, qsizetype caret)
{
    // The line as it is, indentation included.
    if (const auto marker = NoteBlockPatterns::markerAt(currentLineText(text, caret))) {
        // Markers are looked for before code and quote, so a marked line inside a quote is
        // reported as its list kind. Open and ticked boxes count alike.
        switch (marker->kind) {
        case NoteBlockPatterns::MarkerKind::open:
        case NoteBlockPatterns::MarkerKind::ticked: return QStringLiteral("checklist");
        case NoteBlockPatterns::MarkerKind::bullet: return QStringLiteral("bullet-list");
        case NoteBlockPatterns::MarkerKind::numbered: return QStringLiteral("numbered-list");
        }
    }
    if (NoteCodeBlockPresentation::isActive(text, caret))
        return QStringLiteral("code");
    if (NoteQuotePresentation::isActive(text, caret))
        return QStringLiteral("quote");
    // Headings have no kind of their own and come out as body too.
    return QStringLiteral("body");
}

}  // namespace Inkbay::TypingRules
