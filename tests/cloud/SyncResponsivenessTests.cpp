// A first upload of a large library over the loopback backend, timed on the interface thread: the
// longest stretch of that thread's own work between two turns of its event loop stays short, and
// grows with the library no faster than the library does.
#include "SyncTestSupport.h"

#include <QTimer>

#include <algorithm>
#include <ctime>

using namespace SyncTesting;

namespace {

// The CPU time this thread has used: what other processes and threads do does not count, so a busy
// machine cannot stretch it.
qint64 threadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The longest stretch of the interface thread's own work between two turns of its event loop while
// `work` runs, and the whole pass's work on it.
struct ThreadCost {
    qint64 longestGap = 0;
    qint64 total = 0;
};

template <typename Work>
ThreadCost interfaceThreadCost(Work work)
{
    ThreadCost cost;
    qint64 last = threadCpuMicroseconds();
    const qint64 start = last;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = threadCpuMicroseconds();
        cost.longestGap = std::max(cost.longestGap, now - last);
        last = now;
    });
    ticks.start();
    work();
    const qint64 end = threadCpuMicroseconds();
    cost.longestGap = std::max(cost.longestGap, end - last);
    cost.total = end - start;
    return cost;
}

class CloudSyncResponsiveness : public CloudSyncTest {
protected:
    ThreadCost firstUpload(int notes, int round)
    {
        Side side;
        side.fixture.nextID = 100000 * round;
        email = newEmail(QStringLiteral("large%1").arg(round));
        QList<Note> list;
        list.reserve(notes);
        for (int i = 0; i < notes; ++i)
            list.append(side.fixture.note(QStringLiteral("note %1 with a few words of text").arg(i), 10));
        open(side, side.fixture.library({side.fixture.space("Home", list)}));
        signIn(side);
        const ThreadCost cost = interfaceThreadCost([&] { await(side.controller->enableSync()); });
        EXPECT_TRUE(side.controller->syncEnabled());
        EXPECT_FALSE(side.syncLine().has_value()) << side.syncLine()->toStdString();
        EXPECT_EQ(side.controller->checkpoint()->records.size(), notes + 1);  // and the space
        return cost;
    }
};

TEST_F(CloudSyncResponsiveness, AFirstUploadOfALargeLibraryNeverHoldsTheInterfaceThreadLong)
{
    // The smaller upload runs before and after the larger one, so that a machine whose load changes
    // meanwhile weighs on both sides of the comparison.
    const ThreadCost before = firstUpload(10000, 1);
    const ThreadCost large = firstUpload(30000, 2);
    const ThreadCost after = firstUpload(10000, 3);
    const ThreadCost small{std::max(before.longestGap, after.longestGap), std::max(before.total, after.total)};
    std::printf("interface thread, 10,000 notes: longest %lld us of %lld us, then %lld us of %lld us; 30,000 notes: longest %lld us of "
                "%lld us\n",
                static_cast<long long>(before.longestGap), static_cast<long long>(before.total), static_cast<long long>(after.longestGap),
                static_cast<long long>(after.total), static_cast<long long>(large.longestGap), static_cast<long long>(large.total));
    EXPECT_LE(small.longestGap, 100000);
    EXPECT_LE(large.longestGap, 100000);
    // Three times the notes cost the thread about three times the work; a cost that grows with the
    // square of the notes (each write compared with every write before it) costs nine times. The bound
    // lies between: a loaded machine makes the same work cost a thread more processor time when it
    // shares the caches with more (the bench prints the ratio).
    EXPECT_LE(large.total, 6 * small.total);
}

}  // namespace
