#pragma once

#include "Inkbay/Design/ControlFeedback.h"
#include "Inkbay/MainWindow/Header/HoverStyles.h"

#include <QPalette>
#include <QRectF>

class QAbstractButton;
class QPainter;

namespace Inkbay::MainWindow {

// The hover of one of the window's buttons through the shared control feedback: its value is the hover
// progress from rest (0) to hovered (1), moving along the style's ease-out (at once under Reduce Motion).
ControlFeedback *hoverFeedback(QAbstractButton *button, HoverStyle style, const HoverParameters &parameters = {});
// The look at a hover progress; scales stay 1 under Reduce Motion.
HoverLook hoverLook(HoverStyle style, const HoverParameters &parameters, double progress);

namespace HoverPainter {
QColor colour(HoverColour colour, const QPalette &palette, double opacity);
// Paints a look's shadow, glass, tint and inner border in `rect` (the look's insets applied).
void paint(QPainter &painter, const QRectF &rect, const HoverLook &look, const QPalette &palette);
}  // namespace HoverPainter

}  // namespace Inkbay::MainWindow
