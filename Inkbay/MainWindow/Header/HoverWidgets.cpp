/*
 * Turns a control's hover state into pixels. An animated progress from 0 to 1 picks a look between
 * the style's rest and hover ends, and the painter draws that look. A control keeps the feedback
 * object it gets here, reads its value while painting and passes it through the look to the
 * painter. Both calls need the same style and parameters, or the timing and the look come from
 * different styles.
 */
#include "Inkbay/MainWindow/Header/HoverWidgets.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QPainter>

namespace Inkbay::MainWindow {

ControlFeedback *hoverFeedback(QAbstractButton *button, HoverStyle style, const HoverParameters &parameters)
{
    // The duration comes from the hovered end in milliseconds, while the ease-out takes seconds:
    // 160 becomes 0.16.
    const int ms = HoverStyles::look(style, true, parameters).curveMs;
    return new ControlFeedback(
        button, 0, [](const ControlFeedback::State &state) { return state.hovered ? 1.0 : 0.0; }, Animation::easeOut(ms / 1000.0));
}

HoverLook hoverLook(HoverStyle style, const HoverParameters &parameters, double progress)
{
    const bool reduce = AccessibilityPreferences::shared().reduceMotion();
    return HoverStyles::blend(HoverStyles::look(style, false, parameters, reduce), HoverStyles::look(style, true, parameters, reduce),
                              progress);
}

QColor HoverPainter::colour(HoverColour colour, const QPalette &palette, double opacity)
{
    QColor c;
    switch (colour) {
    case HoverColour::primary:
        c = palette.color(QPalette::WindowText);
        break;
    case HoverColour::accent:
        c = AppDesign::Colours::accent(palette);
        break;
    case HoverColour::red:
        // Destructive titles are text: the red that reads on the surface.
        c = AppDesign::Colours::destructiveOn(palette.color(QPalette::Window));
        break;
    case HoverColour::white:
        c = Qt::white;
        break;
    case HoverColour::black:
        c = Qt::black;
        break;
    }
    // The alpha replaces the one the palette colour had, and is held to the 0 to 1 that QColor
    // accepts.
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

void HoverPainter::paint(QPainter &painter, const QRectF &rect, const HoverLook &look, const QPalette &palette)
{
    const QRectF r = rect.adjusted(look.insetX, look.insetY, -look.insetX, -look.insetY);
    const QPainterPath shape = GlassPainter::roundedRect(r, look.cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.shadowOpacity > 0 && look.shadowRadius > 0) {
        // A soft shadow from a few widening, fading outlines.
        const int layers = 4;
        // Largest outline first: a radius of 8 widens the four shapes by 8, 6, 4 and 2. Where they
        // overlap their opacities build up, so the shadow is darkest near the surface.
        for (int i = layers; i >= 1; --i) {
            const double grow = look.shadowRadius * i / layers;
            const QRectF s = r.translated(0, look.shadowOffsetY).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2);
            painter.fillPath(GlassPainter::roundedRect(s, look.cornerRadius + grow / 2),
                             colour(HoverColour::black, palette, look.shadowOpacity / layers));
        }
    }
    if (look.glass)
        GlassPainter::paint(painter, shape, GlassPainter::look(GlassEnvironment::current(), false), palette);
    if (look.tintOpacity > 0)
        painter.fillPath(shape, colour(look.tint, palette, look.tintOpacity));
    if (look.borderWidth > 0 && look.borderOpacity > 0) {
        // A pen is centred on its path, so the path moves in by half the width to keep the stroke
        // inside the surface.
        const double half = look.borderWidth / 2;
        painter.setPen(QPen(colour(look.border, palette, look.borderOpacity), look.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(GlassPainter::roundedRect(r.adjusted(half, half, -half, -half), std::max(0.0, look.cornerRadius - half)));
    }
    painter.restore();
}

}  // namespace Inkbay::MainWindow
