/*
 * Checks when haptic pulses are played, using a fake clock and a sink that records them instead of
 * playing them. InteractionHaptics keeps its scheduler, sink and throttle clocks in static state,
 * so the fixture installs them before each test and takes them out afterwards. Time stands still
 * until a test advances the scheduler, which makes limits of a single millisecond testable.
 */
#include "Inkbay/Design/InteractionHaptics.h"

#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

class Haptics : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<FakeScheduler>();
        // The sink shares the scheduler, so the uptime it records for a pulse comes from the same
        // clock that the tests advance.
        sink = std::make_shared<RecordingHapticSink>(scheduler);
        InteractionHaptics::setScheduler(scheduler);
        InteractionHaptics::setSink(sink);
        InteractionHaptics::resetClocks();
        scheduler->advance(5000);  // some uptime, as after a launch
    }
    void TearDown() override
    {
        // Static state outlives the fixture; without this the next test would start with this
        // one's sink and throttle times.
        InteractionHaptics::setSink(nullptr);
        InteractionHaptics::setScheduler(nullptr);
        InteractionHaptics::resetClocks();
    }
    std::shared_ptr<FakeScheduler> scheduler;
    std::shared_ptr<RecordingHapticSink> sink;
};

struct TickCase {
    const char *name;
    void (*tick)();
    // Time between the two ticks; the first one is expected to play, so expectedPulses is 1 when
    // the second is dropped and 2 when it plays.
    int gapMs;
    int expectedPulses;
};

class HapticThrottle : public Haptics, public ::testing::WithParamInterface<TickCase> {};

TEST_P(HapticThrottle, PlaysOncePerInterval)
{
    GetParam().tick();
    scheduler->advance(GetParam().gapMs);
    GetParam().tick();
    EXPECT_EQ(sink->pulses.size(), GetParam().expectedPulses);
    for (const auto &pulse : sink->pulses)
        EXPECT_EQ(pulse.pattern, HapticPattern::generic);
}

// The limits differ in kind: an alignment tick exactly 90 ms after the last is still dropped and
// one at 91 ms plays, while a pull tick is dropped at 80 ms and plays at 100.
INSTANTIATE_TEST_SUITE_P(
    Ticks, HapticThrottle,
    ::testing::Values(TickCase{"pull 0.05", &InteractionHaptics::pullTick, 50, 1},
                      TickCase{"pull 0.08", &InteractionHaptics::pullTick, 80, 1},
                      TickCase{"pull 0.1", &InteractionHaptics::pullTick, 100, 2},
                      TickCase{"alignment 0.05", &InteractionHaptics::alignmentTick, 50, 1},
                      TickCase{"alignment exactly 0.09", &InteractionHaptics::alignmentTick, 90, 1},
                      TickCase{"alignment 0.091", &InteractionHaptics::alignmentTick, 91, 2},
                      TickCase{"reorder 0.1", &InteractionHaptics::reorderTick, 100, 2}),
    [](const auto &info) {
        // Test names may hold letters, digits and underscores, so "pull 0.05" becomes "pull_0_05".
        std::string n = info.param.name;
        for (char &ch : n)
            if (!isalnum(ch))
                ch = '_';
        return n;
    });

TEST_F(Haptics, TheTwoTicksKeepSeparateClocksAndTheFirstAlwaysPlays)
{
    InteractionHaptics::resetClocks();
    auto fresh = std::make_shared<FakeScheduler>();  // uptime 0: the first tick still plays
    InteractionHaptics::setScheduler(fresh);
    InteractionHaptics::pullTick();
    InteractionHaptics::alignmentTick();
    EXPECT_EQ(sink->pulses.size(), 2);
    // No time has passed since the first pull tick, so this one is dropped.
    InteractionHaptics::pullTick();
    EXPECT_EQ(sink->pulses.size(), 2);
}

TEST_F(Haptics, CreatedPlaysALevelChangeThenAGenericPulse40MsLater)
{
    InteractionHaptics::created();
    // Two calls at the same moment both count: this effect is not throttled, and each call brings
    // its own delayed pulse.
    InteractionHaptics::created();
    ASSERT_EQ(sink->pulses.size(), 2);
    EXPECT_EQ(sink->pulses[0].pattern, HapticPattern::levelChange);
    scheduler->advance(39);
    EXPECT_EQ(sink->pulses.size(), 2);
    scheduler->advance(1);
    ASSERT_EQ(sink->pulses.size(), 4);
    EXPECT_EQ(sink->pulses[2].pattern, HapticPattern::generic);
    // Uptime is in seconds while advance takes milliseconds. Pulses 1 and 3 are the two halves of
    // the second call.
    EXPECT_NEAR(sink->pulses[3].uptime - sink->pulses[1].uptime, 0.04, 1e-9);
}

}  // namespace
