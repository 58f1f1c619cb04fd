#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace Inkbay::Parallel {

// The cores this process may run on: a process pinned to fewer cores than the machine has gains
// nothing from more threads than that, only their start-up and switching.
inline qsizetype usableCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(1, CPU_COUNT(&allowed));
    return qsizetype(std::max(1u, std::thread::hardware_concurrency()));
}

// How many parts forRanges splits `count` items into (1: all of it on the calling thread).
inline qsizetype partsFor(qsizetype count, qsizetype minimumPerThread = 512)
{
    if (count < 2 * minimumPerThread)
        return 1;
    return std::max<qsizetype>(1, std::min<qsizetype>({usableCores(), 8, count / minimumPerThread}));
}

// Threads kept for forRanges between calls, parked while there is nothing to do: starting a thread
// for every call cost more than a tenth of a millisecond each, several times per keystroke of a search.
namespace Helpers {
using Task = std::shared_ptr<const std::function<void()>>;
// Has up to `count` helpers run `task` once each, starting helpers the first time they are wanted
// (never more than the cores but one); returns at once.
void lend(qsizetype count, const Task &task);
// Takes back the requests for `task` that no helper has picked up yet.
void withdraw(const Task &task);
// The helpers started so far.
qsizetype started();
}  // namespace Helpers

// Runs work(begin, end) over [0, count) on a few threads when the count is large enough to gain from
// it, and returns when all of it is done. It runs on the calling thread too. An exception from `work`,
// on whichever thread, is passed on to the caller as it would be were all of it run there: no piece
// starts after it, and the call returns once the pieces under way are done.
//
// The range is cut into many small pieces that every thread, the calling one from the start, takes in
// turn until none is left. When the machine's other cores are busy, a helper may wait a whole time
// slice before it runs: it then holds back no part of the work, which the threads that do run share,
// and the call returns as soon as the last piece is done, without waiting for a helper that found
// nothing left to take.
template <typename F>
void forRanges(qsizetype count, F &&work, qsizetype minimumPerThread = 512)
{
    const qsizetype parts = partsFor(count, minimumPerThread);
    if (parts <= 1) {
        work(qsizetype(0), count);
        return;
    }
    const qsizetype piece = std::max<qsizetype>(1, count / (parts * 8));
    const qsizetype pieces = (count + piece - 1) / piece;
    struct Progress {
        std::atomic<qsizetype> next{0};
        std::atomic<qsizetype> done{0};
        std::atomic<bool> failed{false};
        std::exception_ptr failure;  // the first, set before its piece counts as done
    };
    // Shared with the helpers, which may pick the task up after this call returned and find nothing left.
    const auto progress = std::make_shared<Progress>();
    using Work = std::remove_reference_t<F>;
    Work *const job = &work;
    // `job` is called only for a piece taken before the last one was done, so never after the call returns.
    // A failed piece counts as done, and so do the pieces taken after it, which are not run.
    const auto takePieces = [progress, job, piece, pieces, count]() noexcept {
        for (;;) {
            const qsizetype taken = progress->next.fetch_add(1, std::memory_order_relaxed);
            if (taken >= pieces)
                return;
            if (!progress->failed.load(std::memory_order_relaxed)) {
                try {
                    (*job)(taken * piece, std::min(count, (taken + 1) * piece));
                } catch (...) {
                    if (!progress->failed.exchange(true, std::memory_order_relaxed))
                        progress->failure = std::current_exception();
                }
            }
            if (progress->done.fetch_add(1, std::memory_order_acq_rel) + 1 == pieces)
                progress->done.notify_all();
        }
    };
    const auto task = std::make_shared<const std::function<void()>>(takePieces);
    Helpers::lend(parts - 1, task);
    takePieces();
    for (qsizetype done = progress->done.load(std::memory_order_acquire); done < pieces; done = progress->done.load(std::memory_order_acquire))
        progress->done.wait(done, std::memory_order_acquire);
    Helpers::withdraw(task);
    if (progress->failure)
        std::rethrow_exception(progress->failure);
}

}  // namespace Inkbay::Parallel
