#pragma once

#include <QEasingCurve>
#include <memory>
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

// One animation curve: an ease of a fixed duration, or a spring whose duration is its settle time, with
// what runs instead under Reduce Motion (nothing unless the curve says otherwise).
class Animation {
public:
    enum class Kind { easeOut, easeInOut, spring, hold };

    static Animation easeOut(double seconds) { return Animation(Kind::easeOut, seconds, {}); }
    // Stays at its start for `seconds`, then is at its end: a move that does not happen, kept in step
    // with what runs beside it (a fade over the same time).
    static Animation hold(double seconds) { return Animation(Kind::hold, seconds, {}); }
    static Animation easeInOut(double seconds) { return Animation(Kind::easeInOut, seconds, {}); }
    static Animation spring(Spring spring);
    static Animation spring(double response, double dampingFraction) { return spring(Spring{response, dampingFraction}); }

    Kind kind() const { return m_kind; }
    double seconds() const { return m_seconds; }
    int milliseconds() const;
    const Spring &springParameters() const { return m_spring; }
    // The curve over progress 0…1; a spring's curve starts at 0 and ends at exactly 1.
    QEasingCurve easingCurve() const;
    // The curve's value at `progress` (clamped to 0…1).
    double valueAt(double progress) const;

    // The same curve, running unchanged under Reduce Motion (a fade, or a move the user's own gesture
    // began), or replaced there by `instead`.
    Animation keptUnderReduceMotion() const;
    Animation underReduceMotion(const Animation &instead) const;
    // What runs under Reduce Motion: nothing, the curve itself or its replacement.
    std::optional<Animation> reduced() const;

    friend bool operator==(const Animation &, const Animation &);

private:
    Animation(Kind kind, double seconds, Spring spring) : m_kind(kind), m_seconds(seconds), m_spring(spring) {}
    Kind m_kind;
    double m_seconds;
    Spring m_spring;
    bool m_keptReduced = false;
    std::shared_ptr<const Animation> m_reducedInstead;
};

// Every curve of the application, named once. Under Reduce Motion a curve runs nothing unless its line
// says otherwise.
namespace AppDesign::Motion {
const Animation &feedback();        // ease-out 0.16 s: hover, press and confirmation changes of controls
const Animation &disclosure();      // ease-in-out 0.2 s: content shown, hidden or switched
const Animation &textFade();        // ease-in-out 0.2 s, kept under Reduce Motion: text fading in as it is switched
const Animation &sliderPress();     // spring 0.26 / 0.82: the slider thumb growing while pressed
const Animation &sliderHover();     // ease-out 0.12 s: the slider thumb appearing
const Animation &hover();           // ease-out 0.12 s: hover backgrounds of rows
const Animation &standard();        // spring 0.38 / 0.86: the main window's state changes
const Animation &returnSlide();     // ease-out 0.28 s, kept: the list sliding back over a note (a fade under Reduce Motion)
const Animation &noteSlide();       // ease-in-out 0.26 s, kept: one note sliding out for the next
const Animation &pullSpringBack();  // spring 0.32 / 0.78, kept: a pulled list springing back where the finger left it
const Animation &spaceDialogOpen(); // ease-in-out 0.25 s; ease-out 0.15 s under Reduce Motion
const Animation &nameDialogAppear();// spring 0.42 / 0.82; ease-out 0.15 s under Reduce Motion
const Animation &headerReveal();    // spring 0.31 / 0.68: the header's action buttons appearing
const Animation &toast();           // ease-in-out 0.16 s: the feedback toast shown and hidden
const Animation &zenShow();         // spring 0.34 / 0.82: Zen mode's controls appearing
const Animation &zenHide();         // ease-in-out 0.28 s: Zen mode's controls going
const Animation &zenReveal();       // spring 0.52 / 0.84: Zen mode's page revealed
const Animation &checklistReorder();// ease-in-out 0.26 s: a ticked item's picture gliding to its new place; held where it was under Reduce Motion
const Animation &checklistReorderFade(); // ease-in-out 0.26 s, kept: that picture fading as it goes
}  // namespace AppDesign::Motion

namespace Motion {
// What actually runs: the curve's Reduce Motion form under Reduce Motion, else the requested animation.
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
