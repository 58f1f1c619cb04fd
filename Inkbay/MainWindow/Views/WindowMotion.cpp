#include "Inkbay/MainWindow/Views/WindowMotion.h"

#include <algorithm>

namespace Inkbay::MainWindow {

std::optional<Animation> windowMotion(WindowAnimation animation, bool reduceMotion)
{
    switch (animation) {
    case WindowAnimation::none:
        return std::nullopt;
    case WindowAnimation::standard:
        return reduceMotion ? std::nullopt : std::optional(AppDesign::Motion::standard());
    case WindowAnimation::feedback:
        return reduceMotion ? std::nullopt : std::optional(AppDesign::Motion::feedback());
    case WindowAnimation::returnSlide:
        return Animation::easeOut(0.28);
    case WindowAnimation::noteSlide:
        return Animation::easeInOut(0.26);
    case WindowAnimation::pullSpringBack:
        return Animation::spring(0.32, 0.78);
    case WindowAnimation::spaceDialogOpen:
        return reduceMotion ? Animation::easeOut(0.15) : Animation::easeInOut(0.25);
    case WindowAnimation::headerReveal:
        return reduceMotion ? std::nullopt : std::optional(Animation::spring(0.31, 0.68));
    }
    return std::nullopt;
}

ScheduledTween::ScheduledTween(Scheduler &scheduler, double initial, std::function<void(double)> apply)
    : m_scheduler(scheduler), m_apply(std::move(apply)), m_value(initial), m_from(initial), m_to(initial)
{
}

ScheduledTween::~ScheduledTween()
{
    m_frame.cancel();
}

void ScheduledTween::set(double value)
{
    m_frame.cancel();
    m_from = m_to = value;
    apply(value);
}

void ScheduledTween::animateTo(double target, const std::optional<Animation> &animation)
{
    if (!animation || animation->milliseconds() <= 0 || target == m_value) {
        set(target);
        return;
    }
    if (isRunning() && target == m_to)
        return;
    m_frame.cancel();
    m_from = m_value;
    m_to = target;
    m_animation = animation;
    m_start = m_scheduler.uptime();
    m_frame = m_scheduler.after(frameMs, [this] { step(); });
}

void ScheduledTween::step()
{
    const double elapsed = m_scheduler.uptime() - m_start;
    const double duration = m_animation->seconds();
    const double t = std::clamp(elapsed / duration, 0.0, 1.0);
    if (t >= 1) {
        apply(m_to);
        return;
    }
    apply(m_from + (m_to - m_from) * m_animation->easingCurve().valueForProgress(t));
    m_frame = m_scheduler.after(frameMs, [this] { step(); });
}

void ScheduledTween::apply(double value)
{
    m_value = value;
    if (m_apply)
        m_apply(value);
}

}  // namespace Inkbay::MainWindow
