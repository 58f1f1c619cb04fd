/*
 * Turns the user's transparency and contrast settings into a GlassLook and paints it as a fill
 * with an outline, plus optional tints. GlassEnvironment feeds look(), whose result goes to
 * paint() for drawing or to surfaceOver() for working out the resulting colour without drawing.
 * Larger fills and strokes are split into clipped bands of device rows. GlassLayer keeps a
 * finished drawing as an image and copies from it until its size, scale or signature changes.
 */
#include "Inkbay/Design/GlassPainter.h"

#include "Inkbay/Design/AppColours.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace Inkbay {

GlassEnvironment GlassEnvironment::from(const AccessibilityPreferences::Values &values)
{
    // Filled by position: the order must match the struct's fields, and since all three are bools
    // a swap would still compile.
    return {values.opaqueSurfaces, values.reduceTransparency, values.increasedContrast};
}

GlassEnvironment GlassEnvironment::current() { return from(AccessibilityPreferences::shared().values()); }

namespace GlassPainter {

GlassLook look(const GlassEnvironment &environment, bool usesWindowBackdrop)
{
    // Tested before the backdrop, so a surface that has one is still filled when any of these
    // settings is on.
    if (environment.opaqueSurfaces || environment.reduceTransparency || environment.increasedContrast)
        return {GlassRendition::opaque, 1.0, environment.increasedContrast ? 0.40 : 0.15};
    if (usesWindowBackdrop)
        return {GlassRendition::windowBackdrop, 0.0, 0.0};
    return {GlassRendition::material, kMaterialAlpha, 0.12};
}

namespace {

// Runs `draw` once for every band of device rows that `bounds` (in the painter's coordinates) covers,
// clipped to it. The bands meet on whole device pixels, so no row is drawn twice or left out.
template <typename Draw>
void inBands(QPainter &painter, const QRectF &bounds, Draw draw)
{
    // A stroke gives two spans per row, an antialiased edge a few more: 32 rows stay well under the
    // engine's threshold.
    constexpr int band = 32;
    const QTransform toDevice = painter.deviceTransform();
    const QRectF device = toDevice.mapRect(bounds);
    // Under rotation or shear a band of device rows is no longer an upright rectangle in painter
    // coordinates, so the shape is drawn in one go, as it is when one band would hold it.
    if (toDevice.type() > QTransform::TxScale || device.height() <= band) {
        draw();
        return;
    }
    const QTransform fromDevice = toDevice.inverted();
    // Starting on a whole row keeps the seams on pixel edges, where a translucent fill would
    // otherwise show a line. Rows 10.4 to 80.2 give bands starting at 10, 42 and 74.
    for (double top = std::floor(device.top()); top < device.bottom(); top += band) {
        // Each band needs its own save and restore: the clip is intersected with the current one,
        // so without the restore the second band would meet the first and come out empty.
        painter.save();
        painter.setClipRect(fromDevice.mapRect(QRectF(std::floor(device.left()), top, std::ceil(device.right()) - std::floor(device.left()), band)),
                            Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

}  // namespace

void fillPath(QPainter &painter, const QPainterPath &shape, const QBrush &brush)
{
    inBands(painter, shape.boundingRect().adjusted(-1, -1, 1, 1), [&] { painter.fillPath(shape, brush); });
}

void strokePath(QPainter &painter, const QPainterPath &shape, const QPen &pen)
{
    // A centred stroke reaches half the pen's width past a straight edge; the full width plus one
    // also leaves room for antialiasing. A pen of 1 gives 2.
    const double reach = pen.widthF() + 1;
    inBands(painter, shape.boundingRect().adjusted(-reach, -reach, reach, reach), [&] { painter.strokePath(shape, pen); });
}

void paint(QPainter &painter, const QPainterPath &shape, const GlassLook &look, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill goes first so that the outline, half of which lies inside the shape, stays visible
    // on top. The window backdrop look has zero for both and draws nothing.
    if (look.fillAlpha > 0) {
        QColor fill = palette.color(QPalette::Window);
        fill.setAlphaF(float(look.fillAlpha));
        fillPath(painter, shape, fill);
    }
    if (look.outlineOpacity > 0) {
        QPen pen(primary(palette, look.outlineOpacity), 1.0);
        strokePath(painter, shape, pen);
    }
    painter.restore();
}

void paintTint(QPainter &painter, const QPainterPath &shape, const QColor &colour, double opacity)
{
    if (opacity <= 0)
        return;
    QColor c = colour;
    // Multiplies the colour's own alpha instead of replacing it as paint() does: a colour at 0.5
    // with opacity 0.4 is drawn at 0.2.
    c.setAlphaF(float(c.alphaF() * opacity));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    fillPath(painter, shape, c);
    painter.restore();
}

QColor surfaceOver(const QColor &under, const GlassLook &look, const QPalette &palette, const QColor &tint, double tintOpacity)
{
    // Follows the order of paint() and then paintTint(), so a change to either belongs here too.
    // The outline is left out, as the result stands for the inside of the shape.
    QColor surface = under;
    surface.setAlpha(255);
    if (look.fillAlpha > 0) {
        QColor fill = palette.color(QPalette::Window);
        fill.setAlphaF(float(look.fillAlpha));
        surface = AppDesign::Colours::over(fill, surface);
    }
    if (tintOpacity > 0 && tint.isValid())
        surface = AppDesign::Colours::over(tint, tintOpacity, surface);
    return surface;
}

QPainterPath capsule(const QRectF &rect)
{
    const double r = std::min(rect.width(), rect.height()) / 2.0;
    return roundedRect(rect, r);
}

QPainterPath roundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath circle(const QRectF &rect)
{
    const double d = std::min(rect.width(), rect.height());
    QPainterPath path;
    // A 30 by 20 rectangle gives a circle 20 across, starting 5 in from the left.
    path.addEllipse(QRectF(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d));
    return path;
}

QColor primary(const QPalette &palette, double opacity)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(float(opacity));
    return c;
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

}  // namespace GlassPainter

void GlassLayer::paint(QPainter &painter, QSize size, qreal scale, const QVariantList &signature,
                       const std::function<void(QPainter &)> &draw)
{
    if (size.isEmpty())
        return;
    const QSize pixels = (QSizeF(size) * scale).toSize();
    // The first call always draws, because an empty image has size 0 by 0. A value that `draw`
    // uses but the signature lacks would leave an outdated picture on screen.
    if (m_picture.size() != pixels || m_picture.devicePixelRatio() != scale || m_signature != signature) {
        m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(scale);
        // A new QImage holds uninitialised pixels, and `draw` need not cover all of them.
        m_picture.fill(Qt::transparent);
        QPainter picture(&m_picture);
        draw(picture);
        m_signature = signature;
        ++m_draws;
    }
    // Only what is repainted is copied, in bands of a few rows (as fillPath does): the raster engine
    // hands a copy of more than about a hundred rows to its thread pool, which costs more to wake than
    // the copy of the line a key repaints. That needs the picture's pixels to fall on the device's.
    const QTransform toDevice = painter.deviceTransform();
    const QPaintEngine *engine = painter.paintEngine();
    const QRegion repainted = engine ? engine->systemClip() : QRegion();
    // Copying by rows needs picture pixels to match device pixels one to one, so another scale, a
    // scaling transform or a fractional offset such as 10.5 takes the plain copy. So do a clip set
    // on the painter and an empty system clip, which names no area to restrict the copy to.
    if (scale != 1 || toDevice.type() > QTransform::TxTranslate || toDevice.dx() != std::floor(toDevice.dx())
        || toDevice.dy() != std::floor(toDevice.dy()) || painter.hasClipping() || repainted.isEmpty()) {
        painter.drawImage(QPointF(0, 0), m_picture);
        return;
    }
    constexpr int band = 32;
    const QPoint offset(int(toDevice.dx()), int(toDevice.dy()));
    for (const QRect &rect : repainted) {
        // Moves the device rectangle into picture pixels and trims it to the picture. With an
        // offset of 40 down, device rows 100 to 199 become rows 60 to 159, copied from 60, 92, 124
        // and 156. If nothing overlaps, the inner loop does not run.
        const QRect part = rect.translated(-offset) & m_picture.rect();
        for (int top = part.top(); top <= part.bottom(); top += band) {
            // QRect::bottom() is the last row itself, hence the + 1: the final band of that
            // example is 159 + 1 - 156 = 4 rows high.
            const QRect rows(part.left(), top, part.width(), std::min(band, part.bottom() + 1 - top));
            painter.drawImage(rows.topLeft(), m_picture, rows);
        }
    }
}

}  // namespace Inkbay
