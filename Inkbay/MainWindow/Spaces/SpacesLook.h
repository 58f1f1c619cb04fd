#pragma once

#include "Inkbay/Design/GlassPainter.h"

#include <QColor>
#include <QPalette>

namespace Inkbay::MainWindow::SpacesLook {

inline QColor accent(const QPalette &palette, double opacity = 1)
{
    QColor c = palette.color(QPalette::Highlight);
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}
inline QColor secondary(const QPalette &palette) { return GlassPainter::primary(palette, 0.58); }
inline QColor tertiary(const QPalette &palette) { return GlassPainter::primary(palette, 0.32); }
// Hover and press tints over controls.
constexpr double hoverTint = 0.07;
constexpr double pressTint = 0.12;

}  // namespace Inkbay::MainWindow::SpacesLook
