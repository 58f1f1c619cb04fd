#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Inkbay {

// One worker thread that runs submitted work one piece at a time, in the order submitted.
// Destroying the queue lets the running piece finish and drops whatever is still waiting.
class SerialQueue {
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // True on the queue's own thread, where waiting for the queue would wait for itself.
    bool isCurrent() const;

    void async(std::function<void()> work);
    // Runs the work on the queue and returns once it has run; on the queue's own thread it runs at once.
    void sync(const std::function<void()> &work);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_pending;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace Inkbay
