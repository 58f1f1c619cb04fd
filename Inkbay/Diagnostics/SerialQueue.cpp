/*
 * A worker loop waits on m_wake for an entry in m_pending or for m_stopping, both guarded by
 * m_mutex. Submitting work appends to that deque, and a synchronous caller then blocks on locals
 * of its own until its entry has run. A thread-local pointer set by the loop tells calls made from
 * the worker apart from the others.
 */
#include "Inkbay/Diagnostics/SerialQueue.h"

namespace Inkbay {

namespace {
thread_local const SerialQueue *t_currentQueue = nullptr;
}

SerialQueue::SerialQueue()
    : m_thread([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_pending.clear();
    }
    m_wake.notify_all();
    if (isCurrent())
        m_thread.detach();
    else
        m_thread.join();
}

bool SerialQueue::isCurrent() const
{
    return t_currentQueue == this;
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_pending.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()> &work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // The captures refer to the caller's locals, which outlive the entry because the caller
        // waits for done. Notifying under doneMutex keeps the caller from returning while
        // doneSignal is still in use.
        m_pending.push_back([&] {
            work();
            std::lock_guard doneLock(doneMutex);
            done = true;
            doneSignal.notify_one();
        });
    }
    m_wake.notify_one();
    std::unique_lock doneLock(doneMutex);
    doneSignal.wait(doneLock, [&] { return done; });
}

void SerialQueue::run()
{
    t_currentQueue = this;
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            if (m_stopping)
                return;
            work = std::move(m_pending.front());
            m_pending.pop_front();
        }
        // The mutex is free here, so the work may itself submit more.
        work();
    }
}

}  // namespace Inkbay
