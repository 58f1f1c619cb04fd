/*
 * Suspends a coroutine until a timer fires or a cancellation arrives, whichever comes first. Both
 * callbacks end in finishSleep, which records the outcome in the shared SleepState and queues the
 * resumption; SleepAwaiter turns that outcome into the result.
 */
#include "Inkbay/Cloud/Sync/SyncTiming.h"

#include <QCoreApplication>
#include <QObject>

namespace Inkbay {
namespace {

struct SleepState {
    bool done = false;
    bool cancelled = false;
    std::coroutine_handle<> waiting;
    ScheduledCall timer;
    int cancelActionID = -1;
    SyncCancellation cancellation;
};

void finishSleep(const std::shared_ptr<SleepState> &state, bool cancelled)
{
    // The first caller decides the outcome; a second call must not resume the handle again.
    if (state->done)
        return;
    state->done = true;
    state->cancelled = cancelled;
    if (cancelled)
        state->timer.cancel();
    // The id is still -1 if the timer ends the wait before onCancel has returned.
    if (!cancelled && state->cancelActionID >= 0)
        state->cancellation.removeAction(state->cancelActionID);
    if (auto handle = state->waiting) {
        state->waiting = {};
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
}

struct SleepAwaiter {
    std::shared_ptr<SleepState> state;
    // A wait that finished before co_await must not suspend: finishSleep found no handle then, so
    // nothing would resume it.
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiting = handle; }
    bool await_resume() const noexcept { return !state->cancelled; }
};

}  // namespace

QCoro::Task<bool> sleepFor(std::shared_ptr<Scheduler> timers, std::chrono::milliseconds delay,
                           SyncCancellation cancellation)
{
    auto state = std::make_shared<SleepState>();
    state->cancellation = cancellation;
    if (cancellation.isCancelled())
        co_return false;
    // The callbacks hold the state weakly, so they do nothing once it is gone.
    std::weak_ptr<SleepState> weak = state;
    state->timer = timers->after(delay, [weak] {
        if (auto s = weak.lock())
            finishSleep(s, false);
    });
    state->cancelActionID = cancellation.onCancel([weak] {
        if (auto s = weak.lock())
            finishSleep(s, true);
    });
    const bool elapsed = co_await SleepAwaiter{state};
    co_return elapsed;
}

}  // namespace Inkbay
