#pragma once

#include "Inkbay/App/Core/ResizeEdges.h"
#include "Inkbay/Design/GlassPainter.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

class QPainter;
class QPalette;

namespace Inkbay {

// The translucent backdrop of the panel and the Zen window, in one place so that its look can change
// without touching the windows.
namespace PanelBackdrop {
// The glass of the design system in the window's palette; `alpha` thins the fill (the glass style setting).
void paint(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal alpha, const QPalette &palette);
// The same over the whole of `surface`, copied from `layer` (drawn anew when the look changes).
void paint(GlassLayer &layer, QPainter &painter, const QWidget &surface, qreal cornerRadius, qreal alpha);
}

// The notes panel's content widget: the backdrop with rounded corners, the hosted content above it,
// and the resize zones along the corners, the sides and the bottom edge (never the top edge, where a
// press reaches the content).
class WindowSurface final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 16;

    WindowSurface(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }
    // Set by the shell from the glass style; the surface never changes it itself.
    void setBackdropAlpha(qreal alpha);
    qreal backdropAlpha() const { return m_backdropAlpha; }
    // Called as a press on a resize zone begins, before anything is resized (the user is choosing the
    // panel's frame); and after every press on the surface has ended, resized or not (the panel saves
    // its frame).
    void setOnEdgePressed(std::function<void()> handler) { m_onEdgePressed = std::move(handler); }
    void setOnPressEnded(std::function<void()> handler) { m_onPressEnded = std::move(handler); }
    // Tests drive the manual path; the window system's own resize is preferred where offered.
    void setUsesSystemResize(bool value) { m_usesSystemResize = value; }

    // Called when a press on an edge starts a resize, before anything is resized, and when that press
    // has ended.
    void setOnResize(std::function<void()> began, std::function<void()> ended)
    {
        m_onResizeBegan = std::move(began);
        m_onResizeEnded = std::move(ended);
    }

    // Entry points of the zone widgets and the surface's own presses.
    void beginPress(ResizeEdges edges, const QPoint &globalPosition);
    void dragTo(const QPoint &globalPosition);
    void endPress();
    // The release of a press on a resize zone at `globalPosition`: ends the press, and the window
    // manager's resize when it was asked for and the release still came to us.
    void releaseReached(const QPoint &globalPosition);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Declares what the panel's texts lie on: its glass over what shows through the window, which is
    // black where no compositor blends it with the desktop (elsewhere the window colour stands for it).
    void declareBackdrop();
    void layoutZones();
    QWidget *m_content;
    QList<QWidget *> m_zoneWidgets;
    qreal m_backdropAlpha = 1.0;
    GlassLayer m_backdrop;
    bool m_usesSystemResize = true;
    ResizeEdges m_edges;
    QRect m_initialFrame;
    QPoint m_initialPointer;
    bool m_pressed = false;
    bool m_systemResizePending = false;  // the window manager's resize waits for the first move
    bool m_systemResizeAsked = false;    // handed to the window manager, whose grab may come after the release
    ResizeEdges m_askedEdges;            // the edges of that resize
    std::function<void()> m_onEdgePressed;
    std::function<void()> m_onPressEnded;
    std::function<void()> m_onResizeBegan;
    std::function<void()> m_onResizeEnded;
    bool m_resizing = false;
};

// The Zen window's content widget: the same backdrop without rounding, no resizing.
class ZenSurface final : public QWidget {
    Q_OBJECT

public:
    ZenSurface(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }
    void setBackdropAlpha(qreal alpha);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    qreal m_backdropAlpha = 1.0;
    GlassLayer m_backdrop;
};

}  // namespace Inkbay
