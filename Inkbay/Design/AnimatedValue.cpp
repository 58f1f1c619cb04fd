/*
 * Moves a number to its target through a QVariantAnimation, whose steps update m_value and notify
 * the owner.
 */
#include "Inkbay/Design/AnimatedValue.h"

namespace Inkbay {

AnimatedValue::AnimatedValue(double initial, std::function<void()> changed)
    : m_value(initial), m_target(initial), m_changed(std::move(changed))
{
    QObject::connect(&m_animation, &QVariantAnimation::valueChanged, &m_animation, [this](const QVariant &v) {
        m_value = v.toDouble();
        if (m_changed)
            m_changed();
    });
}

void AnimatedValue::animateTo(double target, const std::optional<Animation> &animation)
{
    // Asking again for the same target must not restart a running curve.
    if (target == m_target && (isRunning() || m_value == target))
        return;
    m_target = target;
    m_animation.stop();
    if (!animation || m_value == target) {
        m_value = target;
        if (m_changed)
            m_changed();
        return;
    }
    // Starting from the current value avoids a jump: turned back at 0.4, it runs from 0.4.
    m_animation.setStartValue(m_value);
    m_animation.setEndValue(target);
    // Keeps the duration at 1 ms or more.
    m_animation.setDuration(std::max(1, animation->milliseconds()));
    m_animation.setEasingCurve(animation->easingCurve());
    m_animation.start();
}

void AnimatedValue::animateToRespectingMotion(double target, const Animation &animation)
{
    animateTo(target, Motion::effective(animation));
}

}  // namespace Inkbay
