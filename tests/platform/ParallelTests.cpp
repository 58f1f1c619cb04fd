#include "Inkbay/Platform/Parallel.h"

#include <gtest/gtest.h>

#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Inkbay;

namespace {
constexpr qsizetype kCount = 100000;
constexpr qsizetype kMinimum = 2048;

bool severalThreads()
{
    return Parallel::partsFor(kCount, kMinimum) > 1;
}

// Gives every helper a turn after whatever it was lent before: each is lent a task that holds it until
// all of them have come, and a helper runs what it is lent in turn, so once all have come each has
// done (or declined) all it took before. False when they did not all come within ten seconds.
bool everyHelperHadATurn()
{
    struct Turns {
        std::mutex mutex;
        std::condition_variable changed;
        qsizetype lent = 0;
        qsizetype arrived = 0;
        bool released = false;
    };
    const auto turns = std::make_shared<Turns>();
    const auto hold = std::make_shared<const std::function<void()>>([turns] {
        std::unique_lock lock(turns->mutex);
        ++turns->arrived;
        turns->changed.notify_all();
        turns->changed.wait(lock, [&] { return turns->released; });
    });
    // Lending may start helpers, which are lent a turn of their own.
    std::unique_lock lock(turns->mutex);
    for (qsizetype helpers = Parallel::Helpers::started(); turns->lent < helpers; helpers = Parallel::Helpers::started()) {
        const qsizetype more = helpers - turns->lent;
        turns->lent = helpers;
        lock.unlock();
        Parallel::Helpers::lend(more, hold);
        lock.lock();
    }
    const bool allCame = turns->changed.wait_for(lock, std::chrono::seconds(10), [&] { return turns->arrived == turns->lent; });
    turns->released = true;
    turns->changed.notify_all();
    lock.unlock();
    Parallel::Helpers::withdraw(hold);
    return allCame;
}
}  // namespace

// A search runs work over every note at each keystroke: the threads that share it are kept between
// calls, not started anew each time, and every item is worked on once.
TEST(Parallel, RepeatedCallsShareTheSameFewThreadsAndCoverEveryItemOnce)
{
    if (!severalThreads())
        GTEST_SKIP() << "one core: the work runs on the calling thread alone";
    std::mutex mutex;
    QSet<pid_t> threads;
    for (int call = 0; call < 40; ++call) {
        std::vector<std::atomic<int>> visits(kCount);
        Parallel::forRanges(kCount, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                visits[size_t(i)].fetch_add(1, std::memory_order_relaxed);
            const std::lock_guard lock(mutex);
            threads.insert(gettid());
        }, kMinimum);
        for (qsizetype i = 0; i < kCount; ++i)
            ASSERT_EQ(visits[size_t(i)].load(), 1) << "call " << call << ", item " << i;
    }
    // The calling thread and at most one helper for each other core.
    EXPECT_LE(threads.size(), Parallel::usableCores());
    EXPECT_LE(Parallel::Helpers::started(), Parallel::usableCores() - 1);
}

// When the machine's other cores are busy, a helper may get to run only late: the threads that do run
// take the work it would have done, instead of leaving a share of it waiting for that helper.
TEST(Parallel, AHelperHeldUpLeavesItsShareToTheThreadsThatRun)
{
    if (!severalThreads())
        GTEST_SKIP() << "one core: the work runs on the calling thread alone";
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<qsizetype> doneByOthers{0};
    std::atomic<bool> heldUpTaken{false};
    std::atomic<qsizetype> doneByHeldUp{0};
    std::atomic<bool> gaveUp{false};
    thread_local bool isHeldUp = false;
    Parallel::forRanges(kCount, [&](qsizetype begin, qsizetype end) {
        // The first helper to get a part is held up until everything but that part is done (or, should
        // that never happen, for ten seconds).
        if (!isHeldUp && std::this_thread::get_id() != caller && !heldUpTaken.exchange(true)) {
            isHeldUp = true;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (doneByOthers.load() < kCount - (end - begin)) {
                if (std::chrono::steady_clock::now() > limit) {
                    gaveUp = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        // About a microsecond an item, so that the helpers are under way before the calling thread is done.
        const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(end - begin);
        while (std::chrono::steady_clock::now() < busyUntil) {
        }
        (isHeldUp ? doneByHeldUp : doneByOthers).fetch_add(end - begin);
    }, kMinimum);
    isHeldUp = false;
    EXPECT_EQ(doneByOthers.load() + doneByHeldUp.load(), kCount);
    EXPECT_FALSE(gaveUp.load());
    // Far less than an equal share of the threads.
    EXPECT_LE(doneByHeldUp.load(), kCount / Parallel::partsFor(kCount, kMinimum) / 4);
}

// Work that throws, on whichever thread, ends the call like work on the calling thread alone would:
// the first exception reaches the caller once no piece runs any longer, and no piece starts after it.
TEST(Parallel, AnExceptionOnAnyThreadReachesTheCallerOnceNoPieceRuns)
{
    if (!severalThreads())
        GTEST_SKIP() << "one core: the work runs on the calling thread alone";
    for (int call = 0; call < 20; ++call) {
        std::atomic<int> running{0};
        std::atomic<int> started{0};
        bool thrown = false;
        try {
            Parallel::forRanges(kCount, [&](qsizetype, qsizetype) {
                running.fetch_add(1);
                started.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                running.fetch_sub(1);
                throw std::runtime_error("piece failed");
            }, kMinimum);
        } catch (const std::runtime_error &error) {
            thrown = std::string(error.what()) == "piece failed";
        }
        ASSERT_TRUE(thrown) << "call " << call;
        EXPECT_EQ(running.load(), 0) << "a piece still ran after the call returned";
        const int startedByReturn = started.load();
        // A helper lent the call but late to run would start its piece before its next turn.
        ASSERT_TRUE(everyHelperHadATurn());
        EXPECT_EQ(started.load(), startedByReturn) << "a piece started after the call returned";
    }
}
