#pragma once

#include "Inkbay/Platform/Scheduler.h"

#include <QRectF>
#include <functional>
#include <optional>

namespace Inkbay::MainWindow {

// One scroll event as the pull tracker needs it. `deltaY` > 0 scrolls towards the top of the list
// (the content follows the fingers down); `listOffset` is how far the list under the pointer is
// scrolled down from its top, or none when there is no list there.
struct PullScrollEvent {
    enum class Phase { none, began, changed, ended, cancelled };
    double deltaX = 0;
    double deltaY = 0;
    Phase phase = Phase::none;
    bool momentum = false;
    bool momentumEnded = false;
    std::optional<double> listOffset;
};

// The pull half of the window's scroll gestures: a downward scroll at the top of the list becomes a
// pull distance that the window may turn into a new note. The first 14 points still scroll; a pull in
// progress swallows every other scroll; scrolling back never shrinks it.
//
// X11 delivers no scroll phases (no "fingers lifted"), so a gesture also ends after 150 ms without a
// scroll event, through the scheduler; phases are still honoured where the platform gives them.
class SwipeGestureTracker {
public:
    static constexpr double pullStartThreshold = 14;
    static constexpr int idleEndMs = 150;
    // Receives the distance past the start threshold (or the whole distance when the gesture ends
    // unaccepted) and whether the gesture ended; returns whether it accepted the pull.
    using PullAction = std::function<bool(double distance, bool ended)>;

    SwipeGestureTracker(Scheduler &scheduler, PullAction onPull);
    ~SwipeGestureTracker();
    SwipeGestureTracker(const SwipeGestureTracker &) = delete;
    SwipeGestureTracker &operator=(const SwipeGestureTracker &) = delete;

    void setPullEnabled(bool enabled) { m_pullEnabled = enabled; }
    bool pullEnabled() const { return m_pullEnabled; }
    // True when the event is consumed; false lets it scroll the list as usual.
    bool handle(const PullScrollEvent &event);
    double pullDistance() const { return m_pullDistance; }
    bool pullTriggered() const { return m_pullTriggered; }
    // Ends the gesture as lifting the fingers would.
    void resetGesture();

private:
    bool canPullToCreate(const PullScrollEvent &event) const;
    void armIdleEnd();

    Scheduler &m_scheduler;
    PullAction m_onPull;
    bool m_pullEnabled = true;
    double m_pullDistance = 0;
    bool m_pullTriggered = false;
    ScheduledCall m_idleEnd;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The ring at the top of the list that shows how far the pull has gone.
struct PullIndicatorGeometry {
    static constexpr double size = 32;
    static constexpr double topPadding = 5;
    double progress = 0;        // 0…1
    double scale = 0.82;        // about the centre
    double opacity = 0;         // 1 while pulling
    double arcDegrees = 0;      // clockwise from the top
    bool plusInAccent = false;  // the plus turns accent-coloured once the pull would create a note
    QRectF frame;               // before scaling, in the page's coordinates

    static PullIndicatorGeometry at(double pullDistance, double pageWidth);
};

}  // namespace Inkbay::MainWindow
