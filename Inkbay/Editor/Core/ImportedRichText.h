#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/MutableAttributedText.h"

// Rich text from other programs brought to the note's own look: body fonts and colours, headings
// read from relative sizes, quotes from their indents.
namespace Inkbay::ImportedRichText {

using RichText::MutableAttributedText;
using RichText::Range;

void normalize(MutableAttributedText &text, Range range, const NoteAppearance &appearance);
QList<std::pair<Range, int>> headingLevels(const MutableAttributedText &text, Range range);
QList<Range> quoteParagraphs(const MutableAttributedText &text, Range range);
// Runs another program highlighted (a background colour, outside code) take the body look of the
// appearance at the stored size and in the system font.
void normalizeHighlighted(MutableAttributedText &text, const NoteAppearance &appearance);

}  // namespace Inkbay::ImportedRichText
