#include "Inkbay/Design/CachedBackdrop.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <utility>

namespace Inkbay {

CachedBackdrop::CachedBackdrop(QWidget *target) : QObject(target), m_target(target)
{
    target->installEventFilter(this);
    watchAncestors();
    setEnabled(true);
}

void CachedBackdrop::setEnabled(bool enabled)
{
    if (m_enabled == enabled || !m_target)
        return;
    m_enabled = enabled;
    m_stale = true;
    // Opaque, the widget's repaints leave the widgets behind it alone; translucent, they repaint them.
    m_target->setAttribute(Qt::WA_OpaquePaintEvent, enabled);
    m_target->update();
}

void CachedBackdrop::watchAncestors()
{
    for (const QPointer<QWidget> &watched : std::as_const(m_watched))
        if (watched)
            watched->removeEventFilter(this);
    m_watched.clear();
    if (!m_target)
        return;
    for (QWidget *w = m_target; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        w->parentWidget()->installEventFilter(this);
        m_watched.append(w->parentWidget());
    }
    m_stale = true;
}

bool CachedBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_target)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        if (watched == m_target) {
            if (m_enabled)
                paintBackdrop(static_cast<QPaintEvent *>(event)->region());
        } else if (m_enabled && !m_rendering) {
            // A widget behind repaints at the target or right beside it: it changed its look there
            // (a repaint of all of it reaches the ring around the target, which it does not cover).
            // The toolkit leaves the opaque target out of that repaint; it follows with one of its own.
            auto *ancestor = static_cast<QWidget *>(watched);
            const QRect around = QRect(m_target->mapTo(ancestor, QPoint()), m_target->size()).adjusted(-1, -1, 1, 1);
            if (static_cast<QPaintEvent *>(event)->region().intersects(around)) {
                m_stale = true;
                m_target->update();
            }
        }
        break;
    case QEvent::ParentChange:
        watchAncestors();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
        m_stale = true;
        break;
    default:
        break;
    }
    return false;
}

void CachedBackdrop::paintBackdrop(const QRegion &region)
{
    QWidget *target = m_target;
    const QRect placed(target->mapTo(target->window(), QPoint()), target->size());
    const qreal scale = target->devicePixelRatioF();
    if (m_stale || m_reached || placed != m_placed || m_picture.devicePixelRatio() != scale) {
        m_rendering = true;
        m_picture = renderBehind(target, &m_reached, std::exchange(m_picture, QImage()));
        m_rendering = false;
        m_placed = placed;
        m_stale = false;
        ++m_renders;
    }
    QPainter painter(target);
    // The picture replaces what the backing store held there, translucent pixels included.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Drawn at a point, the picture's pixels are copied as they are; drawn into a rectangle, the toolkit
    // takes the way for stretched pictures even where nothing stretches, several times as costly a key.
    for (const QRect &rect : region)
        painter.drawImage(QPointF(rect.topLeft()), m_picture, QRectF(QPointF(rect.topLeft()) * scale, QSizeF(rect.size()) * scale));
}

QImage CachedBackdrop::renderBehind(QWidget *target, bool *reached, QImage reuse)
{
    const qreal scale = target->devicePixelRatioF();
    const QSize size = (QSizeF(target->size()) * scale).toSize();
    QImage picture = reuse.size() == size && reuse.format() == QImage::Format_ARGB32_Premultiplied ? std::move(reuse)
                                                                                                   : QImage(size, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    bool below = false;
    QList<QWidget *> chain;  // the window first, the target's parent last
    for (QWidget *w = target; !w->isWindow() && w->parentWidget(); w = w->parentWidget())
        chain.prepend(w->parentWidget());
    // Each widget of the chain draws itself, then its children stacked below the next one of the chain
    // that reach under the target, with theirs: the order the toolkit paints them in.
    const auto draw = [&](QWidget *widget, const QRect &under, QWidget::RenderFlags flags) {
        const QRegion part = QRegion(under) & widget->rect();
        if (part.isEmpty())
            return;
        widget->render(&picture, part.boundingRect().topLeft() - under.topLeft(), part, flags);
    };
    for (qsizetype i = 0; i < chain.size(); ++i) {
        QWidget *ancestor = chain[i];
        QWidget *next = i + 1 < chain.size() ? chain[i + 1] : target;
        const QRect under(target->mapTo(ancestor, QPoint()), target->size());
        draw(ancestor, under, {});
        for (QObject *object : ancestor->children()) {
            if (object == next)
                break;
            auto *child = qobject_cast<QWidget *>(object);
            if (!child || child->isWindow() || child->isHidden() || !child->geometry().intersects(under))
                continue;
            draw(child, under.translated(-child->pos()), QWidget::DrawChildren);
            below = true;
        }
    }
    if (reached)
        *reached = below;
    return picture;
}

}  // namespace Inkbay
