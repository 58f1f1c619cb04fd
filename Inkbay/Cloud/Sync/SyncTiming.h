#pragma once

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace Inkbay {

// Where the waits of cloud sync get their time from. The application uses Qt's timers; tests drive a
// clock of their own so that the 2 s and 30 s waits pass at once.
class SyncTimerSource {
public:
    virtual ~SyncTimerSource() = default;
    // Calls `fire` once on the main thread after `delay`. The returned function withdraws the call;
    // after it has run, `fire` is never called.
    virtual std::function<void()> schedule(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};
std::shared_ptr<SyncTimerSource> systemSyncTimers();

// Thrown where sync work notices that its task was cancelled. Never shown to the user.
struct SyncCancelled : std::exception {
    const char *what() const noexcept override { return "cloud sync task cancelled"; }
};

// Cancellation of a task of the controller (QCoro tasks cannot be cancelled from outside). Copies
// share one state.
class SyncCancellation {
public:
    SyncCancellation();
    void cancel() const;
    bool isCancelled() const;
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw SyncCancelled();
    }
    // Runs `action` when cancelled (at once when already cancelled); the id withdraws it.
    int onCancel(std::function<void()> action) const;
    void removeAction(int id) const;

private:
    struct State {
        bool cancelled = false;
        int nextID = 0;
        std::map<int, std::function<void()>> actions;
    };
    std::shared_ptr<State> m_state;
};

// Waits `delay` on the given timers; true when the time passed, false when the wait was cancelled.
// The waiting task resumes on a later turn of the main event loop, never inside `cancel()`.
QCoro::Task<bool> sleepFor(std::shared_ptr<SyncTimerSource> timers, std::chrono::milliseconds delay,
                           SyncCancellation cancellation);

}  // namespace Inkbay
