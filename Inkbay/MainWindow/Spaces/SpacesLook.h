/*
 * Gives the spaces views their shared palette colours, tint strengths and a base for clickable
 * widgets. Pressable keeps the hover flag and asks for a repaint when it changes, but paints
 * nothing itself; a subclass reads the flag while drawing.
 */
#pragma once

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/GlassPainter.h"

#include <QColor>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>

#include <functional>

namespace Inkbay::MainWindow::SpacesLook {

inline QColor accent(const QPalette &palette, double opacity = 1)
{
    QColor c = AppDesign::Colours::accent(palette);
    // Scales the alpha the accent already has: 0.8 with an opacity of 0.5 gives 0.4.
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}
inline QColor secondary(const QPalette &palette) { return GlassPainter::primary(palette, 0.58); }
inline QColor tertiary(const QPalette &palette) { return GlassPainter::primary(palette, 0.32); }
// Hover and press tints over controls.
constexpr double hoverTint = 0.07;
constexpr double pressTint = 0.12;

}  // namespace Inkbay::MainWindow::SpacesLook

namespace Inkbay::MainWindow {

// A clickable widget with a hover flag: a release inside it is a click.
class Pressable : public QWidget {
public:
    explicit Pressable(QWidget *parent = nullptr) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }
    std::function<void()> clicked;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A pressed widget also gets releases from outside its bounds, so dragging off before
        // letting go cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
            clicked();
    }
    void enterEvent(QEnterEvent *) override
    {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovered = false;
        update();
    }
    bool m_hovered = false;
};

}  // namespace Inkbay::MainWindow
