#pragma once

#include "Inkbay/Design/AnimatedValue.h"
#include "Inkbay/MainWindow/Header/HoverStyles.h"

#include <QPalette>
#include <QRectF>

class QPainter;

namespace Inkbay::MainWindow {

// The hover of one control: a progress from rest (0) to hovered (1) that follows the control's flag
// along its style's ease-out, at once under Reduce Motion. Views read look() when they paint.
class HoverProgress {
public:
    HoverProgress(HoverStyle style, std::function<void()> changed, HoverParameters parameters = {});
    void setHovered(bool hovered);
    bool isHovered() const { return m_hovered; }
    void setParameters(const HoverParameters &parameters) { m_parameters = parameters; }
    double progress() const { return m_value.value(); }
    // The look for the current progress; scales stay 1 under Reduce Motion.
    HoverLook look() const;

private:
    HoverStyle m_style;
    HoverParameters m_parameters;
    bool m_hovered = false;
    AnimatedValue m_value;
};

namespace HoverPainter {
QColor colour(HoverColour colour, const QPalette &palette, double opacity);
// Paints a look's shadow, glass, tint and inner border in `rect` (the look's insets applied).
void paint(QPainter &painter, const QRectF &rect, const HoverLook &look, const QPalette &palette);
}  // namespace HoverPainter

}  // namespace Inkbay::MainWindow
