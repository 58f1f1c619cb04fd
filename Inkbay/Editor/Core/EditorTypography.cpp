/*
 * Turns a note's appearance into fonts, paragraph spacing and list measures. The font from
 * bodyFont, itself built on styleFont, feeds both the line height in paragraph and the ListMetrics
 * constructor, whose nestingStep then drives indentation, depth and spaceKern. Measured heights
 * and widths are cached by the font's values, so styling many paragraphs alike measures each font
 * and text once while its entry stays.
 */
#include "Inkbay/Editor/Core/EditorTypography.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace Inkbay::EditorTypography {

using RichText::Font;

// The weight is clamped only for the family lookup, since QFont takes 1 to 1000; the Font returned
// carries the weight as it was passed.
Font styleFont(NoteFontStyle style, double size, int weight, bool italic)
{
    switch (style) {
    case NoteFontStyle::system: return Font::system(size, weight, italic);
    case NoteFontStyle::mono: return Font::systemMonospaced(size, weight, italic);
    default: break;
    }
    // The design system decides which family draws a style; a family this computer lacks is drawn with
    // the system font, and stored as the system font too (never as a silent substitute's name).
    const FontHelper::NamedFont named = NoteFontStyles::resolve(style, size, QFont::Weight(std::clamp(weight, 1, 1000)));
    if (!named.available)
        return Font::system(size, weight, italic);
    return Font{named.font.family(), size, weight, italic};
}

Font bodyFont(const NoteAppearance &appearance, std::optional<double> size, int weight)
{
    const double pointSize = size.value_or(double(appearance.fontSize));
    Font font = styleFont(appearance.fontStyle, pointSize, weight);
    if (appearance.usesRurerTypography && appearance.fontStyle == NoteFontStyle::system
        && (weight == Font::Regular || weight == Font::Semibold))
        font.weight = weight == Font::Regular ? 430 : 600;
    return font;
}

namespace {
// Fonts share a cached height only when family, size to ten significant digits, weight and slant
// all agree.
QString fontKey(const Font &font)
{
    return QStringLiteral("%1|%2|%3|%4").arg(font.family).arg(font.pointSize, 0, 'g', 10).arg(font.weight).arg(int(font.italic));
}
}  // namespace

double nativeLineHeight(const Font &font)
{
    static QHash<QString, double> cache;
    const QString key = fontKey(font);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    const double height = QFontMetricsF(RichText::DocumentBridge::qFont(font)).lineSpacing();
    // Emptying before the insert keeps the cache at 513 entries or fewer; a dropped height is
    // measured again when next asked for.
    if (cache.size() > 512)
        cache.clear();
    cache.insert(key, height);
    return height;
}

namespace {
// List styling measures the same few marker texts in the same fonts for every item of a note.
struct Measured {
    QString family;
    double pointSize;
    int weight;
    bool italic;
    int kind;  // 0: width of the text, 1: cap height
    QString text;
    friend bool operator==(const Measured &, const Measured &) = default;
};
// Covers the same fields as the defaulted equality, so equal keys hash alike.
size_t qHash(const Measured &key, size_t seed = 0)
{
    return qHashMulti(seed, key.family, key.pointSize, key.weight, key.italic, key.kind, key.text);
}

// The measure runs only on a miss, so the key must hold everything its result depends on. Each
// lambda type gets its own instantiation, so textWidth and capHeight keep separate caches, one per
// thread.
template <typename Measure>
double remembered(const Measured &key, Measure &&measure)
{
    thread_local QHash<Measured, double> cache;
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    const double value = measure();
    if (cache.size() > 1024)
        cache.clear();
    cache.insert(key, value);
    return value;
}
}  // namespace

double textWidth(const Font &font, const QString &text)
{
    return remembered(Measured{font.family, font.pointSize, font.weight, font.italic, 0, text},
                      [&] { return QFontMetricsF(RichText::DocumentBridge::qFont(font)).horizontalAdvance(text); });
}

double capHeight(const Font &font)
{
    return remembered(Measured{font.family, font.pointSize, font.weight, font.italic, 1, QString()},
                      [&] { return QFontMetricsF(RichText::DocumentBridge::qFont(font)).capHeight(); });
}

double checkboxCapHeight() { return capHeight(Font::system(15)); }

RichText::ParagraphStyle paragraph(const NoteAppearance &appearance, const std::optional<RichText::ParagraphStyle> &original)
{
    RichText::ParagraphStyle style = original.value_or(RichText::ParagraphStyle{});
    if (appearance.usesRurerTypography) {
        const double natural = nativeLineHeight(bodyFont(appearance));
        // The multiple scales the font's natural height, but here the appearance's line height is
        // relative to the font size. With size 16, line height 1.5 and a natural height of 20 it
        // becomes 1.2, and 1.2 times 20 is the wanted 24.
        style.lineHeightMultiple = natural > 0 ? appearance.lineHeight * double(appearance.fontSize) / natural : appearance.lineHeight;
    } else {
        style.lineHeightMultiple = appearance.lineHeight;
    }
    // Zeroed so that spacing or height limits brought in by the original cannot disturb the
    // appearance's line height.
    style.lineSpacing = 0;
    style.minimumLineHeight = 0;
    style.maximumLineHeight = 0;
    style.paragraphSpacingBefore = 0;
    style.paragraphSpacing = appearance.paragraphSpacing;
    return style;
}

ListMetrics::ListMetrics(const NoteAppearance &appearance) : font(bodyFont(appearance))
{
    const double f = double(appearance.fontSize);
    auto round = [](double x) { return std::round(x); };  // half away from zero
    bulletSide = f * 0.32;
    // Size 16 gives round(14.4) = 14; the floor of 10 keeps the box usable at small sizes.
    checkboxSide = std::max(round(f * 0.9), 10.0);
    if (appearance.usesRurerTypography) {
        gap = f * 0.375;
        textInset = f * 2;
        nestingStep = f * 2;
    } else {
        gap = std::max(round(f * 0.45), 5.0);
        textInset = std::ceil(f * 1.65);
        nestingStep = std::ceil(f * 1.6);
    }
}

double ListMetrics::indentation(const QString &whitespace) const
{
    int column = 0;
    // Integer division finds the tab stop: a space, a tab and a space go through columns 1, 4 and
    // 5, which is 1.25 nesting steps and so depth 1.
    for (const QChar c : whitespace)
        column = c == u'\t' ? column / 4 * 4 + 4 : column + 1;
    return nestingStep * column * 0.25;
}

int ListMetrics::depth(const QString &whitespace) const
{
    return nestingStep > 0 ? int(std::floor(indentation(whitespace) / nestingStep)) : 0;
}

// Added to the space's own advance, so typed spaces line up with the columns indentation counts.
// With a step of 26 a space must take 6.5; one 4 wide gets a kern of 2.5, and one wider than 6.5 a
// negative kern.
double ListMetrics::spaceKern() const
{
    return nestingStep * 0.25 - textWidth(font, QStringLiteral(" "));
}

}  // namespace Inkbay::EditorTypography
