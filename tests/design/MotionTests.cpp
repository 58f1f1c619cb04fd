/*
 * Checks the animation values that the design uses: spring curves, named timings, the
 * reduce-motion switch and nested animation scopes. A spring is tested twice, as a position over
 * real time and as an easing curve over progress from 0 to 1, with the settle time linking the two
 * as the animation's duration. The motion and scope tests touch shared state, so they put it back
 * before they end.
 */
#include "Inkbay/Design/Motion.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace Inkbay;

namespace {

struct SpringCase {
    double response;
    double damping;
    friend void PrintTo(const SpringCase &c, std::ostream *os) { *os << "response " << c.response << ", damping " << c.damping; }
};

class SpringCurve : public ::testing::TestWithParam<SpringCase> {};

TEST_P(SpringCurve, StartsAtZeroEndsAtOneAndSettlesWithinTheBand)
{
    const Spring spring{GetParam().response, GetParam().damping};
    const Animation animation = Animation::spring(spring);
    const QEasingCurve curve = animation.easingCurve();
    EXPECT_EQ(curve.valueForProgress(0.0), 0.0);
    // Exact equality matters, because the spring itself is still up to 1e-3 from its target when
    // the duration runs out; without a forced end value the animation would stop just short.
    EXPECT_EQ(curve.valueForProgress(1.0), 1.0);

    const double settle = Springs::settleTime(spring);
    EXPECT_DOUBLE_EQ(animation.seconds(), settle);
    // Settled: inside 1e-3 from the settle time on; just before it, still outside.
    for (double t = settle; t < settle * 3; t += 0.0005)
        ASSERT_LT(std::abs(1.0 - Springs::position(spring, t)), 1e-3) << "t=" << t;
    // Together with the loop above this pins the settle time from both sides. One sample outside
    // the band in the last 4 ms is enough, since a swinging spring may also pass through the band.
    bool outsideJustBefore = false;
    for (double t = settle - 0.004; t < settle; t += 0.0002)
        outsideJustBefore |= std::abs(1.0 - Springs::position(spring, t)) >= 1e-3;
    EXPECT_TRUE(outsideJustBefore);

    // Overshoot only for an under-damped spring.
    double peak = 0;
    // Samples progress in thousandths, fine enough to catch an overshoot that lies between the end
    // points.
    for (double p = 0; p <= 1.0; p += 0.001)
        peak = std::max(peak, curve.valueForProgress(p));
    if (spring.dampingFraction < 1.0)
        EXPECT_GT(peak, 1.0);
    else
        EXPECT_LE(peak, 1.0 + 1e-12);
}

// Three under-damped springs, one critically damped (1.0) and one over-damped (1.4), so both
// branches of the overshoot check are run.
INSTANTIATE_TEST_SUITE_P(Springs, SpringCurve,
                         ::testing::Values(SpringCase{0.26, 0.82}, SpringCase{0.38, 0.86}, SpringCase{0.31, 0.68},
                                           SpringCase{0.4, 1.0}, SpringCase{0.3, 1.4}));

TEST(Motion, DistinctSpringsGetDistinctCurves)
{
    const QEasingCurve a = Animation::spring(0.26, 0.82).easingCurve();
    const QEasingCurve b = Animation::spring(0.52, 0.84).easingCurve();
    // Curve a is sampled after b was built, so parameters kept in one shared place would show up
    // here as equal values.
    EXPECT_NE(a.valueForProgress(0.2), b.valueForProgress(0.2));
    // Building the same spring again has to give the same curve.
    EXPECT_EQ(a.valueForProgress(0.2), Animation::spring(0.26, 0.82).easingCurve().valueForProgress(0.2));
}

TEST(Motion, NamedCurves)
{
    EXPECT_EQ(AppDesign::Motion::feedback(), Animation::easeOut(0.16));
    EXPECT_EQ(AppDesign::Motion::disclosure(), Animation::easeInOut(0.2));
    EXPECT_EQ(AppDesign::Motion::sliderHover(), Animation::easeOut(0.12));
    EXPECT_EQ(AppDesign::Motion::sliderPress().springParameters(), (Spring{0.26, 0.82}));
    EXPECT_EQ(AppDesign::Motion::feedback().milliseconds(), 160);
}

TEST(Motion, NothingRunsUnderReduceMotion)
{
    EXPECT_EQ(Motion::effective(AppDesign::Motion::feedback(), true), std::nullopt);
    EXPECT_EQ(Motion::effective(AppDesign::Motion::feedback(), false), AppDesign::Motion::feedback());
    // No animation stays no animation, even when motion is allowed.
    EXPECT_EQ(Motion::effective(std::nullopt, false), std::nullopt);

    auto &shared = AccessibilityPreferences::shared();
    shared.setOverride(AccessibilityPreferences::Preference::reduceMotion, true);
    // Without the second argument the preference is read from the shared object, which is why the
    // override is set first.
    EXPECT_EQ(Motion::effective(AppDesign::Motion::standard()), std::nullopt);
    shared.setOverride(AccessibilityPreferences::Preference::reduceMotion, false);
    EXPECT_EQ(Motion::effective(AppDesign::Motion::standard()), AppDesign::Motion::standard());
    // The preferences object is shared by the whole process, so an override left here would change
    // later tests.
    shared.clearOverrides();
}

TEST(AnimationScope, NestedScopesRestoreTheOuterAnimation)
{
    EXPECT_EQ(AnimationScope::current(), std::nullopt);
    {
        AnimationScope outer(AppDesign::Motion::standard());
        EXPECT_EQ(AnimationScope::current(), AppDesign::Motion::standard());
        {
            // Without hides the outer animation instead of inheriting it, yet it takes a place of
            // its own on the stack: the depth inside the next scope is 3, not 2.
            AnimationScope without{AnimationScope::Without{}};
            EXPECT_EQ(AnimationScope::current(), std::nullopt);
            {
                AnimationScope inner(AppDesign::Motion::feedback());
                EXPECT_EQ(AnimationScope::current(), AppDesign::Motion::feedback());
                EXPECT_EQ(AnimationScope::depth(), 3);
            }
            EXPECT_EQ(AnimationScope::current(), std::nullopt);
        }
        EXPECT_EQ(AnimationScope::current(), AppDesign::Motion::standard());
    }
    EXPECT_EQ(AnimationScope::current(), std::nullopt);
    // Checks that each scope removed its own entry on leaving, since a leftover would animate
    // unrelated changes.
    EXPECT_EQ(AnimationScope::depth(), 0);
}

}  // namespace
