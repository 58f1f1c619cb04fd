#pragma once

#include "Inkbay/Platform/Scheduler.h"

#include <functional>

namespace Inkbay::MainWindow {

// One scroll event as the window's gesture sees it. Positive deltas move the content right and down:
// a scroll to the left (towards the previous page) and a pull down at the top of the list.
struct ScrollInput {
    enum class Phase { none, began, changed, ended, cancelled };
    double deltaX = 0;
    double deltaY = 0;
    Phase phase = Phase::none;
    bool momentum = false;       // the scrolling goes on by itself after the fingers left
    bool momentumEnded = false;  // the last event of such scrolling
    bool atTopOfList = true;     // no scrolling area under the pointer, or one scrolled to its top
};

// Swipes between pages and pulls that create a note, from the window's scroll events: a gesture makes
// at most one step (another may follow 0.28 s later), and a downward pull at the top of the list is
// reported past its first 14 points until the window accepts it or the gesture ends.
class SwipeGesture {
public:
    using Step = std::function<void(int step)>;
    using Pull = std::function<bool(double distance, bool ended)>;
    static constexpr double stepThreshold = 24;
    static constexpr double pullStartThreshold = 14;
    static constexpr int resetAfterStepMs = 280;
    // A mouse wheel has no gesture phases here: a pause this long ends its "gesture". A hand turning a
    // wheel notch by notch pauses up to about half a second between notches, and those still pull.
    static constexpr int wheelPauseMs = 600;

    SwipeGesture(Scheduler &scheduler, Step onStep, Pull onPull);
    ~SwipeGesture();
    SwipeGesture(const SwipeGesture &) = delete;
    SwipeGesture &operator=(const SwipeGesture &) = delete;

    void setPullEnabled(bool enabled) { m_pullEnabled = enabled; }
    bool pullEnabled() const { return m_pullEnabled; }
    // A scroll event of the window; true when the gesture takes it (it must not scroll anything).
    bool scroll(const ScrollInput &input);
    // A touchpad's sideways swipe: one step against its direction, as a scroll would; true when taken.
    bool swipe(double deltaX, double deltaY);
    // Ends the current gesture: an unaccepted pull is reported as ended.
    void reset();

    double pullDistance() const { return m_pullDistance; }
    double horizontalTotal() const { return m_total; }
    bool hasStepped() const { return m_fired; }

private:
    void fire(int step);

    Scheduler &m_scheduler;
    Step m_onStep;
    Pull m_onPull;
    bool m_pullEnabled = false;
    double m_total = 0;
    bool m_fired = false;
    double m_pullDistance = 0;
    bool m_pullTriggered = false;
    ScheduledCall m_reset;
    ScheduledCall m_step;
    ScheduledCall m_wheelPause;
};

}  // namespace Inkbay::MainWindow
