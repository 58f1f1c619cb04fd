#pragma once

#include <QtGlobal>

#include <algorithm>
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

// Runs work(begin, end) over [0, count) on a few threads when the count is large enough to gain from
// it, and returns when all parts are done. `work` must not throw; it runs on the calling thread too.
template <typename F>
void forRanges(qsizetype count, F &&work, qsizetype minimumPerThread = 512)
{
    const qsizetype parts = partsFor(count, minimumPerThread);
    if (parts <= 1) {
        work(qsizetype(0), count);
        return;
    }
    const qsizetype chunk = (count + parts - 1) / parts;
    std::vector<std::thread> helpers;
    qsizetype next = chunk;  // the calling thread takes the first chunk
    try {
        for (; next < count; next += chunk)
            helpers.emplace_back([&work, next, chunk, count] { work(next, std::min(count, next + chunk)); });
    } catch (const std::system_error &) {
        // No more threads to be had: the rest runs here.
    }
    work(qsizetype(0), std::min(count, chunk));
    if (next < count)
        work(next, count);
    for (std::thread &helper : helpers)
        helper.join();
}

}  // namespace Inkbay::Parallel
