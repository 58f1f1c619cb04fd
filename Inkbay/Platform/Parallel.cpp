#include "Inkbay/Platform/Parallel.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace Inkbay::Parallel::Helpers {

namespace {
class Pool {
public:
    void lend(qsizetype count, const Task &task)
    {
        std::unique_lock lock(m_mutex);
        for (qsizetype i = 0; i < count; ++i)
            m_waiting.push_back(task);
        const qsizetype most = std::min<qsizetype>(usableCores() - 1, 7);
        for (qsizetype wanted = count - m_idle; wanted > 0 && m_started < most; --wanted) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error &) {
                break;  // no more threads to be had: those there are take the work
            }
            ++m_started;
        }
        lock.unlock();
        if (count == 1)
            m_wake.notify_one();
        else
            m_wake.notify_all();
    }

    void withdraw(const Task &task)
    {
        const std::lock_guard lock(m_mutex);
        std::erase(m_waiting, task);
    }

    qsizetype started()
    {
        const std::lock_guard lock(m_mutex);
        return m_started;
    }

private:
    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return !m_waiting.empty(); });
            --m_idle;
            const Task task = std::move(m_waiting.front());
            m_waiting.pop_front();
            lock.unlock();
            (*task)();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_waiting;  // one entry for every helper a call asked for
    qsizetype m_started = 0;
    qsizetype m_idle = 0;
};

// Never destroyed: its helpers wait on it for as long as the process runs.
Pool &pool()
{
    static Pool *const shared = new Pool;
    return *shared;
}
}  // namespace

void lend(qsizetype count, const Task &task) { pool().lend(count, task); }

void withdraw(const Task &task) { pool().withdraw(task); }

qsizetype started() { return pool().started(); }

}  // namespace Inkbay::Parallel::Helpers
