#pragma once

#include <QtGlobal>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace Inkbay::Parallel {

// Runs work(begin, end) over [0, count) on a few threads when the count is large enough to gain from
// it, and returns when all parts are done. `work` must not throw; it runs on the calling thread too.
template <typename F>
void forRanges(qsizetype count, F &&work, qsizetype minimumPerThread = 512)
{
    const qsizetype cores = qsizetype(std::max(1u, std::thread::hardware_concurrency()));
    const qsizetype parts = std::min<qsizetype>({cores, 8, count / std::max<qsizetype>(1, minimumPerThread)});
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
