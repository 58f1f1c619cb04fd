#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

// The moments the interface thread answered (a timer every 50 ms, and whatever the test adds), with
// the processor time the thread had used by then. A gap in which the thread worked less than its length
// waited for a processor the machine gave to others (an outside cause, printed); the thread's own work
// between two answers is what must stay short.
struct Answers {
    QElapsedTimer clock;
    QList<std::pair<qint64, qint64>> moments;  // wall ms, thread processor ms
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
    void mark() { moments.append({clock.elapsed(), threadMs()}); }
    struct Gaps {
        qint64 longest = 0;      // between two answers
        qint64 longestWork = 0;  // of the thread's own work between two answers
    };
    Gaps gaps()
    {
        heartbeat.stop();
        Gaps result;
        for (qsizetype i = 1; i < moments.size(); ++i) {
            const qint64 gap = moments[i].first - moments[i - 1].first;
            const qint64 work = moments[i].second - moments[i - 1].second;
            result.longestWork = std::max(result.longestWork, work);
            if (gap > 100 && gap - work > 50) {
                std::printf("the interface thread waited %lld ms for a processor (a gap of %lld ms at %lld ms, %lld ms of its own work)\n",
                            static_cast<long long>(gap - work), static_cast<long long>(gap), static_cast<long long>(moments[i - 1].first),
                            static_cast<long long>(work));
                continue;
            }
            result.longest = std::max(result.longest, gap);
        }
        return result;
    }
};
