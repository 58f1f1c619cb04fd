#pragma once

// Contrast of text measured from a rendered picture: the surface is the colour most pixels of an area
// have, and the text's contrast is that of its strongest pixel (the core of a glyph carries the full
// colour, its antialiased edges less).
#include "Inkbay/Design/AppColours.h"

#include <QHash>
#include <QImage>
#include <QRect>
#include <functional>

namespace PixelContrast {

inline QColor surfaceIn(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgba(best);
}

// The strongest contrast against `surface` of the pixels of `area` that `wanted` picks (all without it).
inline double strongest(const QImage &image, const QRect &area, const QColor &surface,
                        const std::function<bool(const QColor &)> &wanted = {})
{
    double best = 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (!wanted || wanted(c))
                best = std::max(best, Inkbay::AppDesign::Colours::contrastRatio(c, surface));
        }
    return best;
}

}  // namespace PixelContrast
