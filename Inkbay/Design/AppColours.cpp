/*
 * Works out colours that keep a wanted contrast with the surface under them. Text, accents and
 * marks mostly go through withContrast(), which shifts lightness until contrastRatio() is high
 * enough; over() flattens translucent layers first, since the ratio ignores alpha. The desktop's
 * preferences are asked at each call, but the darkness of the start palette is recorded once for
 * the process. rememberStartPalette() therefore has to run before the application sets a palette
 * of its own.
 */
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <optional>

namespace Inkbay::AppDesign::Colours {

namespace {
// What translucent glass may let through costs a little contrast; the accent aims above the rule.
constexpr double kAccentMargin = 0.6;

double linear(double channel)
{
    // Undoes the sRGB curve for a channel from 0 to 1, with a straight part near black: 0.5
    // becomes about 0.214.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

std::optional<bool> &startPaletteWasDark()
{
    // Empty until rememberStartPalette() fills it.
    static std::optional<bool> dark;
    return dark;
}
}  // namespace

QColor fallbackAccent() { return QColor(0x35, 0x84, 0xe4); }

QColor desktopAccent()
{
    if (const auto rgb = AccessibilityPreferences::shared().accent())
        return QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue));
    return fallbackAccent();
}

double relativeLuminance(const QColor &colour)
{
    const QColor c = colour.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The order of the two colours does not matter. Equal colours give 1, black and white 1.05 /
    // 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor withContrast(const QColor &colour, const QColor &surface, double ratio)
{
    QColor c = colour.toHsl();
    c.setAlpha(255);
    if (contrastRatio(c, surface) >= ratio)
        return c.toRgb();
    // Away from the surface: darker over light surfaces, lighter over dark ones.
    const bool darken = relativeLuminance(surface) > 0.18;
    // The 0.18 above is close to the luminance at which black and white contrast equally with a
    // surface (about 0.179), so the lightness moves to the side with more room.
    const float hue = c.hslHueF(), saturation = c.hslSaturationF();
    float lightness = c.lightnessF();
    // A hundred steps of 0.01 cross the whole lightness range. The loop also ends at black or
    // white, so the result can fall short of the ratio; callers that depend on it must measure
    // again.
    for (int step = 0; step < 100; ++step) {
        lightness = std::clamp(lightness + (darken ? -0.01f : 0.01f), 0.0f, 1.0f);
        // Greys report a negative hue; 0 serves instead, as their saturation is 0.
        c = QColor::fromHslF(hue < 0 ? 0 : hue, saturation, lightness);
        if (contrastRatio(c, surface) >= ratio || lightness <= 0.0f || lightness >= 1.0f)
            break;
    }
    return c.toRgb();
}

QColor accentOn(const QColor &surface)
{
    QColor opaque = surface;
    // The alpha is dropped, not blended: a translucent surface has to be flattened with over()
    // beforehand to be judged as it looks on screen.
    opaque.setAlpha(255);
    return withContrast(desktopAccent(), opaque, kTextContrast + kAccentMargin);
}

QColor accent(const QPalette &palette, double opacity)
{
    QColor c = accentOn(palette.color(QPalette::Window));
    // The contrast was reached for the opaque colour; an opacity below 1 lowers it again.
    c.setAlphaF(float(opacity));
    return c;
}

QColor over(const QColor &layer, double opacity, const QColor &under)
{
    // The two opacities multiply: a layer of alpha 0.5 at opacity 0.5 gives a quarter of itself
    // and three quarters of what lies under it.
    const double a = std::clamp(opacity, 0.0, 1.0) * layer.alphaF();
    const auto mix = [a](double top, double bottom) { return float(top * a + bottom * (1 - a)); };
    return QColor::fromRgbF(mix(layer.redF(), under.redF()), mix(layer.greenF(), under.greenF()), mix(layer.blueF(), under.blueF()));
}

QColor over(const QColor &layer, const QColor &under) { return over(layer, 1.0, under); }

namespace {
QColor subdued(const QColor &text, double opacity, const QColor &surface, double ratio)
{
    QColor opaque = surface;
    opaque.setAlpha(255);
    // Mixed first, then corrected, so a mix that already reads stays as it is. The margin makes
    // the target 4.5 + 0.6 = 5.1 for text and 3.0 + 0.6 = 3.6 for marks.
    return withContrast(over(text, opacity, opaque), opaque, ratio + kAccentMargin);
}
}  // namespace

QColor subduedText(const QColor &text, double opacity, const QColor &surface)
{
    return subdued(text, opacity, surface, kTextContrast);
}

QColor subduedSmallText(const QColor &text, double opacity, const QColor &surface)
{
    // The margin counts twice here: 4.5 + 0.6 + 0.6 = 5.7.
    return subdued(text, opacity, surface, kTextContrast + kAccentMargin);
}

QColor subduedText(const QPalette &palette, double opacity)
{
    return subduedText(palette.color(QPalette::WindowText), opacity, palette.color(QPalette::Window));
}

QColor subduedMark(const QColor &text, double opacity, const QColor &surface)
{
    return subdued(text, opacity, surface, kMarkContrast);
}

QColor selectionFill(const QColor &surface)
{
    QColor opaque = surface;
    opaque.setAlpha(255);
    // Lightening the fill for a dark surface can cost it the contrast with white that accentFill()
    // gave, so text on it should come from textOnFill().
    return withContrast(accentFill(), opaque, kMarkContrast);
}

QColor textOnFill(const QColor &fill, const QColor &ink)
{
    const QColor white(Qt::white);
    if (contrastRatio(white, fill) >= kTextContrast)
        return white;
    // A fill moved lighter for a dark surface may want dark text instead.
    const QColor moved = withContrast(ink, fill);
    // Measured again because withContrast() may stop short. Black is a sound last resort: white
    // below 4.5 means a fill luminance above 0.183, where black reaches more than 4.6.
    return contrastRatio(moved, fill) >= kTextContrast ? moved : QColor(Qt::black);
}

QColor markOnFill(const QColor &fill)
{
    const QColor white(Qt::white);
    return contrastRatio(white, fill) >= kMarkContrast ? white : QColor(Qt::black);
}

QColor accentFill()
{
    // White is a light surface to withContrast(), so the accent can only get darker here.
    return withContrast(desktopAccent(), QColor(Qt::white), kTextContrast);
}

QColor destructiveFill() { return QColor(0xd7, 0x00, 0x15); }

QColor destructiveOn(const QColor &surface)
{
    QColor opaque = surface;
    opaque.setAlpha(255);
    return withContrast(QColor(0xff, 0x3b, 0x30), opaque, kTextContrast + kAccentMargin);
}

QPalette windowPalette(bool dark)
{
    struct Role {
        QPalette::ColorRole role;
        QColor light, dark;
    };
    static const Role roles[] = {
        {QPalette::WindowText, QColor(28, 28, 32), QColor(236, 236, 240)},
        {QPalette::Text, QColor(28, 28, 32), QColor(236, 236, 240)},
        {QPalette::ButtonText, QColor(28, 28, 32), QColor(236, 236, 240)},
        {QPalette::Base, QColor(255, 255, 255), QColor(40, 40, 46)},
        {QPalette::AlternateBase, QColor(246, 246, 248), QColor(46, 46, 52)},
        {QPalette::Window, QColor(246, 246, 248), QColor(30, 30, 34)},
        {QPalette::Button, QColor(240, 240, 242), QColor(52, 52, 58)},
        {QPalette::Highlight, QColor(0, 0, 0, 28), QColor(255, 255, 255, 40)},
        {QPalette::HighlightedText, QColor(0, 0, 0), QColor(255, 255, 255)},
        {QPalette::PlaceholderText, QColor(110, 110, 118), QColor(160, 160, 168)},
        {QPalette::ToolTipBase, QColor(255, 255, 255), QColor(52, 52, 58)},
        {QPalette::ToolTipText, QColor(28, 28, 32), QColor(236, 236, 240)},
        {QPalette::Light, QColor(255, 255, 255), QColor(70, 70, 76)},
        {QPalette::Midlight, QColor(235, 235, 238), QColor(60, 60, 66)},
        {QPalette::Mid, QColor(200, 200, 204), QColor(46, 46, 52)},
        {QPalette::Dark, QColor(160, 160, 164), QColor(20, 20, 24)},
        {QPalette::Shadow, QColor(0, 0, 0), QColor(0, 0, 0)},
        {QPalette::BrightText, QColor(255, 255, 255), QColor(255, 255, 255)},
    };
    // Roles missing from the table keep the application's current colours.
    QPalette palette = QGuiApplication::palette();
    for (const Role &r : roles)
        palette.setColor(r.role, dark ? r.dark : r.light);
    // Disabled text: the text colour, faded.
    QColor disabled = palette.color(QPalette::Active, QPalette::WindowText);
    disabled.setAlpha(110);
    // After the loop, which sets a role for all colour groups at once and would overwrite the
    // faded text.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    // Needs the Window colour set by the loop, since the accent is fitted to it.
    const QColor link = accentOn(palette.color(QPalette::Window));
    palette.setColor(QPalette::Link, link);
    palette.setColor(QPalette::LinkVisited, link);
    return palette;
}

bool systemPrefersDark()
{
    if (const auto dark = AccessibilityPreferences::shared().prefersDark())
        return *dark;
    // Fills the value if it is still empty, so the dereference below holds.
    rememberStartPalette();
    return *startPaletteWasDark();
}

void rememberStartPalette()
{
    // Only the first call records, so later palettes set by the program do not change the answer.
    if (!startPaletteWasDark())
        startPaletteWasDark() = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool usesDarkAppearance(AppAppearance appearance)
{
    return appearance == AppAppearance::dark || (appearance == AppAppearance::system && systemPrefersDark());
}

}  // namespace Inkbay::AppDesign::Colours
