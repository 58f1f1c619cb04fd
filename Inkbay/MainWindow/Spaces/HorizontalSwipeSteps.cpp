/*
 * Turns sideways swipes and scroll deltas into single steps. swipe() fires at once, while scroll()
 * hands its samples to horizontal(), which adds them up until the threshold is crossed. Both paths
 * end in fire(), which latches m_fired and posts the callback to the next turn. reset() clears the
 * total and the latch, so the next step can happen.
 */
#include "Inkbay/MainWindow/Spaces/HorizontalSwipeSteps.h"

#include <cmath>

namespace Inkbay::MainWindow {

HorizontalSwipeSteps::HorizontalSwipeSteps(Scheduler &scheduler, std::function<void(int)> onStep, std::function<bool()> canDeliver)
    : m_scheduler(scheduler), m_onStep(std::move(onStep)), m_canDeliver(std::move(canDeliver))
{
}

HorizontalSwipeSteps::~HorizontalSwipeSteps() { m_resetCall.cancel(); }

bool HorizontalSwipeSteps::swipe(double deltaX, double deltaY)
{
    // Written as a negated test so that a NaN delta is refused too.
    if (!(std::abs(deltaX) > std::abs(deltaY) && std::abs(deltaX) > minimumDelta))
        return false;
    fire(deltaX > 0 ? -1 : 1);
    return true;
}

bool HorizontalSwipeSteps::scroll(const ScrollSample &sample)
{
    if (sample.phase == ScrollPhase::began)
        reset();
    if (sample.momentumPhase != ScrollPhase::none) {
        // Momentum never steps.
        if (sample.momentumPhase == ScrollPhase::ended)
            reset();
        return false;
    }
    // Read before horizontal() runs, since that call may set m_fired. The sample that crosses the
    // threshold then still reaches the phase check below, where an ending gesture resets at once.
    const bool alreadyStepped = m_fired;
    if (!horizontal(sample.deltaX, sample.deltaY))
        return false;
    // Once a gesture has stepped, its remaining events are only swallowed; the delayed reset ends it.
    if (alreadyStepped)
        return true;
    if (sample.phase == ScrollPhase::ended || sample.phase == ScrollPhase::cancelled)
        reset();
    return true;
}

bool HorizontalSwipeSteps::horizontal(double deltaX, double deltaY)
{
    if (!(std::abs(deltaX) > std::abs(deltaY) && std::abs(deltaX) > minimumDelta))
        return false;
    if (m_fired)
        return true;
    m_total += deltaX;
    // Deltas of 10, 10 and 5 add up to 25 and fire -1; a total of exactly 24 does not fire yet.
    if (std::abs(m_total) > stepThreshold)
        fire(m_total > 0 ? -1 : 1);
    return true;
}

void HorizontalSwipeSteps::reset()
{
    m_total = 0;
    m_fired = false;
    m_resetCall.cancel();
    m_resetCall = {};
}

void HorizontalSwipeSteps::fire(int step)
{
    if (m_fired)
        return;
    m_fired = true;
    // This call is not cancelled by reset() or the destructor, so it checks the weak pointer
    // before touching any member.
    m_scheduler.nextTurn([alive = std::weak_ptr<bool>(m_alive), this, step] {
        if (!alive.lock())
            return;
        if (m_canDeliver && !m_canDeliver())
            return;
        if (m_onStep)
            m_onStep(step);
    });
    m_resetCall.cancel();
    m_resetCall = m_scheduler.after(resetDelayMs, [alive = std::weak_ptr<bool>(m_alive), this] {
        if (alive.lock())
            reset();
    });
}

}  // namespace Inkbay::MainWindow
