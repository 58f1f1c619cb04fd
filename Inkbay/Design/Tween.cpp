/*
 * Moves one number from its present value to a target over time and hands each new value to a
 * callback. animateTo() either jumps through set() or notes the start and books step(), which
 * books itself again until the time is up. The booked call is held in m_frame, and cancelling it
 * stops the move.
 */
#include "Inkbay/Design/Tween.h"

#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <algorithm>

namespace Inkbay {

Tween::Tween(Scheduler &scheduler, double initial, std::function<void(double)> apply, ReduceMotion reduceMotion)
    : m_scheduler(scheduler), m_apply(std::move(apply)), m_reduceMotion(std::move(reduceMotion)), m_value(initial), m_from(initial), m_to(initial)
{
    if (!m_reduceMotion)
        m_reduceMotion = [] { return AccessibilityPreferences::shared().reduceMotion(); };
}

Tween::Tween(double initial, std::function<void(double)> apply) : Tween(*Scheduler::system(), initial, std::move(apply)) {}

Tween::~Tween()
{
    m_frame.cancel();
}

void Tween::set(double value)
{
    m_frame.cancel();
    m_from = m_to = value;
    apply(value);
}

void Tween::animateTo(double target, const std::optional<Animation> &requested)
{
    if (isRunning() && target == m_to)
        return;
    const std::optional<Animation> animation = Motion::effective(requested, m_reduceMotion());
    // A zero length must not reach step(), which divides by it.
    if (!animation || animation->milliseconds() <= 0 || target == m_value) {
        set(target);
        return;
    }
    m_frame.cancel();
    // A move cut short goes on from the value last applied, so a new target causes no jump.
    m_from = m_value;
    m_to = target;
    m_animation = animation;
    m_start = m_scheduler.uptime();
    m_frame = m_scheduler.after(frameMs, [this] { step(); });
}

void Tween::step()
{
    // Progress comes from the clock, not from counting frames: 50 ms into a 200 ms move, t is 0.25
    // however many frames were drawn.
    const double t = std::clamp((m_scheduler.uptime() - m_start) / m_animation->seconds(), 0.0, 1.0);
    if (t >= 1) {
        apply(m_to);
        return;
    }
    apply(m_from + (m_to - m_from) * m_animation->valueAt(t));
    m_frame = m_scheduler.after(frameMs, [this] { step(); });
}

void Tween::apply(double value)
{
    m_value = value;
    if (m_apply)
        m_apply(value);
}

}  // namespace Inkbay
