#pragma once

#include "Inkbay/Platform/Scheduler.h"

#include <functional>
#include <memory>

namespace Inkbay::MainWindow {

// The phases a trackpad scroll reports.
enum class ScrollPhase { none, began, changed, ended, cancelled };

struct ScrollSample {
    double deltaX = 0;
    double deltaY = 0;
    ScrollPhase phase = ScrollPhase::none;
    ScrollPhase momentumPhase = ScrollPhase::none;  // none while the fingers are down
};

// Sideways swipes and two-finger scrolls as steps between spaces or notes: at most one step per
// gesture, a new gesture or 0.28 s after a step allowing the next. Main thread only.
//
// The pull-to-create half of the window's swipe tracker runs beside this one and sees each scroll
// first: while a pull is in progress it keeps the events, and it calls reset() wherever a gesture
// resets; otherwise it hands the sample to scroll().
class HorizontalSwipeSteps {
public:
    static constexpr double stepThreshold = 24;
    static constexpr double minimumDelta = 0.01;
    static constexpr int resetDelayMs = 280;

    // `onStep` gets −1 (previous) or +1 (next) on the next turn; `canDeliver` (optional) is asked then
    // whether the window still wants it.
    HorizontalSwipeSteps(Scheduler &scheduler, std::function<void(int)> onStep, std::function<bool()> canDeliver = {});
    ~HorizontalSwipeSteps();

    // A swipe event; true when it was taken.
    bool swipe(double deltaX, double deltaY);
    // A scroll event with no pull in progress; true when it was taken (consumed).
    bool scroll(const ScrollSample &sample);
    // The horizontal part alone (counting towards a step); true when it was taken.
    bool horizontal(double deltaX, double deltaY);
    void reset();

    double total() const { return m_total; }
    bool fired() const { return m_fired; }

private:
    void fire(int step);

    Scheduler &m_scheduler;
    std::function<void(int)> m_onStep;
    std::function<bool()> m_canDeliver;
    double m_total = 0;
    bool m_fired = false;
    ScheduledCall m_resetCall;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace Inkbay::MainWindow
