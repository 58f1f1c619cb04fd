#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

// The moments the interface thread answered (a timer every 50 ms, and whatever the test adds), with
// the processor time the thread had used by then. A gap in which the thread worked less than its length
// waited for a processor the machine gave to others (an outside cause, printed); the thread's own work
// between two answers is what must stay short. A thread that waits (on another program, a lock) works
// little but answers late all the same: what a gap holds beyond the time the thread waited in the
// processor's queue (the kernel's scheduler statistics) is the thread's own, working or waiting.
struct Answers {
    struct Moment {
        qint64 wall = 0;    // ms
        qint64 worked = 0;  // thread processor ms
        qint64 queued = 0;  // ms the thread waited for a processor
    };
    QElapsedTimer clock;
    QList<Moment> moments;
    QTimer heartbeat;
    static qint64 threadMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
    Answers()
    {
        clock.start();
        mark();
        QObject::connect(&heartbeat, &QTimer::timeout, [this] { mark(); });
        heartbeat.start(50);
    }
    static qint64 threadQueuedMs()
    {
        std::FILE *file = std::fopen("/proc/thread-self/schedstat", "r");
        if (!file)
            return 0;
        unsigned long long running = 0;
        unsigned long long waiting = 0;
        const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
        std::fclose(file);
        return read == 2 ? qint64(waiting / 1000000) : 0;
    }
    void mark() { moments.append({clock.elapsed(), threadMs(), threadQueuedMs()}); }
    struct Gaps {
        qint64 longest = 0;      // between two answers
        qint64 longestWork = 0;  // of the thread's own work between two answers
        qint64 longestOwn = 0;   // between two answers, less the time the thread waited for a processor
    };
    Gaps gaps()
    {
        heartbeat.stop();
        Gaps result;
        for (qsizetype i = 1; i < moments.size(); ++i) {
            const qint64 gap = moments[i].wall - moments[i - 1].wall;
            const qint64 work = moments[i].worked - moments[i - 1].worked;
            result.longestWork = std::max(result.longestWork, work);
            result.longestOwn = std::max(result.longestOwn, gap - (moments[i].queued - moments[i - 1].queued));
            if (gap > 100 && gap - work > 50) {
                const qint64 queued = moments[i].queued - moments[i - 1].queued;
                std::printf("the interface thread did not work for %lld ms (a gap of %lld ms at %lld ms, %lld ms of its own work, %lld ms "
                            "waiting for a processor)\n",
                            static_cast<long long>(gap - work), static_cast<long long>(gap), static_cast<long long>(moments[i - 1].wall),
                            static_cast<long long>(work), static_cast<long long>(queued));
                continue;
            }
            result.longest = std::max(result.longest, gap);
        }
        return result;
    }
};
