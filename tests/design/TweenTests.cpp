// The one tween of the application on virtual time: every curve's course, what Reduce Motion leaves of
// it, moves asked for again or elsewhere mid-way, and jumps.

#include "Inkbay/Design/Motion.h"
#include "Inkbay/Design/Tween.h"
#include "Inkbay/Platform/Scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Inkbay;

namespace {

// The curves written out from their definitions, not from the code under test.
double outCubic(double t) { return 1 - std::pow(1 - t, 3); }
// The halves meet at t = 0.5: the first gives 4 * 0.125 = 0.5, the second 1 - 1 / 2 = 0.5.
double inOutCubic(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }

// One row of the table below: a move from 0 to 10 along a curve, with the values expected on the
// way and the frame on which it must end.
struct Course {
    const char *name;
    std::optional<Animation> curve;
    bool reduceMotion;
    // Where the value stands (from 0 to 10) at each time after the move starts; -1 for "arrived".
    std::vector<std::pair<int, double>> at;
    // A whole number of 16 ms frames: a 260 ms curve is unfinished after 16 frames (256 ms), so it
    // arrives on the 17th, at 272.
    int arrivesBy;  // ms; 0: at once, within the call
};

// The first frame at or after the curve's end, on 16 ms frames.
int arrival(const Animation &a) { return int(std::ceil(a.seconds() * 1000 / Tween::frameMs - 1e-9)) * Tween::frameMs; }

}  // namespace

TEST(Tween, EveryCurveRunsItsCourseAndReduceMotionActsInTheTweenAlone)
{
    // Taken from Springs::position, unlike the cubic curves, so the spring row checks that the
    // tween follows that function, not the function's own formula. 0.096 s is the sixth frame.
    const double spring = 10 * Springs::position(Spring{0.32, 0.78}, 0.096);
    // Sample times are multiples of the 16 ms frame, so each falls on a frame. For feedback, 80 ms
    // is half of 160 and gives 10 * (1 - 0.125) = 8.75. A held curve stays at 0 through 256 ms and
    // takes the target only on arrival at 272.
    const Course courses[] = {
        {"no animation", std::nullopt, false, {{0, 10}}, 0},
        {"feedback", AppDesign::Motion::feedback(), false, {{0, 0}, {16, 10 * outCubic(0.1)}, {80, 10 * outCubic(0.5)}, {144, 10 * outCubic(0.9)}}, 160},
        {"feedback, Reduce Motion", AppDesign::Motion::feedback(), true, {{0, 10}}, 0},
        {"standard spring, Reduce Motion", AppDesign::Motion::standard(), true, {{0, 10}}, 0},
        {"note slide", AppDesign::Motion::noteSlide(), false, {{0, 0}, {48, 10 * inOutCubic(48 / 260.0)}, {208, 10 * inOutCubic(208 / 260.0)}}, 272},
        {"note slide keeps its fade under Reduce Motion", AppDesign::Motion::noteSlide(), true,
         {{48, 10 * inOutCubic(48 / 260.0)}, {208, 10 * inOutCubic(208 / 260.0)}}, 272},
        {"pull spring kept under Reduce Motion", AppDesign::Motion::pullSpringBack(), true, {{96, spring}}, arrival(AppDesign::Motion::pullSpringBack())},
        {"space dialog: quicker under Reduce Motion", AppDesign::Motion::spaceDialogOpen(), true, {{48, 10 * outCubic(48 / 150.0)}, {144, 10 * outCubic(144 / 150.0)}}, 160},
        {"space dialog", AppDesign::Motion::spaceDialogOpen(), false, {{48, 10 * inOutCubic(48 / 250.0)}}, 256},
        {"checklist picture held where it was under Reduce Motion", AppDesign::Motion::checklistReorder(), true, {{128, 0}, {256, 0}}, 272},
        {"checklist picture's fade kept under Reduce Motion", AppDesign::Motion::checklistReorderFade(), true, {{128, 10 * inOutCubic(128 / 260.0)}}, 272},
        {"checklist reorder", AppDesign::Motion::checklistReorder(), false, {{128, 10 * inOutCubic(128 / 260.0)}}, 272},
    };
    for (const Course &c : courses) {
        SCOPED_TRACE(c.name);
        FakeScheduler scheduler;
        int applied = 0;
        // Lies outside the 0 to 10 course, so it shows that the callback has not run yet.
        double last = -1;
        // The curve is passed unaltered and Reduce Motion is reported through the last callback,
        // so any change of course has to come from the tween.
        Tween tween(scheduler, 0, [&](double v) { ++applied, last = v; }, [&] { return c.reduceMotion; });
        tween.animateTo(10, c.curve);
        EXPECT_EQ(tween.target(), 10);
        // Rows that arrive at once end here with the continue, so samples listed in them are not
        // compared.
        if (c.arrivesBy == 0) {
            EXPECT_EQ(tween.value(), 10);
            EXPECT_FALSE(tween.isRunning());
            EXPECT_EQ(last, 10);
            EXPECT_EQ(scheduler.pendingCount(), 0);
            continue;
        }
        EXPECT_TRUE(tween.isRunning());
        long long now = 0;
        for (const auto &[ms, expected] : c.at) {
            // Samples hold times since the start, but advance takes a step: going from 16 to 80
            // advances by 64. The times in a row must therefore ascend.
            scheduler.advance(int(ms - now));
            now = ms;
            EXPECT_NEAR(tween.value(), expected, 1e-9) << "at " << ms << " ms";
            // At 0 ms the move has begun but no frame has run, so the callback is still uncalled;
            // after that it must have received the current value.
            EXPECT_EQ(last, ms == 0 ? -1 : tween.value());
        }
        // Stops one frame short of arrival, where the tween must still run, then takes that frame.
        // A row's last sample may therefore be no later than arrivesBy - 16; feedback's 144
        // against 160 is just at that limit.
        scheduler.advance(int(c.arrivesBy - 16 - now));
        EXPECT_TRUE(tween.isRunning()) << "arrived before " << c.arrivesBy << " ms";
        scheduler.advance(16);
        EXPECT_EQ(tween.value(), 10);
        EXPECT_EQ(last, 10);
        EXPECT_FALSE(tween.isRunning());
        EXPECT_EQ(scheduler.pendingCount(), 0);
    }
}

