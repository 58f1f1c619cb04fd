/*
 * Switches bold, italic, underline and strikethrough on or off, for a range of text or for the
 * attributes of the next typed characters. Bold and italic live in the font, the two lines in
 * attributes of their own, so each operation splits on isTrait().
 */
#include "Inkbay/Editor/Core/NoteFormatting.h"

namespace Inkbay::NoteFormatting {

using RichText::AttributeKey;
using RichText::Attributes;
using RichText::Font;
using RichText::Range;

namespace {
bool isTrait(Style style)
{
    return style == Style::bold || style == Style::italic;
}

// Anything but underline ends up at strikethrough, so bold and italic must be sorted out by
// isTrait() first.
int &lineStyleOf(Attributes &a, Style style)
{
    return style == Style::underline ? a.underlineStyle : a.strikethroughStyle;
}

// The start is limited first and the length to what remains: in a text of length 10, 8 with length
// 5 becomes 8 with length 2.
Range clamped(const RichText::MutableAttributedText &text, Range range)
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.length());
    return Range{start, std::clamp<qsizetype>(range.length, 0, text.length() - start)};
}

int lineStyleOf(const Attributes &a, Style style)
{
    return style == Style::underline ? a.underlineStyle : a.strikethroughStyle;
}
}  // namespace

bool fontHas(const Font &font, Style style)
{
    switch (style) {
    case Style::bold: return font.isBold();
    case Style::italic: return font.italic;
    default: return false;
    }
}

bool lineStyleIsActive(int value)
{
    return value != RichText::LineStyle::None;
}

Font withTrait(Font font, Style style, bool on)
{
    if (style == Style::bold) {
        // A font that already counts as bold keeps its exact weight.
        if (on && !font.isBold())
            font.weight = Font::Bold;
        else if (!on && font.isBold())
            font.weight = Font::Regular;
    } else if (style == Style::italic) {
        font.italic = on;
    }
    return font;
}

bool hasEverywhere(const RichText::MutableAttributedText &text, Range range, Style style)
{
    range = clamped(text, range);
    // Without any run the answer is false, not true. A run without a font counts as lacking bold
    // and italic.
    bool seen = false;
    bool everywhere = true;
    text.enumerateRuns(range, [&](const Range &, const Attributes &a) {
        seen = true;
        if (isTrait(style))
            everywhere = everywhere && a.font && fontHas(*a.font, style);
        else
            everywhere = everywhere && lineStyleIsActive(lineStyleOf(a, style));
    });
    return seen && everywhere;
}

void toggle(RichText::MutableAttributedText &text, Range range, Style style, const Font &bodyFont)
{
    range = clamped(text, range);
    if (range.isEmpty())
        return;
    // A mixed selection is first switched on everywhere; only a uniform one is switched off.
    const bool on = !hasEverywhere(text, range, style);
    RichText::EditBatch batch(text);
    if (isTrait(style)) {
        // Each run's own font is changed, so different sizes in the range survive; bodyFont only
        // fills in where there is none.
        text.modifyAttributes(range, [&](Attributes &a) { a.font = withTrait(a.font ? Font(*a.font) : bodyFont, style, on); });
    } else if (on) {
        text.modifyAttributes(range, [&](Attributes &a) { lineStyleOf(a, style) = RichText::LineStyle::Single; });
    } else {
        text.removeAttribute(style == Style::underline ? AttributeKey::Underline : AttributeKey::Strikethrough, range);
    }
}

void toggleTyping(Attributes &typing, Style style, const Font &bodyFont)
{
    if (isTrait(style)) {
        const Font font = typing.font ? Font(*typing.font) : bodyFont;
        typing.font = withTrait(font, style, !fontHas(font, style));
        return;
    }
    int &value = lineStyleOf(typing, style);
    if (lineStyleIsActive(value)) {
        value = RichText::LineStyle::None;
        // The colour goes with the line, so a line switched on later does not take up the old
        // colour.
        if (style == Style::underline)
            typing.underlineColor.reset();
        else
            typing.strikethroughColor.reset();
    } else {
        value = RichText::LineStyle::Single;
    }
}

}  // namespace Inkbay::NoteFormatting
