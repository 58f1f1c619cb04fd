#include "Inkbay/MainWindow/List/PullToCreate.h"

#include "Inkbay/MainWindow/Core/ContentState.h"

#include <algorithm>
#include <cmath>

namespace Inkbay::MainWindow {

SwipeGestureTracker::SwipeGestureTracker(Scheduler &scheduler, PullAction onPull)
    : m_scheduler(scheduler), m_onPull(std::move(onPull))
{
}

SwipeGestureTracker::~SwipeGestureTracker()
{
    m_idleEnd.cancel();
}

bool SwipeGestureTracker::canPullToCreate(const PullScrollEvent &event) const
{
    if (!(event.deltaY > 0 && std::abs(event.deltaY) > std::abs(event.deltaX)))
        return false;
    return !event.listOffset || *event.listOffset <= 1;
}

void SwipeGestureTracker::resetGesture()
{
    m_idleEnd.cancel();
    if (m_pullDistance > 0) {
        if (!m_pullTriggered && m_onPull)
            m_onPull(m_pullDistance, true);
        m_pullDistance = 0;
        m_pullTriggered = false;
    }
}

void SwipeGestureTracker::armIdleEnd()
{
    m_idleEnd.cancel();
    m_idleEnd = m_scheduler.after(idleEndMs, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            resetGesture();
    });
}

bool SwipeGestureTracker::handle(const PullScrollEvent &event)
{
    using Phase = PullScrollEvent::Phase;
    const bool ends = event.phase == Phase::ended || event.phase == Phase::cancelled;
    if (event.phase == Phase::began && m_pullDistance == 0)
        resetGesture();
    if (event.momentum) {
        if (event.momentumEnded)
            resetGesture();
        return false;
    }
    if (m_pullDistance > 0 && ends) {
        resetGesture();
        return true;
    }
    const bool vertical = event.deltaY > 0 && std::abs(event.deltaX) < std::abs(event.deltaY);
    if (m_pullEnabled && ((vertical && m_pullDistance > 0) || (m_pullDistance == 0 && canPullToCreate(event)))) {
        m_pullDistance += std::max(event.deltaY, 0.0);
        armIdleEnd();
        if (m_pullDistance <= pullStartThreshold)
            return false;
        if (!m_pullTriggered)
            m_pullTriggered = m_onPull ? m_onPull(m_pullDistance - pullStartThreshold, false) : false;
    } else {
        if (m_pullDistance <= 0)
            return false;
        // A pull in progress swallows everything else, and scrolling back never shrinks it.
        armIdleEnd();
    }
    if (ends)
        resetGesture();
    return true;
}

PullIndicatorGeometry PullIndicatorGeometry::at(double pullDistance, double pageWidth)
{
    PullIndicatorGeometry g;
    g.progress = std::clamp(pullDistance / ContentState::pullCreateThreshold, 0.0, 1.0);
    g.scale = 0.82 + 0.18 * g.progress;
    g.opacity = pullDistance > 0 ? 1 : 0;
    g.arcDegrees = 360 * g.progress;
    g.plusInAccent = g.progress >= 1;
    g.frame = QRectF((pageWidth - size) / 2, topPadding, size, size);
    return g;
}

}  // namespace Inkbay::MainWindow
