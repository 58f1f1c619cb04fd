#pragma once

#include "Inkbay/Design/Motion.h"

#include <QVariantAnimation>
#include <functional>

namespace Inkbay {

// One number a widget animates (a hover tint, an angle, an opacity): it moves to its target along an
// animation curve, or jumps there when no animation applies (Reduce Motion, or none asked for), and
// calls `changed` on every step so the owner repaints.
class AnimatedValue {
public:
    explicit AnimatedValue(double initial, std::function<void()> changed);
    double value() const { return m_value; }
    double target() const { return m_target; }
    // Moves to `target` with `animation` (nullopt: at once).
    void animateTo(double target, const std::optional<Animation> &animation);
    // Moves with `animation` unless Reduce Motion is on (read from the shared preferences).
    void animateToRespectingMotion(double target, const Animation &animation);
    bool isRunning() const { return m_animation.state() == QAbstractAnimation::Running; }

private:
    QVariantAnimation m_animation;
    double m_value;
    double m_target;
    std::function<void()> m_changed;
};

}  // namespace Inkbay
