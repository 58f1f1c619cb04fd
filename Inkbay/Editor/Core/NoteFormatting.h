#pragma once

#include "Inkbay/RichText/MutableAttributedText.h"

// Bold, italic, underline and strikethrough over a selection or the typing attributes. A toggle is
// decided over the whole selection: the style goes only when every part of it has it, else it is
// added everywhere.
namespace Inkbay::NoteFormatting {

enum class Style { bold, italic, underline, strikethrough };

// Whether a font or a line style value counts as having the style.
bool fontHas(const RichText::Font &font, Style style);
bool lineStyleIsActive(int value);
// The font with the trait of `style` (bold or italic) set or cleared.
RichText::Font withTrait(RichText::Font font, Style style, bool on);

// Every run of `range` has the style (a run without a font lacks a trait). False for an empty range.
bool hasEverywhere(const RichText::MutableAttributedText &text, RichText::Range range, Style style);
// Toggles the style over a non-empty `range`; runs without a font take `bodyFont` first.
void toggle(RichText::MutableAttributedText &text, RichText::Range range, Style style, const RichText::Font &bodyFont);
// With nothing selected only what is typed next changes.
void toggleTyping(RichText::Attributes &typing, Style style, const RichText::Font &bodyFont);

}  // namespace Inkbay::NoteFormatting
