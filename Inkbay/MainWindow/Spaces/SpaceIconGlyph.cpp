/*
 * Paints a space icon centred in a frame, either as an emoji rendered from text or as a tinted
 * catalog symbol. Emoji go through a shared image cache, because greying them means rewriting
 * pixels; symbols get their colour from the catalog call. The widgets below wrap this painting for
 * use in layouts and let mouse events through to whatever lies beneath them.
 */
#include "Inkbay/MainWindow/Spaces/SpaceIconGlyph.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/MainWindow/Spaces/SpacesLook.h"

#include <QCache>
#include <QPainter>
#include <cmath>

namespace Inkbay::MainWindow {

namespace SpaceIconGlyph {

// Room around the font size so that the glyph is not cut: size 20 gives 25 by 28.
QSizeF frameSize(double size) { return {size + 5, size + 8}; }

QImage emojiImage(const QString &value, double size, bool grey, qreal devicePixelRatio, const QColor &ink)
{
    // Shared by all callers and limited to 600 images, as each has the default cost of 1. QCache
    // does no locking, so calls must stay on one thread.
    static QCache<QString, QImage> cache(600);
    // The key holds everything that alters the pixels. The ink is part of it because characters
    // without colours of their own are drawn with the pen.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(value).arg(size).arg(grey).arg(devicePixelRatio).arg(ink.rgba());
    if (const QImage *hit = cache.object(key))
        return *hit;
    const QSizeF frame = frameSize(size);
    // Allocated in device pixels, then given the ratio so that drawing uses logical units: size 20
    // at ratio 2 gives 50 by 56 pixels.
    QImage image((frame * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels, so it must be cleared before drawing.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read and rewritten.
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(FontHelper::systemFont(size));
        p.setPen(ink);
        p.drawText(QRectF(QPointF(), frame), Qt::AlignCenter, value);
    }
    if (grey) {
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // The channels are premultiplied, so none exceeds alpha. Their weighted mean
                // cannot either, and the pixel stays valid with its alpha unchanged.
                const int g = qGray(line[x]);
                line[x] = qRgba(g, g, g, qAlpha(line[x]));
            }
        }
    }
    // The cache owns this copy and may delete it later, so the caller gets the local image and not
    // a pointer into the cache.
    cache.insert(key, new QImage(image));
    return image;
}

void paint(QPainter &painter, const QRectF &frame, const SpaceIcon &icon, bool active, double size, const QPalette &palette,
           const std::optional<QColor> &ink)
{
    const QSizeF glyph = frameSize(size);
    const QRectF box(frame.center() - QPointF(glyph.width() / 2, glyph.height() / 2), glyph);
    painter.save();
    // Multiplied instead of set, so that fading chosen by the caller still counts.
    painter.setOpacity(painter.opacity() * (active ? 1.0 : 0.45));
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (icon.kind == SpaceIcon::Kind::emoji) {
        // An emoji has its own colours, so the inactive look needs grey pixels as well as the
        // lower opacity. The ink argument has no effect here.
        painter.drawImage(box.topLeft(), emojiImage(icon.value, size, !active, ratio, palette.color(QPalette::WindowText)));
    } else {
        // Symbols are drawn smaller than the nominal size: 20 * 0.86 = 17.2, rounded to 17. The
        // ink argument replaces the accent only for active ones.
        const int side = int(std::lround(size * 0.86));
        const QColor colour = active ? ink.value_or(SpacesLook::accent(palette)) : SpacesLook::secondary(palette);
        const QPixmap pixmap = SymbolCatalog::pixmap(icon.value, side, colour, ratio);
        painter.drawPixmap(QPointF(box.center().x() - side / 2.0, box.center().y() - side / 2.0), pixmap);
    }
    painter.restore();
}

}  // namespace SpaceIconGlyph

SpaceIconGlyphView::SpaceIconGlyphView(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void SpaceIconGlyphView::setGlyph(const SpaceIcon &icon, bool active, double size)
{
    // Callers may set the same glyph repeatedly; an unchanged one costs no layout or repaint.
    if (icon == m_icon && active == m_active && size == m_size)
        return;
    m_icon = icon;
    m_active = active;
    m_size = size;
    // The size hint depends on the glyph size, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize SpaceIconGlyphView::sizeHint() const { return SpaceIconGlyph::frameSize(m_size).toSize(); }

void SpaceIconGlyphView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    SpaceIconGlyph::paint(p, rect(), m_icon, m_active, m_size, palette());
}

SymbolLabel::SymbolLabel(QString symbol, int side, Tone tone, QWidget *parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_side(side), m_tone(tone)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The colour is read from the palette at paint time, so a palette change shows at the next
    // repaint.
    const QColor colour = m_tone == Tone::secondary ? SpacesLook::secondary(palette()) : SpacesLook::tertiary(palette());
    p.drawPixmap(0, 0, SymbolCatalog::pixmap(m_symbol, m_side, colour, devicePixelRatioF()));
}

}  // namespace Inkbay::MainWindow
