#pragma once

#include "Inkbay/Platform/Scheduler.h"

#include <QList>
#include <memory>

class QWindow;

namespace Inkbay {

enum class HapticPattern { generic, alignment, levelChange };

// Where pulses go. Linux desktops have no trackpad haptics, so the application's sink does nothing;
// the recording sink keeps what was played for tests.
class HapticSink {
public:
    virtual ~HapticSink() = default;
    virtual void perform(HapticPattern pattern) = 0;
};

class RecordingHapticSink final : public HapticSink {
public:
    struct Pulse {
        double uptime;
        HapticPattern pattern;
    };
    explicit RecordingHapticSink(std::shared_ptr<Scheduler> scheduler) : m_scheduler(std::move(scheduler)) {}
    void perform(HapticPattern pattern) override { pulses.append({m_scheduler ? m_scheduler->uptime() : 0.0, pattern}); }
    QList<Pulse> pulses;

private:
    std::shared_ptr<Scheduler> m_scheduler;
};

// Haptic feedback of the main window's gestures, with its timing rules. Main thread only.
namespace InteractionHaptics {
// A generic pulse now (rows and buttons that react to a click).
void generic();
// An alignment pulse now (a drag picked an item up).
void alignment();
// A level-change pulse now and a generic pulse 0.04 s later.
void created();
// Starts the system's move of `window` (the header was pressed) and plays at most one alignment pulse,
// when the window first moves.
void dragWindow(QWindow *window);
// A generic pulse, at most one per 0.08 s.
void pullTick();
// A generic pulse, at most one per 0.09 s; its clock is separate from the pull tick's.
void alignmentTick();
// The reorder gestures tick with the alignment tick.
inline void reorderTick() { alignmentTick(); }

// Test seams: the sink (a no-op by default), the time source (Scheduler::system() by default), and a
// reset of the two tick clocks.
void setSink(std::shared_ptr<HapticSink> sink);
void setScheduler(std::shared_ptr<Scheduler> scheduler);
void resetClocks();
}  // namespace InteractionHaptics

}  // namespace Inkbay
