#include "Inkbay/Editor/Core/ContentOpacity.h"

#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"

#include <algorithm>

namespace Inkbay::ContentOpacity {

using RichText::Attributes;
using RichText::Color;

double quoteEmphasis(bool increasedContrast)
{
    return increasedContrast ? 1.0 : 0.82;
}

double runAlpha(const Attributes &a, const Drawing &drawing)
{
    if (a.attachment)
        return 1;
    const double opacity = std::clamp(drawing.contentOpacity, 0.0, 1.0);
    if (a.display.value(NoteQuotePresentation::blockKey).toBool())
        return std::min(1.0, opacity * quoteEmphasis(drawing.increasedContrast));
    const double size = a.font ? a.font->pointSize : drawing.noteFontSize;
    if (opacity < 1 && size <= drawing.noteFontSize * 1.05)
        return opacity;
    return 1;
}

RunColors shown(const Attributes &a, const Drawing &drawing)
{
    RunColors colors;
    const double alpha = runAlpha(a, drawing);
    // A named colour must be resolved for a dark appearance even at full strength.
    auto needsChange = [&](const std::optional<Color> &own) { return alpha < 1 || (drawing.dark && own && !own->catalogName.isEmpty()); };
    auto drawn = [&](Color color) {
        color = EditorColors::resolved(color, drawing.dark);
        color.alpha *= alpha;
        return color;
    };
    const std::optional<Color> own = a.link ? std::optional<Color>(EditorColors::link()) : a.foregroundColor.toOptional();
    const Color base = own.value_or(EditorColors::label());
    // Links are drawn in the link colour whatever colour their text carries.
    if (a.link || needsChange(own))
        colors.foreground = drawn(base);
    if (a.underlineColor ? needsChange(a.underlineColor) : (alpha < 1 && a.underlineStyle != RichText::LineStyle::None))
        colors.underline = drawn(a.underlineColor.value_or(base));
    return colors;
}

}  // namespace Inkbay::ContentOpacity
