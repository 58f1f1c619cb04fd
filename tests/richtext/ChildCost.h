#pragma once

// What a piece of work costs, measured in a child process of its own so that its peak memory is its
// own: CPU time (user and system) and how far the resident size rose above where it stood when the
// work began.

#include "tests/common/ProcessMemory.h"
#include "Inkbay/RichText/RichTextError.h"


#include <cstring>
#include <functional>
#include <malloc.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ChildCost {

struct Cost {
    bool finished = false;  // the child came back (no crash, no abort)
    int outcome = 0;        // 0 done, a RichTextErrorCode, or -1 for any other exception
    double seconds = 0;     // CPU time, user and system
    long megabytes = 0;     // growth of the peak resident size
    long kilobytes = 0;     // the same, finer
};

inline double cpuSeconds(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

using ProcessMemory::resetPeak;
using ProcessMemory::statusKilobytes;

// `prepare` runs in the child before anything is measured. A child that works for more than
// `cpuLimitSeconds` of processor time (when given) is stopped and does not finish: work that would
// take minutes fails in seconds.
inline Cost measure(const std::function<void()> &work, const std::function<void()> &prepare = {}, int cpuLimitSeconds = 0)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        rusage before{}, after{};
        // Memory the parent freed but kept would let the work grow unseen.
        malloc_trim(0);
        if (prepare)
            prepare();
        if (cpuLimitSeconds > 0) {
            rusage sofar{};
            getrusage(RUSAGE_SELF, &sofar);
            const rlim_t limit = rlim_t(cpuSeconds(sofar)) + rlim_t(cpuLimitSeconds) + 1;
            const rlimit cpu{limit, limit};
            setrlimit(RLIMIT_CPU, &cpu);
            const rlimit noCore{0, 0};  // a stopped child leaves no core file behind
            setrlimit(RLIMIT_CORE, &noCore);
        }
        const bool peakReset = resetPeak();
        const long residentBefore = statusKilobytes("VmRSS");
        getrusage(RUSAGE_SELF, &before);
        Cost cost;
        try {
            work();
        } catch (const Inkbay::RichText::RichTextError &error) {
            cost.outcome = int(error.errorCode());
        } catch (...) {
            cost.outcome = -1;
        }
        getrusage(RUSAGE_SELF, &after);
        cost.finished = true;
        cost.seconds = cpuSeconds(after) - cpuSeconds(before);
        cost.kilobytes = peakReset && residentBefore >= 0 ? statusKilobytes("VmHWM") - residentBefore : after.ru_maxrss - before.ru_maxrss;
        cost.megabytes = cost.kilobytes / 1024;
        [[maybe_unused]] const auto written = write(fds[1], &cost, sizeof cost);
        _exit(0);
    }
    close(fds[1]);
    Cost cost;
    if (read(fds[0], &cost, sizeof cost) != ssize_t(sizeof cost))
        cost = Cost{};
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return cost;
}

// The CPU time of the work itself, on memory the process already holds: the child first touches as
// much as `measured` (the same work measured by `measure`) took at its peak, and a margin, and keeps
// it in the allocator for the work to use. What a machine charges for handing a process fresh pages
// (clearing them, page tables, a hypervisor's share) differs between machines and with what else they
// run, and it would dwarf the work in a case that may hold ten times the memory of the case it is
// compared with; how much memory the work may take is bounded by `measure`'s peak.
inline Cost measureWork(const std::function<void()> &work, const Cost &measured, int cpuLimitSeconds = 0)
{
    const qsizetype heapBytes = qsizetype(measured.kilobytes) * 1024 * 3 / 2 + (16 << 20);
    return measure(work, [heapBytes] {
        // Everything from the allocator's heap, which keeps what is freed (large blocks would
        // otherwise be mapped afresh each time, growing ones a page at a time).
        constexpr size_t Block = 1 << 20;
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, int(std::min<qsizetype>(heapBytes * 2, 1 << 30)));
        std::vector<void *> blocks;
        for (qsizetype held = 0; held < heapBytes; held += Block) {
            blocks.push_back(malloc(Block));
            if (blocks.back())
                std::memset(blocks.back(), 1, Block);
        }
        for (void *block : blocks)
            free(block);
    }, cpuLimitSeconds);
}

// Thrown by work in the child for a result that is not what was expected (outcome -1).
inline void require(bool condition)
{
    if (!condition)
        throw std::runtime_error("unexpected result");
}

}  // namespace ChildCost
