/*
 * Turns scroll events into page steps and pulls. Sideways travel adds up in m_total until fire
 * queues a step; downward travel at the top of the list adds up in m_pullDistance and goes to
 * m_onPull. A pull under way shuts out steps, and reset returns both to their starting state.
 */
#include "Inkbay/MainWindow/Core/SwipeGesture.h"

#include <algorithm>
#include <cmath>

namespace Inkbay::MainWindow {

SwipeGesture::SwipeGesture(Scheduler &scheduler, Step onStep, Pull onPull)
    : m_scheduler(scheduler), m_onStep(std::move(onStep)), m_onPull(std::move(onPull))
{
}

SwipeGesture::~SwipeGesture()
{
    // The scheduled lambdas hold a bare `this`, so none may be left to run after destruction.
    m_reset.cancel();
    m_step.cancel();
    m_wheelPause.cancel();
}

bool SwipeGesture::scroll(const ScrollInput &input)
{
    using Phase = ScrollInput::Phase;
    // A new beginning during a pull does not reset it; the pull carries on.
    if (input.phase == Phase::began && m_pullDistance == 0)
        reset();
    if (input.momentum) {
        // Scrolling that goes on by itself never steps or pulls.
        if (input.momentumEnded)
            reset();
        return false;
    }
    const bool ending = input.phase == Phase::ended || input.phase == Phase::cancelled;
    if (m_pullDistance > 0 && ending) {
        reset();
        return true;
    }
    if (input.phase == Phase::none) {
        m_wheelPause.cancel();
        m_wheelPause = m_scheduler.after(wheelPauseMs, [this] { reset(); });
    }
    const bool downward = input.deltaY > 0 && std::abs(input.deltaX) < std::abs(input.deltaY);
    const bool canPull = downward && input.atTopOfList;
    if (m_pullEnabled && ((downward && m_pullDistance > 0) || canPull)) {
        // Two events of 10 points: the first total, 10, is within 14 and still scrolls; the second
        // makes 20 and reports 6.
        m_pullDistance += std::max(input.deltaY, 0.0);
        if (m_pullDistance <= pullStartThreshold)
            return false;  // the first points still scroll as usual
        if (!m_pullTriggered)
            m_pullTriggered = m_onPull ? m_onPull(m_pullDistance - pullStartThreshold, false) : false;
    } else {
        // A pull under way takes everything else, and scrolling back up never shrinks it.
        if (m_pullDistance > 0)
            return true;
        if (!(std::abs(input.deltaX) > std::abs(input.deltaY) && std::abs(input.deltaX) > 0.01))
            return false;
        if (m_fired)
            return true;
        m_total += input.deltaX;
        // Deltas of 10, 10 and 5 reach 25 and step by -1; a total of exactly 24 does not step yet.
        if (std::abs(m_total) > stepThreshold)
            fire(m_total > 0 ? -1 : 1);
    }
    if (ending)
        reset();
    return true;
}

bool SwipeGesture::swipe(double deltaX, double deltaY)
{
    if (m_pullDistance > 0)
        return true;
    if (!(std::abs(deltaX) > std::abs(deltaY) && std::abs(deltaX) > 0.01))
        return false;
    fire(deltaX > 0 ? -1 : 1);
    return true;
}

void SwipeGesture::fire(int step)
{
    if (m_fired)
        return;
    m_fired = true;
    m_step = m_scheduler.nextTurn([this, step] {
        if (m_onStep)
            m_onStep(step);
    });
    m_reset.cancel();
    m_reset = m_scheduler.after(resetAfterStepMs, [this] { reset(); });
}

// Leaves m_step alone, so a step queued by the gesture's last event still arrives.
void SwipeGesture::reset()
{
    if (m_pullDistance > 0) {
        if (!m_pullTriggered && m_onPull)
            m_onPull(m_pullDistance, true);
        m_pullDistance = 0;
        m_pullTriggered = false;
    }
    m_total = 0;
    m_fired = false;
    m_reset.cancel();
    m_wheelPause.cancel();
}

}  // namespace Inkbay::MainWindow
