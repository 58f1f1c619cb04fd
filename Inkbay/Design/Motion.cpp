/*
 * Computes how animations progress and decides which one applies. A spring's settle time becomes
 * the duration of its Animation, and easingCurve() later replays the spring over that time through
 * a slot in a shared table. The named animations are built on first use from these pieces.
 * Motion::effective() keeps, replaces or drops a requested animation under Reduce Motion, while
 * AnimationScope holds the current one and restores the previous one when it ends.
 */
#include "Inkbay/Design/Motion.h"

#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QMutex>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace Inkbay {

namespace Springs {

// Closed-form position, t seconds after release, of a damped spring that starts at rest at 0 and
// heads for 1. Below a damping of 1 it can pass 1 and swing back.
double position(const Spring &spring, double t)
{
    if (t <= 0)
        return 0.0;
    // The floor keeps a response of 0 from dividing by zero in the next line.
    const double response = std::max(spring.response, 1e-6);
    const double omega = 2.0 * M_PI / response;
    const double zeta = std::max(spring.dampingFraction, 0.0);
    if (zeta < 1.0) {
        const double omegaD = omega * std::sqrt(1.0 - zeta * zeta);
        return 1.0 - std::exp(-zeta * omega * t) * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
    }
    // Needs its own formula: at exactly 1, omegaD and the difference of the two roots are both 0,
    // and the other branches divide by them.
    if (zeta == 1.0)
        return 1.0 - std::exp(-omega * t) * (1.0 + omega * t);
    const double root = omega * std::sqrt(zeta * zeta - 1.0);
    // For a damping of 1.25 the square root is 0.75, so the roots are -0.5 and -2 times omega; the
    // first decays more slowly and sets the pace.
    const double r1 = -zeta * omega + root;  // slow root
    const double r2 = -zeta * omega - root;
    return 1.0 + (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r1 - r2);
}

double settleTime(const Spring &spring)
{
    // Walk backwards from a horizon past which every spring of interest has settled, in steps of
    // 1 ms, to the last instant that is still outside the band.
    constexpr double tolerance = 1e-3;
    constexpr double step = 0.001;
    const double response = std::max(spring.response, 1e-6);
    // Without a floor, a damping of 0 would give no decay and an endless horizon.
    const double zeta = std::max(spring.dampingFraction, 0.01);
    // The envelope of the slowest mode bounds the horizon.
    const double omega = 2.0 * M_PI / response;
    const double decay = zeta < 1.0 ? zeta * omega : omega * (zeta - std::sqrt(zeta * zeta - 1.0));
    // A response of 0.26 and damping of 0.82 give a decay near 19.8 and a horizon of about 0.75 s.
    // The extra 8 is a margin beyond the envelope's own time, and 60 s bounds the walk.
    const double horizon = std::min(60.0, (std::log(1.0 / tolerance) + 8.0) / decay);
    // Going backwards matters for springs that swing: walking forwards would stop at the first
    // crossing of 1, before the overshoot.
    for (double t = horizon; t > 0; t -= step) {
        if (std::abs(1.0 - position(spring, t)) >= tolerance)
            return std::min(horizon, t + step);
    }
    // Nothing was outside the band, so the shortest step is returned and the duration is not 0.
    return step;
}

}  // namespace Springs

