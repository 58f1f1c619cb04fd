#pragma once

#include "Inkbay/Design/Motion.h"
#include "Inkbay/Platform/Scheduler.h"

#include <functional>
#include <optional>

namespace Inkbay {

// One number a view animates (an opacity, an angle, a slide's progress), moving to its target frame by
// frame on the Scheduler, so that virtual time in tests drives it exactly as the clock does in the
// application. Under Reduce Motion a move runs its curve's Reduce Motion form (by default nothing, so
// the value jumps). That covers only what views animate through a Tween: whatever moves otherwise (Zen
// mode's window, popovers, toasts, hovers, the note list's cards, the quick start's steps and more)
// asks the preference itself, or the main window's controller, which holds it for the window.
class Tween {
public:
    static constexpr int frameMs = 16;
    using ReduceMotion = std::function<bool()>;

    // `reduceMotion` is asked at every move; without one the shared accessibility preference is.
    Tween(Scheduler &scheduler, double initial, std::function<void(double)> apply, ReduceMotion reduceMotion = {});
    // On the application's scheduler.
    Tween(double initial, std::function<void(double)> apply);
    ~Tween();
    Tween(const Tween &) = delete;
    Tween &operator=(const Tween &) = delete;

    double value() const { return m_value; }
    double target() const { return m_to; }
    bool isRunning() const { return m_frame.isPending(); }
    // Moves to `target` along `animation` (as Reduce Motion leaves it); with none, or when already
    // there, it jumps at once. Asked again for the target it is moving to, it goes on undisturbed.
    void animateTo(double target, const std::optional<Animation> &animation);
    // Jumps to `value`, stopping a running move.
    void set(double value);

private:
    void step();
    void apply(double value);

    Scheduler &m_scheduler;
    std::function<void(double)> m_apply;
    ReduceMotion m_reduceMotion;
    ScheduledCall m_frame;
    double m_value;
    double m_from;
    double m_to;
    double m_start = 0;
    std::optional<Animation> m_animation;
};

}  // namespace Inkbay
