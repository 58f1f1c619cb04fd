/*
 * Turns a catalogue name carried by a text colour into components for the light or dark
 * appearance, at the time of drawing. drawn() goes through resolved() and then scales the opacity;
 * nothing is cached, so a change of appearance needs no invalidation here.
 */
#include "Inkbay/Editor/Core/EditorColors.h"

#include "Inkbay/Design/AppColours.h"

namespace Inkbay::EditorColors {

RichText::Color resolved(const RichText::Color &color, bool dark)
{
    using RichText::Color;
    const QString &name = color.catalogName;
    if (name.isEmpty())
        return color;
    auto pick = [&](Color light, Color darkValue) {
        Color c = dark ? darkValue : light;
        // Keeping the name lets the result be resolved again for the other appearance; without it
        // the colour would be frozen at these components.
        c.catalogName = name;
        return c;
    };
    if (name == QLatin1String("labelColor"))
        return pick(Color::srgb(0, 0, 0, 0.84706), Color::srgb(1, 1, 1, 0.84706));
    if (name == QLatin1String("secondaryLabelColor"))
        return pick(Color::srgb(0, 0, 0, 0.49804), Color::srgb(1, 1, 1, 0.54902));
    // The stored components are ignored for these two names, so both give the same colour.
    if (name == QLatin1String("linkColor") || name == QLatin1String("controlAccentColor")) {
        // Links and accents in a note are the desktop's accent, readable on the editor's surface.
        const QColor accent = AppDesign::Colours::accentOn(dark ? QColor(16, 16, 16) : QColor(246, 246, 248));
        Color c = Color::srgb(accent.redF(), accent.greenF(), accent.blueF());
        c.catalogName = name;
        return c;
    }
    if (name == QLatin1String("InkbayCodeForeground"))
        return pick(Color::srgb(0.63, 0.28, 0.09), Color::srgb(0.96, 0.64, 0.34));
    if (name == QLatin1String("InkbayCodeSurface"))
        return pick(Color::gray(0, 0.055), Color::gray(1, 0.075));
    if (name == QLatin1String("InkbayCodeBorder"))
        return pick(Color::gray(0, 0.23), Color::gray(1, 0.3));
    if (name == QLatin1String("InkbayEditorPlaceholder"))
        return pick(Color::srgb(0, 0, 0, 0.84706 * 0.38), Color::srgb(1, 1, 1, 0.84706 * 0.38));
    // Names not listed, such as clearColor, keep their own components in both appearances.
    return color;
}

QColor drawn(const RichText::Color &color, bool dark, double alpha)
{
    QColor c = resolved(color, dark).toQColor();
    // Multiplied, not replaced: light labelColor at alpha 0.5 is drawn at about 0.424.
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

}  // namespace Inkbay::EditorColors