namespace {

// QEasingCurve's custom curves are plain functions, so each distinct spring gets a slot with a function of
// its own that reads the slot's parameters.
constexpr int kSpringSlots = 32;
// A slot is filled before its function is handed out and is not rewritten or freed, so curves made
// earlier keep their spring.
struct SpringSlot {
    Spring spring;
    double seconds = 0;
};
std::array<SpringSlot, kSpringSlots> g_slots;
int g_slotCount = 0;
QMutex g_slotMutex;

// The slot number is part of the type, because a plain function pointer cannot carry the spring
// with it.
template <int I> qreal springEase(qreal progress)
{
    // The ends are exact. At the settle time the spring is merely within 0.001 of 1, and returning
    // that would leave a small jump at the finish.
    if (progress >= 1.0)
        return 1.0;
    if (progress <= 0.0)
        return 0.0;
    return Springs::position(g_slots[I].spring, progress * g_slots[I].seconds);
}

template <int... I> constexpr std::array<QEasingCurve::EasingFunction, sizeof...(I)> makeFunctions(std::integer_sequence<int, I...>)
{
    return {&springEase<I>...};
}
// Entry i reads slot i, so the number from slotFor() serves as the index in both arrays.
const auto g_functions = makeFunctions(std::make_integer_sequence<int, kSpringSlots>());

// Returns the slot for a spring, taking a free one the first time; -1 when every slot is taken.
int slotFor(const Spring &spring, double seconds)
{
    QMutexLocker lock(&g_slotMutex);
    for (int i = 0; i < g_slotCount; ++i) {
        // The duration is not compared: Animation::spring() derives it from the spring, so equal
        // springs have equal durations.
        if (g_slots[i].spring == spring)
            return i;
    }
    // Slots are not given back, so a 33rd distinct spring gets -1 and easingCurve() eases out
    // instead.
    if (g_slotCount == kSpringSlots)
        return -1;
    g_slots[g_slotCount] = SpringSlot{spring, seconds};
    return g_slotCount++;
}

}  // namespace

Animation Animation::spring(Spring spring)
{
    // The caller does not choose a duration; it is the time the spring needs to stay within 0.001
    // of its target.
    return Animation(Kind::spring, Springs::settleTime(spring), spring);
}

int Animation::milliseconds() const { return int(std::lround(m_seconds * 1000.0)); }

double Animation::valueAt(double progress) const { return easingCurve().valueForProgress(std::clamp(progress, 0.0, 1.0)); }

Animation Animation::keptUnderReduceMotion() const
{
    Animation kept = *this;
    kept.m_keptReduced = true;
    // Keeping and replacing exclude each other. Each of the two methods clears the other's setting
    // on its copy, so the last call wins.
    kept.m_reducedInstead.reset();
    return kept;
}

Animation Animation::underReduceMotion(const Animation &instead) const
{
    Animation replaced = *this;
    replaced.m_keptReduced = false;
    replaced.m_reducedInstead = std::make_shared<const Animation>(instead);
    return replaced;
}

std::optional<Animation> Animation::reduced() const
{
    if (m_keptReduced)
        return *this;
    if (m_reducedInstead)
        return *m_reducedInstead;
    // An empty result means no animation at all, which is what happens unless one of the two
    // settings was made.
    return std::nullopt;
}

bool operator==(const Animation &a, const Animation &b)
{
    // Pointers are compared first, then contents, because two animations built alike hold separate
    // replacement objects.
    const bool sameReduced = a.m_reducedInstead == b.m_reducedInstead
                             || (a.m_reducedInstead && b.m_reducedInstead && *a.m_reducedInstead == *b.m_reducedInstead);
    return a.m_kind == b.m_kind && a.m_seconds == b.m_seconds && a.m_spring == b.m_spring && a.m_keptReduced == b.m_keptReduced && sameReduced;
}

QEasingCurve Animation::easingCurve() const
{
    switch (m_kind) {
    case Kind::easeOut:
        return QEasingCurve(QEasingCurve::OutCubic);
    case Kind::easeInOut:
        return QEasingCurve(QEasingCurve::InOutCubic);
    case Kind::hold: {
        QEasingCurve curve;
        // Stays at 0 for the whole duration and jumps to 1 at the end, so the change is delayed
        // rather than animated.
        curve.setCustomType([](qreal progress) -> qreal { return progress >= 1.0 ? 1.0 : 0.0; });
        return curve;
    }
    case Kind::spring: {
        QEasingCurve curve;
        const int slot = slotFor(m_spring, m_seconds);
        if (slot < 0)
            return QEasingCurve(QEasingCurve::OutCubic);  // more distinct springs than slots: ease out instead
        curve.setCustomType(g_functions[size_t(slot)]);
        return curve;
    }
    }
    return QEasingCurve();
}

