#pragma once

#include "Inkbay/Design/Motion.h"
#include "Inkbay/MainWindow/Core/MainWindowPorts.h"
#include "Inkbay/Platform/Scheduler.h"

#include <functional>
#include <optional>

namespace Inkbay::MainWindow {

// The curve a change tagged with `animation` moves along; nothing for a change made without animation.
// Under Reduce Motion the controller already asks for no standard animation; the slides keep their
// fades (they no longer move), the pull spring keeps its spring, the space dialog opens quicker.
std::optional<Animation> windowMotion(WindowAnimation animation, bool reduceMotion);

// One number of a view moving to its target frame by frame on the Scheduler, so that virtual time in
// tests drives the window's slides exactly as the clock does in the application.
class ScheduledTween {
public:
    static constexpr int frameMs = 16;

    ScheduledTween(Scheduler &scheduler, double initial, std::function<void(double)> apply);
    ~ScheduledTween();
    ScheduledTween(const ScheduledTween &) = delete;
    ScheduledTween &operator=(const ScheduledTween &) = delete;

    double value() const { return m_value; }
    double target() const { return m_to; }
    bool isRunning() const { return m_frame.isPending(); }
    // Moves to `target` along `animation`; with none, or when already there, it jumps at once.
    void animateTo(double target, const std::optional<Animation> &animation);
    // Jumps to `value`, stopping a running move.
    void set(double value);

private:
    void step();
    void apply(double value);

    Scheduler &m_scheduler;
    std::function<void(double)> m_apply;
    ScheduledCall m_frame;
    double m_value;
    double m_from;
    double m_to;
    double m_start = 0;
    std::optional<Animation> m_animation;
};

}  // namespace Inkbay::MainWindow
