#pragma once

#include "Inkbay/Editor/Core/NoteBlockCommand.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/MutableAttributedText.h"

#include <optional>

// The rules that shape typing, as plain functions over the text and the editing state the text view
// keeps: typed prefixes become blocks, "->" becomes an arrow, Tab and Shift-Tab indent list lines,
// and block commands restyle the paragraph at the caret. The view wraps them.
namespace Inkbay::TypingRules {

struct EditingState {
    RichText::Range selection;
    RichText::Attributes typingAttributes;
    bool typingCodeBlock = false;
    // Set when a replacement touched a folded code placeholder: it was refused and every fold must open.
    bool foldsMustOpen = false;
};

// The editor's own replacement: refused over a fold; the caret moves after the new text when it was
// inside or before the end of the range, else by the length difference.
bool replaceText(RichText::MutableAttributedText &text, EditingState &state, RichText::Range range, const QString &string);
// The paragraph at the caret without its line breaks, with a checklist box read as its marker.
QString currentLineText(const RichText::MutableAttributedText &text, qsizetype caret);

// After a typed space: a typed prefix ("# ", "- ", "[] ", "12. ", "> ") becomes its block.
bool convertTypedPrefix(RichText::MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance);
// After a typed ">": "->" becomes "→" (never in code).
bool convertTypedArrow(RichText::MutableAttributedText &text, EditingState &state);
void applyBlock(RichText::MutableAttributedText &text, EditingState &state, NoteBlockCommand command,
                const std::optional<QString> &numberedPrefix, const NoteAppearance &appearance);
// A divider line: a blank line becomes one, else one follows the paragraph at the caret; the caret
// ends on the line after it.
void insertDivider(RichText::MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance);
// Tab on a list line: four spaces before the marker. False when the view's own Tab applies.
bool insertTab(RichText::MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance);
bool insertBacktab(RichText::MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance);

// Return: lists continue with their next marker and end from an empty item, code typing goes on,
// a quote or a heading ends at the new line. Always handles the key.
bool insertNewline(RichText::MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance);
// Backspace right behind a list marker (or on an empty checklist item) outdents or removes the
// marker; false when the ordinary deletion applies.
bool deleteBackwardAtMarker(RichText::MutableAttributedText &text, EditingState &state, const NoteAppearance &appearance);

// The kind of line at the caret for breadcrumb details: "checklist", "bullet-list",
// "numbered-list", "code", "quote" or "body". Never the note's text.
QString blockKind(const RichText::MutableAttributedText &text, qsizetype caret);

}  // namespace Inkbay::TypingRules
