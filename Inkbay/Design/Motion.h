#pragma once

#include <QEasingCurve>
#include <optional>

namespace Inkbay {

// A damped spring as the interface describes it: `response` is the period of the undamped oscillation in
// seconds (ω = 2π / response) and `dampingFraction` the damping ratio (1 = critical, below 1 overshoots).
struct Spring {
    double response = 0.38;
    double dampingFraction = 0.86;
    friend bool operator==(const Spring &, const Spring &) = default;
};

namespace Springs {
// Position of a spring released from 0 towards 1 at `seconds` (analytic step response, no integration).
double position(const Spring &spring, double seconds);
// The time after which the spring stays within 1e-3 of its target.
double settleTime(const Spring &spring);
}  // namespace Springs

// One animation curve: an ease of a fixed duration, or a spring whose duration is its settle time.
class Animation {
public:
    enum class Kind { easeOut, easeInOut, spring };

    static Animation easeOut(double seconds) { return Animation(Kind::easeOut, seconds, {}); }
    static Animation easeInOut(double seconds) { return Animation(Kind::easeInOut, seconds, {}); }
    static Animation spring(Spring spring);
    static Animation spring(double response, double dampingFraction) { return spring(Spring{response, dampingFraction}); }

    Kind kind() const { return m_kind; }
    double seconds() const { return m_seconds; }
    int milliseconds() const;
    const Spring &springParameters() const { return m_spring; }
    // The curve over progress 0…1; a spring's curve starts at 0 and ends at exactly 1.
    QEasingCurve easingCurve() const;

    friend bool operator==(const Animation &, const Animation &) = default;

private:
    Animation(Kind kind, double seconds, Spring spring) : m_kind(kind), m_seconds(seconds), m_spring(spring) {}
    Kind m_kind;
    double m_seconds;
    Spring m_spring;
};

namespace AppDesign::Motion {
const Animation &feedback();    // ease-out 0.16 s: hover, press and confirmation changes of controls
const Animation &disclosure();  // ease-in-out 0.2 s: content shown, hidden or switched
const Animation &sliderPress(); // spring 0.26 / 0.82: the slider thumb growing while pressed
const Animation &sliderHover(); // ease-out 0.12 s: the slider thumb appearing
const Animation &hover();       // ease-out 0.12 s: hover backgrounds of rows
const Animation &standard();    // spring 0.38 / 0.86: the main window's state changes
}  // namespace AppDesign::Motion

namespace Motion {
// What actually runs: nothing under Reduce Motion, else the requested animation.
std::optional<Animation> effective(const std::optional<Animation> &requested, bool reduceMotion);
// The same, reading Reduce Motion from the shared accessibility preferences.
std::optional<Animation> effective(const std::optional<Animation> &requested);
}  // namespace Motion

// Tags the state changes made while it lives with an animation ("with this animation") or with none
// ("without animation"). Scopes nest; the innermost wins and the outer one returns when it ends. Views
// read current() when they apply a change, and tests assert on it. Main thread only.
class AnimationScope {
public:
    struct Without {};
    explicit AnimationScope(const Animation &animation);
    explicit AnimationScope(Without);
    ~AnimationScope();
    AnimationScope(const AnimationScope &) = delete;
    AnimationScope &operator=(const AnimationScope &) = delete;

    // The animation of the innermost live scope; nullopt outside every scope or inside "without".
    static std::optional<Animation> current();
    // Depth of live scopes, for tests.
    static int depth();

private:
    std::optional<Animation> m_previous;
};

}  // namespace Inkbay
