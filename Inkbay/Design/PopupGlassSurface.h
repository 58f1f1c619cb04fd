#pragma once

#include <QMargins>
#include <QPalette>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace Inkbay {

// The surface of popovers and small dialogs: a rounded rectangle of glass with an inner outline,
// content clipped to it, and a soft shadow below that lies outside the clip.
namespace PopupGlassSurfaceLook {
constexpr double kShadowOpacity = 0.16;
constexpr double kShadowBlur = 16;
constexpr double kShadowOffsetY = 8;
constexpr double kInnerOutlineOpacity = 0.13;
// Room around the surface for its shadow.
QMargins shadowMargins();
// Paints the shadow of a surface in `surface` (the shadow falls outside it).
void paintShadow(QPainter &painter, const QRectF &surface, double cornerRadius);
// Paints the glass of the surface and its inner outline; `opaque` draws the glass without translucency.
void paintSurface(QPainter &painter, const QRectF &surface, double cornerRadius, const QPalette &palette, bool opaque = false);
void paintInnerOutline(QPainter &painter, const QRectF &surface, double cornerRadius, const QPalette &palette);
}  // namespace PopupGlassSurfaceLook

// A widget that shows one content widget on the popup glass surface, with room for the shadow around
// it (the widget is larger than the surface by shadowMargins()). Give it a translucent top-level, or
// place it over a background that the shadow may fall on.
class PopupGlassSurface : public QWidget {
    Q_OBJECT
public:
    explicit PopupGlassSurface(double cornerRadius = 16, QWidget *parent = nullptr);
    // Takes ownership; replaces and deletes the previous content.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    double cornerRadius() const { return m_cornerRadius; }
    // The surface's rectangle inside this widget.
    QRectF surfaceRect() const;
    // Whether its window shows what lies behind it (see WindowTranslucency). Without, the window is cut
    // to the surface: the shadow is left out and the glass is drawn opaque, as nothing would show
    // through it.
    void setTranslucentWindow(bool translucent);
    bool hasTranslucentWindow() const { return m_translucentWindow; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Outline;
    void place();
    double m_cornerRadius;
    bool m_translucentWindow = true;
    QWidget *m_content = nullptr;
    Outline *m_outline;
};

}  // namespace Inkbay
