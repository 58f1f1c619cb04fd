/*
 * Exercises delayed calls on two schedulers. The fake one has a clock that moves only when the
 * test advances it, so order and times can be checked exactly; the system one needs a running Qt
 * event loop and real time, so its checks allow some slack. Calls are queued with a delay or for
 * the next turn, and the handle returned can cancel one that has not run yet.
 */
#include "Inkbay/Platform/Scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Inkbay;

TEST(FakeSchedulerTest, RunsCallsInDueOrderOnlyWhenTimeAdvances)
{
    FakeScheduler scheduler;
    std::vector<std::string> log;
    scheduler.after(300, [&] { log.push_back("300"); });
    scheduler.after(100, [&] {
        log.push_back("100");
        // Scheduled while advancing: still runs inside the same advance when it falls due.
        scheduler.after(50, [&] { log.push_back("150"); });
    });
    scheduler.nextTurn([&] { log.push_back("turn"); });
    EXPECT_TRUE(log.empty());
    // The nested call falls due at 100 + 50 = 150, counted from the moment its parent ran; counted
    // from 299 it would be due at 349 and miss this advance.
    scheduler.advance(299);
    EXPECT_EQ(log, (std::vector<std::string>{"turn", "100", "150"}));
    EXPECT_DOUBLE_EQ(scheduler.uptime(), 0.299);
    scheduler.advance(1);
    EXPECT_EQ(log.back(), "300");
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(FakeSchedulerTest, CancelledCallsNeverRunAndEqualTimesKeepTheirOrder)
{
    FakeScheduler scheduler;
    std::vector<int> log;
    auto first = scheduler.after(10, [&] { log.push_back(1); });
    scheduler.after(10, [&] { log.push_back(2); });
    auto third = scheduler.after(10, [&] { log.push_back(3); });
    third.cancel();
    EXPECT_FALSE(third.isPending());
    EXPECT_TRUE(first.isPending());
    EXPECT_EQ(scheduler.msUntilNext(), 10);
    scheduler.advance(10);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_FALSE(first.isPending());
    first.cancel();  // after running: harmless
    EXPECT_EQ(scheduler.msUntilNext(), -1);
}

TEST(SystemSchedulerTest, RunsOnLaterTurnsAndHonoursCancellation)
{
    auto scheduler = Scheduler::system();
    std::vector<std::string> log;
    scheduler->nextTurn([&] { log.push_back("turn"); });
    auto cancelled = scheduler->after(5, [&] { log.push_back("cancelled"); });
    scheduler->after(20, [&] { log.push_back("late"); });
    cancelled.cancel();
    EXPECT_TRUE(log.empty());  // nothing runs inside the call that schedules it
    const double start = scheduler->uptime();
    QEventLoop loop;
    // The loop has to outlast the 20 ms call, and would not return without this timer.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(log, (std::vector<std::string>{"turn", "late"}));
    EXPECT_GE(scheduler->uptime() - start, 0.19);
}
