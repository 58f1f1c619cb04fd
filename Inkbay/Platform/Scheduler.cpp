/*
 * Runs actions later, either on Qt's event loop or on a virtual clock that moves only when told
 * to. Each scheduled action shares a small state with the handles given to callers, and whichever
 * comes first, cancel() or claim(), clears its pending flag; the other then does nothing. Both
 * schedulers must therefore call claim() just before running an action.
 */
#include "Inkbay/Platform/Scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace Inkbay {

void ScheduledCall::cancel() const
{
    if (!m_state || !m_state->pending)
        return;
    m_state->pending = false;
    // The function is moved out before it runs, because it may destroy the queue entry that holds
    // a copy of this call. A moved-from std::function has no specified value, so the member is
    // cleared explicitly.
    if (auto withdraw = std::move(m_state->withdraw)) {
        m_state->withdraw = nullptr;
        withdraw();
    }
}

bool ScheduledCall::isPending() const
{
    return m_state && m_state->pending;
}

ScheduledCall Scheduler::makeCall(std::function<void()> withdraw)
{
    auto state = std::make_shared<ScheduledCall::State>();
    state->withdraw = std::move(withdraw);
    return ScheduledCall(std::move(state));
}

bool Scheduler::claim(const ScheduledCall &call)
{
    if (!call.m_state || !call.m_state->pending)
        return false;
    // Cleared before the action runs, so inside the action the call no longer counts as pending
    // and cancelling it has no effect.
    call.m_state->pending = false;
    call.m_state->withdraw = nullptr;
    return true;
}

namespace {

class SystemScheduler final : public Scheduler {
public:
    SystemScheduler() { m_clock.start(); }

    ScheduledCall after(std::chrono::milliseconds delay, Action action) override
    {
        auto *timer = new QTimer();
        timer->setSingleShot(true);
        // A delay of 1999 ms still gets a precise timer; from 2000 ms a coarse one will do, which
        // Qt may fire a few percent off.
        timer->setTimerType(delay.count() < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
        // Becomes null once the timer is deleted, so the withdraw function never touches a dead
        // timer.
        QPointer<QTimer> guard(timer);
        auto call = makeCall([guard] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        });
        QObject::connect(timer, &QTimer::timeout, timer, [timer, call, action = std::move(action)] {
            // The timer is still emitting its signal here, so it must not be deleted directly.
            timer->deleteLater();
            if (claim(call))
                action();
        });
        timer->start(std::max<std::chrono::milliseconds>(delay, std::chrono::milliseconds(0)));
        return call;
    }

    ScheduledCall nextTurn(Action action) override
    {
        // There is nothing to withdraw: a queued call cannot be taken back, so a cancelled one
        // still arrives and claim() turns it away.
        auto call = makeCall({});
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [call, action = std::move(action)] {
                if (claim(call))
                    action();
            },
            Qt::QueuedConnection);
        return call;
    }

    double uptime() const override { return double(m_clock.nsecsElapsed()) / 1e9; }

private:
    QElapsedTimer m_clock;
};

}  // namespace

std::shared_ptr<Scheduler> Scheduler::system()
{
    static const std::shared_ptr<Scheduler> shared = std::make_shared<SystemScheduler>();
    return shared;
}

ScheduledCall FakeScheduler::after(std::chrono::milliseconds delay, Action action)
{
    // At time 100 a delay of 50 is due at 150; a negative delay counts as zero and is due at 100.
    const long long due = m_nowMs + std::max<long long>(0, delay.count());
    const auto key = std::make_pair(due, m_sequence++);
    auto call = makeCall([this, key] { m_queue.erase(key); });
    m_queue.emplace(key, Entry{call, std::move(action)});
    return call;
}

ScheduledCall FakeScheduler::nextTurn(Action action)
{
    // A next turn is due now, ahead of zero delays asked for later but after earlier ones.
    return after(std::chrono::milliseconds(0), std::move(action));
}

void FakeScheduler::advance(std::chrono::milliseconds step)
{
    const long long end = m_nowMs + std::max<long long>(0, step.count());
    while (!m_queue.empty() && m_queue.begin()->first.first <= end) {
        // The entry leaves the queue before its action runs, so the action may add or cancel other
        // calls freely. With calls due at 10 and 30, advance(20) from 0 runs the first with the
        // clock at 10, then stops at 20.
        auto node = m_queue.extract(m_queue.begin());
        m_nowMs = std::max(m_nowMs, node.key().first);
        if (claim(node.mapped().call))
            node.mapped().action();
    }
    m_nowMs = end;
}

int FakeScheduler::pendingCount() const
{
    // Cancelled calls erase their own entries, so the size needs no filtering.
    return int(m_queue.size());
}

long long FakeScheduler::msUntilNext() const
{
    return m_queue.empty() ? -1 : m_queue.begin()->first.first - m_nowMs;
}

}  // namespace Inkbay
