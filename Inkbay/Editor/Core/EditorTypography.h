#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/AttributedString.h"

// The one place that turns a note's appearance into editor measures: body font, paragraph rhythm and
// list geometry. Fonts are RichText::Font values; measures come from QFontMetricsF of the resolved
// font, so a QGuiApplication must exist.
namespace Inkbay::EditorTypography {

// The font of a note font style at a size and weight.
RichText::Font styleFont(NoteFontStyle style, double size, int weight = RichText::Font::Regular, bool italic = false);
// The note's body font; size none means the appearance's font size. With the codex typography of the
// system style, regular and semibold become weights 430 and 600 (Qt 6.4 has no variation axes, so the
// axis value is the weight itself).
RichText::Font bodyFont(const NoteAppearance &appearance, std::optional<double> size = std::nullopt,
                        int weight = RichText::Font::Regular);
// The natural line height of a font (ascent + descent + leading), cached per font.
double nativeLineHeight(const RichText::Font &font);
// Everything of `original` except line height and spacing, which come from the appearance.
RichText::ParagraphStyle paragraph(const NoteAppearance &appearance, const std::optional<RichText::ParagraphStyle> &original);
// The width of a string in a font.
double textWidth(const RichText::Font &font, const QString &text);
double capHeight(const RichText::Font &font);
// The cap height a box ticked or unticked by a click is centred on, and a box that carries none: the
// 15-point system font's.
double checkboxCapHeight();

struct ListMetrics {
    RichText::Font font;
    double bulletSide = 0;
    double checkboxSide = 0;
    double gap = 0;
    double textInset = 0;
    double nestingStep = 0;

    explicit ListMetrics(const NoteAppearance &appearance);
    // The width of a paragraph's leading whitespace: a tab moves to the next multiple of four
    // columns, any other character adds one; four columns make one nesting step.
    double indentation(const QString &whitespace) const;
    int depth(const QString &whitespace) const;
    // The kern that makes one space a quarter of a nesting step wide.
    double spaceKern() const;
};

}  // namespace Inkbay::EditorTypography