TEST(Tween, MovesAskedForAgainElsewhereOrStopped)
{
    FakeScheduler scheduler;
    std::vector<double> seen;
    Tween tween(scheduler, 0, [&](double v) { seen.push_back(v); }, [] { return false; });
    const Animation &curve = AppDesign::Motion::feedback();

    // Asked again for the target it is moving to, it goes on undisturbed.
    tween.animateTo(10, curve);
    scheduler.advance(80);
    tween.animateTo(10, curve);
    // 80 + 64 = 144 ms is 0.9 of the 160 ms curve, giving 9.99. Had the second request restarted
    // the curve from 8.75, the value would be only about 9.73.
    scheduler.advance(64);
    EXPECT_NEAR(tween.value(), 10 * outCubic(0.9), 1e-9);

    // Sent elsewhere mid-way, it starts from where it stands.
    const double from = tween.value();
    tween.animateTo(0, curve);
    // Half of the new curve has run, so an eighth of the distance is left: 9.99 * 0.125, about
    // 1.25.
    scheduler.advance(80);
    EXPECT_NEAR(tween.value(), from * (1 - outCubic(0.5)), 1e-9);

    // Set, it jumps and stops.
    tween.set(4);
    EXPECT_EQ(tween.value(), 4);
    EXPECT_EQ(seen.back(), 4);
    EXPECT_FALSE(tween.isRunning());
    const size_t count = seen.size();
    // Far longer than the 160 ms curve, so a frame left over from the cancelled move would show up
    // as an extra callback.
    scheduler.advance(500);
    EXPECT_EQ(seen.size(), count);

    // Destroyed while running, nothing is left to run.
    {
        Tween gone(scheduler, 0, [&](double v) { seen.push_back(v); }, [] { return false; });
        gone.animateTo(1, curve);
        // The outer tween was stopped by set, so the single pending entry belongs to the new one;
        // it must be gone once the scope destroys that tween.
        EXPECT_EQ(scheduler.pendingCount(), 1);
    }
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

// What every named curve runs under Reduce Motion, in one table.
TEST(Motion, EveryNamedCurveSaysWhatRunsUnderReduceMotion)
{
    namespace M = AppDesign::Motion;
    // Each entry pairs a curve with what is to run in its place under Reduce Motion: nullopt for
    // no animation, the same curve if it is kept, or a substitute such as the 0.15 s ease-out of
    // the dialogs.
    const std::pair<const char *, std::pair<Animation, std::optional<Animation>>> table[] = {
        {"feedback", {M::feedback(), std::nullopt}},
        {"disclosure", {M::disclosure(), std::nullopt}},
        {"text fade", {M::textFade(), M::textFade()}},
        {"slider press", {M::sliderPress(), std::nullopt}},
        {"slider hover", {M::sliderHover(), std::nullopt}},
        {"hover", {M::hover(), std::nullopt}},
        {"standard", {M::standard(), std::nullopt}},
        {"return slide", {M::returnSlide(), M::returnSlide()}},
        {"note slide", {M::noteSlide(), M::noteSlide()}},
        {"pull spring", {M::pullSpringBack(), M::pullSpringBack()}},
        {"space dialog", {M::spaceDialogOpen(), Animation::easeOut(0.15)}},
        {"name dialog", {M::nameDialogAppear(), Animation::easeOut(0.15)}},
        {"header reveal", {M::headerReveal(), std::nullopt}},
        {"toast", {M::toast(), std::nullopt}},
        {"zen show", {M::zenShow(), std::nullopt}},
        {"zen hide", {M::zenHide(), std::nullopt}},
        {"zen reveal", {M::zenReveal(), std::nullopt}},
        {"checklist reorder", {M::checklistReorder(), Animation::hold(0.26)}},
        {"checklist reorder fade", {M::checklistReorderFade(), M::checklistReorderFade()}},
    };
    for (const auto &[name, curves] : table) {
        EXPECT_EQ(Motion::effective(curves.first, true), curves.second) << name;
        // With Reduce Motion off, each curve must come back unchanged, including those that have a
        // substitute.
        EXPECT_EQ(Motion::effective(curves.first, false), curves.first) << name;
    }
    EXPECT_EQ(M::returnSlide().seconds(), 0.28);
    EXPECT_EQ(M::noteSlide().seconds(), 0.26);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(M::pullSpringBack().springParameters(), (Spring{0.32, 0.78}));
    EXPECT_EQ(M::nameDialogAppear().springParameters(), (Spring{0.42, 0.82}));
    EXPECT_EQ(M::toast(), Animation::easeInOut(0.16));
}
