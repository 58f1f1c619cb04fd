#include "Inkbay/Cloud/Sync/SyncTiming.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace Inkbay {
namespace {

class SystemTimers final : public SyncTimerSource {
public:
    std::function<void()> schedule(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        auto *timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
            timer->deleteLater();
            fire();
        });
        timer->start(delay);
        QPointer<QTimer> guard(timer);
        return [guard] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        };
    }
};

struct SleepState {
    bool done = false;
    bool cancelled = false;
    std::coroutine_handle<> waiting;
    std::function<void()> withdrawTimer;
    int cancelActionID = -1;
    SyncCancellation cancellation;
};

void finishSleep(const std::shared_ptr<SleepState> &state, bool cancelled)
{
    if (state->done)
        return;
    state->done = true;
    state->cancelled = cancelled;
    if (cancelled && state->withdrawTimer)
        state->withdrawTimer();
    if (!cancelled && state->cancelActionID >= 0)
        state->cancellation.removeAction(state->cancelActionID);
    if (auto handle = state->waiting) {
        state->waiting = {};
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
}

struct SleepAwaiter {
    std::shared_ptr<SleepState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiting = handle; }
    bool await_resume() const noexcept { return !state->cancelled; }
};

}  // namespace

std::shared_ptr<SyncTimerSource> systemSyncTimers()
{
    return std::make_shared<SystemTimers>();
}

SyncCancellation::SyncCancellation() : m_state(std::make_shared<State>()) {}

void SyncCancellation::cancel() const
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    auto actions = std::move(m_state->actions);
    m_state->actions.clear();
    for (auto &[id, action] : actions)
        action();
}

bool SyncCancellation::isCancelled() const
{
    return m_state->cancelled;
}

int SyncCancellation::onCancel(std::function<void()> action) const
{
    if (m_state->cancelled) {
        action();
        return -1;
    }
    const int id = m_state->nextID++;
    m_state->actions.emplace(id, std::move(action));
    return id;
}

void SyncCancellation::removeAction(int id) const
{
    m_state->actions.erase(id);
}

QCoro::Task<bool> sleepFor(std::shared_ptr<SyncTimerSource> timers, std::chrono::milliseconds delay,
                           SyncCancellation cancellation)
{
    auto state = std::make_shared<SleepState>();
    state->cancellation = cancellation;
    if (cancellation.isCancelled())
        co_return false;
    std::weak_ptr<SleepState> weak = state;
    state->withdrawTimer = timers->schedule(delay, [weak] {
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
