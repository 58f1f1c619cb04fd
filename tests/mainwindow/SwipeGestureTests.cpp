// Swipes and pulls from scroll events, on virtual time: what each sequence of events steps, reports
// and takes away from the scrolling areas.
#include "Inkbay/MainWindow/Core/SwipeGesture.h"
#include "TableRows.h"

#include <QStringList>
#include <memory>
#include <gtest/gtest.h>

namespace {

using namespace Inkbay;
using namespace Inkbay::MainWindow;
using Phase = ScrollInput::Phase;

// Records in order what the gesture reports, on virtual time. The scheduler and the list are
// declared before the gesture because it is built with the one and its callbacks write to the
// other. Both callbacks capture this, so a Recorder has to stay where it was built.
struct Recorder {
    FakeScheduler scheduler;
    QStringList heard;
    bool acceptPullAt150 = true;
    SwipeGesture gesture{scheduler, [this](int step) { heard.append(QStringLiteral("step %1").arg(step)); },
                         [this](double distance, bool ended) {
                             // The distance is written in the short number form, so 96.0 reads
                             // "pull 96". The returned value is the note list's answer: a pull is
                             // accepted from a reported 150 on, but not by the report that ends
                             // it.
                             heard.append(QStringLiteral("pull %1%2").arg(distance).arg(ended ? QStringLiteral(" ended") : QString()));
                             return acceptPullAt150 && !ended && distance >= 150;
                         }};
};

// Positive dx is a scroll to the left, which steps back. The last field says the list stands at
// its top, which makes no difference to a purely sideways scroll.
ScrollInput horizontal(double dx, Phase phase = Phase::changed)
{
    return ScrollInput{dx, 0, phase, false, false, true};
}

// Positive dy pulls the list down. Whether that counts as a pull depends on atTop, since below the
// top the same scroll belongs to the list.
ScrollInput down(double dy, Phase phase = Phase::changed, bool atTop = true)
{
    return ScrollInput{0, dy, phase, false, false, atTop};
}

TEST(SwipeGesture, SequencesOfScrollEvents)
{
    // Sideways movement adds up until it passes 24: 10 + 10 is 20 and waits, the next 10 makes 30
    // and steps. Pull reports leave out the first 14 points, so 10 + 100 gives 96 and another 60
    // gives 156, which is accepted and silences the rest. An end without acceptance reports the
    // whole distance instead: 10 + 50 gives 60. The taken list holds one answer per event, true
    // where the scrolling area must not have it.
    const struct {
        const char *name;
        bool pullEnabled;
        QList<ScrollInput> events;
        QStringList heard;
        QList<bool> taken;
    } cases[] = {
        {"a short scroll left steps back once", false,
         {horizontal(10, Phase::began), horizontal(10), horizontal(10), horizontal(10), horizontal(0, Phase::ended)},
         {QStringLiteral("step -1")}, {true, true, true, true, false}},
        {"a scroll right steps forward", false, {horizontal(-30, Phase::began)}, {QStringLiteral("step 1")}, {true}},
        {"under the threshold nothing steps", false, {horizontal(12, Phase::began), horizontal(12, Phase::ended)}, {}, {true, true}},
        {"vertical scrolling is the list's own", false, {down(40, Phase::began), down(-40)}, {}, {false, false}},
        {"momentum never steps", false, {ScrollInput{-80, 0, Phase::none, true, false, true}}, {}, {false}},
        {"a pull reports past its first 14 points and is accepted once", true,
         {down(10, Phase::began), down(100), down(60), down(40), down(0, Phase::ended)},
         {QStringLiteral("pull 96"), QStringLiteral("pull 156")}, {false, true, true, true, true}},
        {"a pull let go early springs back with its whole distance", true,
         {down(10, Phase::began), down(50), down(0, Phase::ended)},
         {QStringLiteral("pull 46"), QStringLiteral("pull 60 ended")}, {false, true, true}},
        {"a pull below the top of the list is the list's own", true, {down(30, Phase::began, false), down(30, Phase::changed, false)}, {},
         {false, false}},
        {"pulls are not reported while disabled", false, {down(30, Phase::began), down(200)}, {}, {false, false}},
        {"25 to the left in small scrolls steps once, and the rest of the gesture is only taken", false,
         {horizontal(10, Phase::began), horizontal(10), horizontal(5), horizontal(10), horizontal(30), horizontal(0, Phase::ended)},
         {QStringLiteral("step -1")}, {true, true, true, true, true, false}},
        {"exactly 24 is not enough", false, {horizontal(-12, Phase::began), horizontal(-12)}, {}, {true, true}},
        {"a new gesture steps again at once", false,
         {horizontal(25, Phase::began), horizontal(1, Phase::ended), horizontal(25, Phase::began)},
         {QStringLiteral("step -1"), QStringLiteral("step -1")}, {true, true, true}},
        {"as much sideways as down is no swipe", false,
         {ScrollInput{30, 30, Phase::began, false, false, false}, ScrollInput{-30, 30, Phase::changed, false, false, false}}, {},
         {false, false}},
        {"a hundredth of a point sideways passes through", false, {horizontal(0.01)}, {}, {false}},
        {"a pull under way swallows sideways scrolling", true,
         {down(30, Phase::began), horizontal(-60), down(0, Phase::ended)},
         {QStringLiteral("pull 16"), QStringLiteral("pull 30 ended")}, {true, true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder per row keeps a step or pull of one row from reaching into the next.
        Recorder r;
        r.gesture.setPullEnabled(c.pullEnabled);
        QList<bool> taken;
        for (const ScrollInput &event : c.events)
            taken.append(r.gesture.scroll(event));
        // A step is not delivered inside scroll() but waits on the scheduler, so without this the
        // heard list would lack the steps.
        r.scheduler.runPending();
        EXPECT_EQ(r.heard, c.heard);
        EXPECT_EQ(taken, c.taken);
    }
}

TEST(SwipeGesture, OneStepPerGestureAndAnotherAfterAPause)
{
    Recorder r;
    r.gesture.scroll(horizontal(-30, Phase::began));
    r.gesture.scroll(horizontal(-30));
    r.gesture.scroll(horizontal(-30));
    r.scheduler.runPending();
    EXPECT_EQ(r.heard, QStringList{QStringLiteral("step 1")});
    // One millisecond short of the wait, so the scroll that follows still belongs to the gesture
    // that stepped.
    r.scheduler.advance(SwipeGesture::resetAfterStepMs - 1);
    r.gesture.scroll(horizontal(-30));
    r.scheduler.runPending();
    EXPECT_EQ(r.heard.size(), 1) << "still the same gesture";
    // This completes the wait counted from the step. The scroll a millisecond ago did not start it
    // over, or the next one would not step.
    r.scheduler.advance(1);
    r.gesture.scroll(horizontal(-30));
    r.scheduler.runPending();
    EXPECT_EQ(r.heard, (QStringList{QStringLiteral("step 1"), QStringLiteral("step 1")})) << "0.28 s later it may step again";
}

// With no phases there is no end event, so the pause has to end the pull. Two notches of 40 report
// 40 - 14 = 26 and 80 - 14 = 66, and the end gives the full 80.
TEST(SwipeGesture, AWheelWithoutPhasesEndsItsPullWhenItPauses)
{
    Recorder r;
    r.acceptPullAt150 = false;
    r.gesture.setPullEnabled(true);
    r.gesture.scroll(down(40, Phase::none));
    r.gesture.scroll(down(40, Phase::none));
    EXPECT_DOUBLE_EQ(r.gesture.pullDistance(), 80);
    r.scheduler.advance(SwipeGesture::wheelPauseMs);
    EXPECT_EQ(r.heard, (QStringList{QStringLiteral("pull 26"), QStringLiteral("pull 66"), QStringLiteral("pull 80 ended")}));
    EXPECT_DOUBLE_EQ(r.gesture.pullDistance(), 0);
}

// Separate notches of a mouse wheel (40 points each, no phases) as a hand turns it: they add up to one
// pull while they come within a human pause, and the note is made at the same distance as by a burst.
TEST(SwipeGesture, WheelNotchesAddUpWhileTheyComeWithinAPause)
{
    // The fourth notch reports 160 - 14 = 146, just too little, and the fifth 200 - 14 = 186,
    // which is accepted, so the sixth adds no report. At 700 ms the pull ends between notches, and
    // each starts again from 40.
    const struct {
        const char *name;
        int notches;
        int gapMs;
        QString lastReport;
    } cases[] = {
        {"a fast burst", 6, 10, QStringLiteral("pull 186")},
        {"a notch every 0.4 s", 6, 400, QStringLiteral("pull 186")},
        {"a notch every 0.55 s", 6, 550, QStringLiteral("pull 186")},
        {"three notches, then the hand lifts", 3, 400, QStringLiteral("pull 120 ended")},
        {"a notch every 0.7 s: each one alone", 6, 700, QStringLiteral("pull 40 ended")},
    };
    forEachRow(cases, [&](const auto &c) {
        Recorder r;
        r.gesture.setPullEnabled(true);
        for (int i = 0; i < c.notches; ++i) {
            r.gesture.scroll(down(40, Phase::none));
            r.scheduler.advance(c.gapMs);
        }
        // A full pause after the last notch ends a pull still open in the rows with shorter gaps.
        r.scheduler.advance(SwipeGesture::wheelPauseMs);
        ASSERT_FALSE(r.heard.isEmpty()) << c.name;
        EXPECT_EQ(r.heard.last(), c.lastReport) << c.name << ": " << r.heard.join(QStringLiteral(", ")).toStdString();
        EXPECT_DOUBLE_EQ(r.gesture.pullDistance(), 0) << c.name << ": a pause ends the pull";
    });
}

// A swipe comes as a direction, not a distance: 1 steps -1 and -1 steps 1. One that comes too soon
// is taken without stepping, while a diagonal one is not taken at all.
TEST(SwipeGesture, TouchpadSwipesStepAgainstTheirDirection)
{
    Recorder r;
    QList<bool> taken;
    taken.append(r.gesture.swipe(1, 0));
    r.scheduler.runPending();
    taken.append(r.gesture.swipe(-1, 0));  // within 0.28 s of the last step: still one gesture
    r.scheduler.advance(SwipeGesture::resetAfterStepMs);
    taken.append(r.gesture.swipe(-1, 0));
    r.scheduler.runPending();
    taken.append(r.gesture.swipe(1, 1));
    r.scheduler.runPending();
    EXPECT_EQ(r.heard, (QStringList{QStringLiteral("step -1"), QStringLiteral("step 1")}));
    EXPECT_EQ(taken, (QList<bool>{true, true, true, false}));
}

TEST(SwipeGesture, AStepStillPendingWhenTheGestureGoesIsDropped)
{
    // The scheduler and the list outlive the gesture here, so a step that still ran after the
    // reset would be recorded and fail the test.
    FakeScheduler scheduler;
    QStringList heard;
    auto gesture = std::make_unique<SwipeGesture>(scheduler, [&heard](int step) { heard.append(QString::number(step)); },
                                                  SwipeGesture::Pull());
    // 30 is past the threshold of 24, so a step is now waiting on the scheduler.
    gesture->scroll(horizontal(-30, Phase::began));
    gesture.reset();  // the window went away before the step's turn came
    scheduler.runPending();
    EXPECT_TRUE(heard.isEmpty());
}

}  // namespace
