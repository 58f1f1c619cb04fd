#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace Inkbay {

// A call that a Scheduler will make later. Copies share one state; cancelling any copy withdraws the
// call. A default-constructed value names no call.
class ScheduledCall {
public:
    ScheduledCall() = default;
    void cancel() const;
    bool isPending() const;

private:
    friend class Scheduler;
    struct State {
        bool pending = true;
        std::function<void()> withdraw;
    };
    explicit ScheduledCall(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// Where views and controllers get time from: every delay, debounce and "on the next turn" goes
// through this, so tests can drive virtual time with FakeScheduler instead of sleeping.
// All calls run on the thread that owns the scheduler (the main thread in the application).
class Scheduler {
public:
    using Action = std::function<void()>;
    virtual ~Scheduler() = default;

    // Runs `action` once, after `delay` has passed. Never runs it inside this call.
    virtual ScheduledCall after(std::chrono::milliseconds delay, Action action) = 0;
    ScheduledCall after(int milliseconds, Action action)
    {
        return after(std::chrono::milliseconds(milliseconds), std::move(action));
    }
    // Runs `action` on a later turn of the event loop, before any delay that is not yet due.
    virtual ScheduledCall nextTurn(Action action) = 0;
    // Monotonic seconds since an arbitrary start.
    virtual double uptime() const = 0;

    // Qt's timers and a monotonic clock. One shared instance serves the application.
    static std::shared_ptr<Scheduler> system();

protected:
    static ScheduledCall makeCall(std::function<void()> withdraw);
    // Marks the call as run; false when it was cancelled meanwhile (the action must then not run).
    static bool claim(const ScheduledCall &call);
};

// Virtual time for tests: nothing runs until the test advances the clock.
class FakeScheduler final : public Scheduler {
public:
    ScheduledCall after(std::chrono::milliseconds delay, Action action) override;
    using Scheduler::after;
    ScheduledCall nextTurn(Action action) override;
    double uptime() const override { return double(m_nowMs) / 1000.0; }

    // Moves the clock forward, running every call that falls due in time order (calls scheduled while
    // advancing run too when they fall due before the end). Next-turn calls run first.
    void advance(std::chrono::milliseconds step);
    void advance(int milliseconds) { advance(std::chrono::milliseconds(milliseconds)); }
    void advanceSeconds(double seconds) { advance(std::chrono::milliseconds(qint64Round(seconds * 1000.0))); }
    // Runs what is due now (next-turn calls and zero delays) without moving the clock.
    void runPending() { advance(std::chrono::milliseconds(0)); }
    // Number of calls still waiting.
    int pendingCount() const;
    // Milliseconds until the earliest waiting call, or -1 when nothing waits.
    long long msUntilNext() const;
    long long nowMs() const { return m_nowMs; }

private:
    static long long qint64Round(double v) { return v < 0 ? (long long)(v - 0.5) : (long long)(v + 0.5); }
    struct Entry {
        ScheduledCall call;
        Action action;
    };
    // Ordered by (due time, insertion sequence) so equal times run in the order they were asked for.
    std::map<std::pair<long long, long long>, Entry> m_queue;
    long long m_nowMs = 0;
    long long m_sequence = 0;
};

}  // namespace Inkbay
