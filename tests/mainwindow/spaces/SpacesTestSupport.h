#pragma once

#include "Inkbay/Design/InteractionHaptics.h"
#include "MainWindowTestSupport.h"

#include <memory>

namespace SpacesTest {

using namespace Inkbay;
using namespace Inkbay::MainWindow;

// Records the design system's haptics against a fake clock for the length of a test.
struct HapticsRecorder {
    std::shared_ptr<RecordingHapticSink> sink;
    explicit HapticsRecorder(FakeScheduler &scheduler)
    {
        // Not owned: the scheduler outlives the recorder.
        std::shared_ptr<Scheduler> clock(std::shared_ptr<Scheduler>{}, &scheduler);
        sink = std::make_shared<RecordingHapticSink>(clock);
        InteractionHaptics::setSink(sink);
        InteractionHaptics::setScheduler(clock);
        InteractionHaptics::resetClocks();
    }
    ~HapticsRecorder()
    {
        InteractionHaptics::setSink(nullptr);
        InteractionHaptics::setScheduler(nullptr);
        InteractionHaptics::resetClocks();
    }
    int count(HapticPattern pattern) const
    {
        int n = 0;
        for (const auto &pulse : sink->pulses)
            n += pulse.pattern == pattern;
        return n;
    }
};

}  // namespace SpacesTest