namespace AppDesign::Motion {
// Local statics are built at the first call and last until the program ends, so the references may
// be kept. Those with neither a kept nor a replacement setting vanish under Reduce Motion.
const Animation &feedback() { static const Animation a = Animation::easeOut(0.16); return a; }
const Animation &disclosure() { static const Animation a = Animation::easeInOut(0.2); return a; }
const Animation &sliderPress() { static const Animation a = Animation::spring(0.26, 0.82); return a; }
const Animation &sliderHover() { static const Animation a = Animation::easeOut(0.12); return a; }
const Animation &hover() { static const Animation a = Animation::easeOut(0.12); return a; }
const Animation &standard() { static const Animation a = Animation::spring(0.38, 0.86); return a; }
const Animation &textFade() { static const Animation a = Animation::easeInOut(0.2).keptUnderReduceMotion(); return a; }
const Animation &returnSlide() { static const Animation a = Animation::easeOut(0.28).keptUnderReduceMotion(); return a; }
const Animation &noteSlide() { static const Animation a = Animation::easeInOut(0.26).keptUnderReduceMotion(); return a; }
const Animation &pullSpringBack() { static const Animation a = Animation::spring(0.32, 0.78).keptUnderReduceMotion(); return a; }
const Animation &spaceDialogOpen() { static const Animation a = Animation::easeInOut(0.25).underReduceMotion(Animation::easeOut(0.15)); return a; }
const Animation &nameDialogAppear() { static const Animation a = Animation::spring(0.42, 0.82).underReduceMotion(Animation::easeOut(0.15)); return a; }
const Animation &headerReveal() { static const Animation a = Animation::spring(0.31, 0.68); return a; }
const Animation &toast() { static const Animation a = Animation::easeInOut(0.16); return a; }
const Animation &zenShow() { static const Animation a = Animation::spring(0.34, 0.82); return a; }
const Animation &zenHide() { static const Animation a = Animation::easeInOut(0.28); return a; }
const Animation &zenReveal() { static const Animation a = Animation::spring(0.52, 0.84); return a; }
// Under Reduce Motion the rows wait the same 0.26 s and then jump, in step with the fade below,
// which is kept.
const Animation &checklistReorder() { static const Animation a = Animation::easeInOut(0.26).underReduceMotion(Animation::hold(0.26)); return a; }
const Animation &checklistReorderFade() { static const Animation a = Animation::easeInOut(0.26).keptUnderReduceMotion(); return a; }
}  // namespace AppDesign::Motion

namespace Motion {
std::optional<Animation> effective(const std::optional<Animation> &requested, bool reduceMotion)
{
    if (reduceMotion && requested)
        return requested->reduced();
    return requested;
}

std::optional<Animation> effective(const std::optional<Animation> &requested)
{
    // Reads the setting at the moment of the call, so ask again for each new animation.
    return effective(requested, AccessibilityPreferences::shared().reduceMotion());
}
}  // namespace Motion

namespace {
std::optional<Animation> g_current;
// Counts scopes of both kinds. A depth above 0 with no current animation tells a Without scope
// from no scope at all.
int g_depth = 0;
}  // namespace

// The previous animation is saved in the initialiser, before the body overwrites it.
AnimationScope::AnimationScope(const Animation &animation) : m_previous(g_current)
{
    g_current = animation;
    ++g_depth;
}

AnimationScope::AnimationScope(Without) : m_previous(g_current)
{
    g_current.reset();
    ++g_depth;
}

AnimationScope::~AnimationScope()
{
    // Restores what this scope found, so nested scopes must end in the reverse order of their
    // creation.
    g_current = m_previous;
    --g_depth;
}

std::optional<Animation> AnimationScope::current() { return g_current; }
int AnimationScope::depth() { return g_depth; }

}  // namespace Inkbay
