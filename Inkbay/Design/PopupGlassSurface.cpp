/*
 * Draws a rounded glass panel with a soft shadow and lays one content widget inside it. The
 * widget's rectangle less shadowMargins() is the surface, and the painting, the outline and the
 * content's geometry start from it. Painting goes from the back forwards: shadow, a hole cleared
 * where the surface lies, the glass, then the content and, as a child on top, the outline. In a
 * window without translucency the shadow is left out and opaque glass goes over a solid fill.
 */
#include "Inkbay/Design/PopupGlassSurface.h"

#include "Inkbay/Design/GlassPainter.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

namespace Inkbay {

namespace PopupGlassSurfaceLook {

QMargins shadowMargins()
{
    // With a blur of 16 and an offset of 8 this gives 16 left, 8 above, 16 right and 24 below: the
    // shadow is moved down, so it needs less room above and more below.
    const int blur = int(kShadowBlur);
    const int offset = int(kShadowOffsetY);
    return QMargins(blur, std::max(0, blur - offset), blur, blur + offset);
}

namespace {
// Three box blurs approximate a Gaussian; the shadow is drawn once per size and cached.
void boxBlurAlpha(QImage &image, int radius)
{
    if (radius <= 0)
        return;
    const int w = image.width(), h = image.height();
    // Holds the row or column as it was before the pass, since the sums still need old values
    // after the image has been overwritten; the longer side is enough for both directions.
    std::vector<int> line(size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[size_t(x)] = row[x];
            int sum = 0;
            // Positions past the ends repeat the border pixel, so the window holds 2 * radius + 1
            // values everywhere and the divisor stays right.
            for (int x = -radius; x <= radius; ++x)
                sum += line[size_t(std::clamp(x, 0, w - 1))];
            for (int x = 0; x < w; ++x) {
                row[x] = uchar(sum / (2 * radius + 1));
                // Slides the window one pixel: the value entering on the right is added and the
                // one leaving on the left taken off, so the cost per pixel does not grow with the
                // radius.
                sum += line[size_t(std::clamp(x + radius + 1, 0, w - 1))] - line[size_t(std::clamp(x - radius, 0, w - 1))];
            }
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[size_t(y)] = image.scanLine(y)[x];
            int sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += line[size_t(std::clamp(y, 0, h - 1))];
            for (int y = 0; y < h; ++y) {
                image.scanLine(y)[x] = uchar(sum / (2 * radius + 1));
                sum += line[size_t(std::clamp(y + radius + 1, 0, h - 1))] - line[size_t(std::clamp(y - radius, 0, h - 1))];
            }
        }
    }
}
}  // namespace

void paintShadow(QPainter &painter, const QRectF &surface, double cornerRadius)
{
    static QCache<QString, QImage> cache(16);
    const int pad = int(kShadowBlur);
    const QSize size(int(std::ceil(surface.width())) + 2 * pad, int(std::ceil(surface.height())) + 2 * pad);
    if (size.isEmpty())
        return;
    const QString key = QStringLiteral("%1x%2r%3").arg(size.width()).arg(size.height()).arg(cornerRadius);
    QImage *shadow = cache.object(key);
    if (!shadow) {
        QImage alpha(size, QImage::Format_Alpha8);
        alpha.fill(0);
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(255 * kShadowOpacity)));
        p.drawRoundedRect(QRectF(pad, pad, surface.width(), surface.height()), cornerRadius, cornerRadius);
        p.end();
        // The radius is int(16 / 3) = 5, so three passes spread the shape by at most 15 pixels,
        // which stays inside the pad of 16.
        boxBlurAlpha(alpha, int(kShadowBlur / 3));
        shadow = new QImage(alpha.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // The cache owns the image from here and may delete it at a later insert, so the pointer
        // must not be kept beyond this call.
        cache.insert(key, shadow);
    }
    painter.drawImage(QPointF(surface.left() - pad, surface.top() - pad + kShadowOffsetY), *shadow);
}

void paintSurface(QPainter &painter, const QRectF &surface, double cornerRadius, const QPalette &palette, bool opaque)
{
    GlassEnvironment environment = GlassEnvironment::current();
    environment.opaqueSurfaces = environment.opaqueSurfaces || opaque;
    GlassPainter::paint(painter, GlassPainter::roundedRect(surface, cornerRadius), GlassPainter::look(environment, false), palette);
}

void paintInnerOutline(QPainter &painter, const QRectF &surface, double cornerRadius, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(GlassPainter::primary(palette, kInnerOutlineOpacity), 1.0));
    // A pen 1 wide is centred on its path: half a pixel inwards puts the whole line inside the
    // surface, and the radius shrinks by as much to keep the corners concentric.
    painter.drawRoundedRect(surface.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, cornerRadius - 0.5),
                            std::max(0.0, cornerRadius - 0.5));
    painter.restore();
}

}  // namespace PopupGlassSurfaceLook

// The outline lies over the content, so it is a child of its own that lets clicks through.
class PopupGlassSurface::Outline : public QWidget {
public:
    explicit Outline(PopupGlassSurface *surface) : QWidget(surface), m_surface(surface)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        PopupGlassSurfaceLook::paintInnerOutline(painter, m_surface->surfaceRect(), m_surface->cornerRadius(), palette());
    }

private:
    PopupGlassSurface *m_surface;
};

PopupGlassSurface::PopupGlassSurface(double cornerRadius, QWidget *parent)
    : QWidget(parent), m_cornerRadius(cornerRadius), m_outline(new Outline(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void PopupGlassSurface::setContent(QWidget *content)
{
    delete m_content;
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->show();
    }
    // A widget given a new parent goes on top of its siblings, so the outline has to be raised
    // again.
    m_outline->raise();
    place();
}

QRectF PopupGlassSurface::surfaceRect() const { return QRectF(rect().marginsRemoved(PopupGlassSurfaceLook::shadowMargins())); }

void PopupGlassSurface::place()
{
    m_outline->setGeometry(rect());
    if (!m_content)
        return;
    const QRect inner = surfaceRect().toRect();
    m_content->setGeometry(inner);
    // Content that reaches the edges is cut at the rounded corners.
    QPainterPath path = GlassPainter::roundedRect(QRectF(0, 0, inner.width(), inner.height()), m_cornerRadius);
    // The mask is in the content's own coordinates, hence a path that starts at 0, 0 and not at
    // the surface's place.
    m_content->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void PopupGlassSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PopupGlassSurface::setTranslucentWindow(bool translucent)
{
    if (translucent == m_translucentWindow)
        return;
    m_translucentWindow = translucent;
    update();
}

void PopupGlassSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_translucentWindow) {
        // Its window is cut to the surface: solid to the cut, so the rounded edge blends into the surface.
        painter.fillRect(rect(), palette().color(QPalette::Window));
        PopupGlassSurfaceLook::paintSurface(painter, surfaceRect(), m_cornerRadius, palette(), true);
        return;
    }
    PopupGlassSurfaceLook::paintShadow(painter, surfaceRect(), m_cornerRadius);
    // The shadow shows only outside: the surface itself is filled opaque or translucent glass.
    painter.save();
    // The shadow image is dark under the surface too and would show through translucent glass, so
    // that part is cleared before the glass is painted.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(GlassPainter::roundedRect(surfaceRect(), m_cornerRadius), Qt::transparent);
    painter.restore();
    PopupGlassSurfaceLook::paintSurface(painter, surfaceRect(), m_cornerRadius, palette());
}

}  // namespace Inkbay
