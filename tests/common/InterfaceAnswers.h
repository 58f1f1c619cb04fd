#pragma once

#include "ThreadProcessorTime.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include <glib.h>

// How promptly the interface thread answers, measured on the thread itself so that other programs on
// the machine cannot change the figure that is bounded. The thread answers whenever it comes back to
// its event loop, on a timer every 50 ms, and wherever the test marks a moment; the time it sleeps in
// the loop waiting for something to do is not a gap. Between two answers:
// - its own work is the processor time the thread used (threadProcessorNs): a stretch of work
//   the window would feel, whatever else the machine runs. This is the figure a test bounds;
// - its waiting is what the stretch lasted beyond that work and beyond the time the thread stood in
//   the processor's queue (the kernel's scheduler statistics): a wait on a lock, the disk or another
//   program. A loaded machine makes such waits longer too (the other program is queued as well), so a
//   test bounds it only far above anything load explains, where only a wait for the other program's
//   whole transfer reaches;
// - what it wrote to files (the kernel's count of the thread's written bytes): a save on the interface
//   thread shows here whatever the disk's speed;
// - the wall time is printed, never bounded: a busy machine stretches it at will.
struct Answers {
    struct Gaps {
        qint64 longestWork = 0;     // ms of the thread's own processor time between two answers
        qint64 longestWaiting = 0;  // ms between two answers off the processor and out of its queue
        qint64 longestWall = 0;     // ms between two answers, as a clock on the wall shows them
        qint64 queuedWall = 0;      // of the longest wall gap: ms the thread stood in the processor's queue
        qint64 mostWritten = 0;     // bytes the thread wrote to files between two answers
        qint64 totalWork = 0;       // ms of the thread's own processor time while it was watched
    };

    QElapsedTimer clock;

    Answers()
    {
        clock.start();
        m_last = now();
        m_first = m_last;
        QObject::connect(&m_heartbeat, &QTimer::timeout, [this] { mark(); });
        m_heartbeat.start(50);
        if (auto *dispatcher = QAbstractEventDispatcher::instance()) {
            m_aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
                mark();
                m_idle = true;
            });
            m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { mark(); });
            // GLib's loop (Qt's usual one here) says when it goes to sleep but not when it wakes: a source
            // of our own is asked after every wait whether it is ready.
            if (dispatcher->inherits("QEventDispatcherGlib")) {
                static GSourceFuncs wakeFuncs = {
                    [](GSource *, gint *timeout) -> gboolean {
                        *timeout = -1;
                        return FALSE;
                    },
                    [](GSource *source) -> gboolean {
                        reinterpret_cast<WakeSource *>(source)->answers->mark();
                        return FALSE;
                    },
                    [](GSource *, GSourceFunc, gpointer) -> gboolean { return TRUE; }, nullptr, nullptr, nullptr};
                m_wake = g_source_new(&wakeFuncs, sizeof(WakeSource));
                reinterpret_cast<WakeSource *>(m_wake)->answers = this;
                g_source_set_priority(m_wake, G_PRIORITY_HIGH);
                g_source_attach(m_wake, g_main_context_default());
            }
        }
    }
    ~Answers() { stop(); }
    Answers(const Answers &) = delete;
    Answers &operator=(const Answers &) = delete;

    // The thread answers now.
    void mark()
    {
        if (m_stopped)
            return;
        const Moment moment = now();
        const qint64 wall = (moment.wallNs - m_last.wallNs) / 1000000;
        const qint64 work = (moment.workNs - m_last.workNs) / 1000000;
        const qint64 queued = (moment.queuedNs - m_last.queuedNs) / 1000000;
        m_gaps.longestWork = std::max(m_gaps.longestWork, work);
        m_gaps.mostWritten = std::max(m_gaps.mostWritten, moment.written - m_last.written);
        // Asleep in the loop, the thread was ready to answer: only its work counts then.
        if (!std::exchange(m_idle, false)) {
            m_gaps.longestWaiting = std::max(m_gaps.longestWaiting, wall - work - queued);
            if (wall > m_gaps.longestWall) {
                m_gaps.longestWall = wall;
                m_gaps.queuedWall = queued;
            }
        }
        m_last = moment;
    }

    // Stops watching and gives the figures, printing them under `what`.
    Gaps gaps(const char *what = "the interface thread")
    {
        mark();
        stop();
        m_gaps.totalWork = (m_last.workNs - m_first.workNs) / 1000000;
        std::printf("%s: longest own work between two answers %lld ms, longest wait off the processor %lld ms, most written %lld "
                    "bytes; longest gap on the wall %lld ms, %lld ms of it queued for a processor; %lld ms of work in all\n",
                    what, static_cast<long long>(m_gaps.longestWork), static_cast<long long>(m_gaps.longestWaiting),
                    static_cast<long long>(m_gaps.mostWritten), static_cast<long long>(m_gaps.longestWall),
                    static_cast<long long>(m_gaps.queuedWall), static_cast<long long>(m_gaps.totalWork));
        return m_gaps;
    }

private:
    struct WakeSource {
        GSource source;
        Answers *answers;
    };
    struct Moment {
        qint64 wallNs = 0;
        qint64 workNs = 0;
        qint64 queuedNs = 0;
        qint64 written = 0;
    };
    Moment now() const
    {
        Moment moment;
        moment.wallNs = clock.nsecsElapsed();
        moment.workNs = threadProcessorNs();
        moment.queuedNs = queuedNs();
        moment.written = writtenBytes();
        return moment;
    }
    // What `read` makes of one of the kernel's files about this thread; 0 when there is none.
    template <typename Read>
    static qint64 fromThreadFile(const char *path, Read read)
    {
        std::FILE *file = std::fopen(path, "r");
        if (!file)
            return 0;
        const qint64 value = read(file);
        std::fclose(file);
        return value;
    }
    // Bytes the thread has written through write() and its kin ("wchar" in its I/O statistics).
    static qint64 writtenBytes()
    {
        return fromThreadFile("/proc/thread-self/io", [](std::FILE *file) {
            unsigned long long value = 0;
            char name[32] = {};
            qint64 written = 0;
            while (std::fscanf(file, "%31[^:]: %llu ", name, &value) == 2)
                if (std::strcmp(name, "wchar") == 0)
                    written = qint64(value);
            return written;
        });
    }
    // Time the thread stood runnable in the processor's queue, from the kernel's scheduler statistics
    // ("time on the processor, time waiting for it, slices" in ns).
    static qint64 queuedNs()
    {
        return fromThreadFile("/proc/thread-self/schedstat", [](std::FILE *file) {
            unsigned long long running = 0;
            unsigned long long waiting = 0;
            return std::fscanf(file, "%llu %llu", &running, &waiting) == 2 ? qint64(waiting) : 0;
        });
    }
    void stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_heartbeat.stop();
        QObject::disconnect(m_aboutToBlock);
        QObject::disconnect(m_awake);
        if (m_wake) {
            g_source_destroy(m_wake);
            g_source_unref(m_wake);
            m_wake = nullptr;
        }
    }

    QTimer m_heartbeat;
    QMetaObject::Connection m_aboutToBlock;
    QMetaObject::Connection m_awake;
    GSource *m_wake = nullptr;
    Moment m_first;
    Moment m_last;
    Gaps m_gaps;
    bool m_idle = false;
    bool m_stopped = false;
};
