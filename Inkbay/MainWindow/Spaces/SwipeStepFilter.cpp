/*
 * Watches the application's events and feeds the wheel and swipe events of one window to m_steps,
 * whose answer decides whether the event is swallowed. Wheel events are first turned into a
 * ScrollSample and checked against the last one seen.
 */
#include "Inkbay/MainWindow/Spaces/SwipeStepFilter.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWidget>

namespace Inkbay::MainWindow {

SwipeStepFilter::SwipeStepFilter(QWidget *window, Scheduler &scheduler, std::function<void(int)> onStep)
    : QObject(window), m_window(window),
      m_steps(scheduler, std::move(onStep), [this] { return m_window && m_window->isVisible(); })
{
    qApp->installEventFilter(this);
}

SwipeStepFilter::~SwipeStepFilter()
{
    // The application object may already be gone when the filter is destroyed during shutdown.
    if (qApp)
        qApp->removeEventFilter(this);
}

ScrollSample SwipeStepFilter::sample(const QWheelEvent &event)
{
    // Touchpads report pixels; wheels report eighths of a degree (120 a notch, taken as 24 points).
    const QPointF delta = event.pixelDelta().isNull() ? QPointF(event.angleDelta()) / 5.0 : QPointF(event.pixelDelta());
    ScrollSample sample{delta.x(), delta.y(), ScrollPhase::none, ScrollPhase::none};
    switch (event.phase()) {
    case Qt::ScrollBegin: sample.phase = ScrollPhase::began; break;
    case Qt::ScrollUpdate: sample.phase = ScrollPhase::changed; break;
    case Qt::ScrollEnd: sample.phase = ScrollPhase::ended; break;
    // Momentum fills its own field and leaves phase at none, so coasting can be told from fingers
    // still moving.
    case Qt::ScrollMomentum: sample.momentumPhase = ScrollPhase::changed; break;
    case Qt::NoScrollPhase: break;
    }
    return sample;
}

bool SwipeStepFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_window || (event->type() != QEvent::Wheel && event->type() != QEvent::NativeGesture))
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // window() gives the top-level widget, so m_window must itself be top-level for events on its
    // children to match.
    if (!widget || widget->window() != m_window)
        return false;
    if (event->type() == QEvent::Wheel) {
        // An ignored wheel event is offered again to each parent as a fresh copy: count it once.
        auto *wheel = static_cast<QWheelEvent *>(event);
        const EventKey key{wheel->timestamp(), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta()};
        // A repeated copy gets the first answer again, so all copies are swallowed or passed on
        // alike.
        if (m_last && *m_last == key)
            return m_lastConsumed;
        m_last = key;
        m_lastConsumed = m_steps.scroll(sample(*wheel));
        return m_lastConsumed;
    }
    auto *gesture = static_cast<QNativeGestureEvent *>(event);
    if (gesture->gestureType() == Qt::SwipeNativeGesture)
        return m_steps.swipe(gesture->delta().x(), gesture->delta().y());
    return false;
}

}  // namespace Inkbay::MainWindow
