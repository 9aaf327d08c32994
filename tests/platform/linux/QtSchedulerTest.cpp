#include "platform/linux/QtScheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace balcora {
namespace {

class QtSchedulerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "qt_scheduler_test";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    template <typename Condition>
    bool runUntil(Condition condition, int milliseconds = 3000)
    {
        const QDeadlineTimer deadline(milliseconds);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return condition();
    }

    QtScheduler scheduler;
};

TEST_F(QtSchedulerTest, OneShotTimersFireOnceAndAreThenInvalid)
{
    int fired = 0;
    auto timer = scheduler.scheduleTimer(0.02, TimerRepeat::once, 0, [&] { ++fired; });
    EXPECT_TRUE(timer->isValid());
    ASSERT_TRUE(runUntil([&] { return fired > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(scheduler.liveTimerCount(), 0u);
}

TEST_F(QtSchedulerTest, RepeatingTimersRunUntilInvalidatedEvenFromTheirOwnBlock)
{
    int fired = 0;
    std::shared_ptr<Timer> timer;
    timer = scheduler.scheduleTimer(0.01, TimerRepeat::repeating, 0.05, [&] {
        if (++fired == 3)
            timer->invalidate();
    });
    ASSERT_TRUE(runUntil([&] { return fired >= 3; }));
    runUntil([] { return false; }, 100);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(QtSchedulerTest, ATimerWhoseHandleIsDroppedKeepsFiring)
{
    int fired = 0;
    scheduler.scheduleTimer(0.01, TimerRepeat::repeating, 0, [&] { ++fired; });
    EXPECT_TRUE(runUntil([&] { return fired >= 2; }));
    EXPECT_EQ(scheduler.liveTimerCount(), 1u);
}

TEST_F(QtSchedulerTest, PostsReachTheMainThreadInOrderFromAnyThread)
{
    std::vector<int> order;
    const auto main = std::this_thread::get_id();
    bool onMain = true;
    scheduler.postToMain([&] { order.push_back(1); });
    std::thread([&] {
        scheduler.postToMain([&] {
            onMain = onMain && std::this_thread::get_id() == main;
            order.push_back(2);
        });
    }).join();
    scheduler.postToMain([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty()) << "posting never runs the block at once";
    ASSERT_TRUE(runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
    EXPECT_TRUE(onMain);
}

TEST_F(QtSchedulerTest, SerialQueuesRunOneAtATimeInOrderOffTheMainThread)
{
    auto queue = scheduler.makeSerialQueue("Balcora.browser");
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running { 0 };
    std::atomic<bool> overlapped { false };
    std::atomic<bool> onMain { false };
    const auto main = std::this_thread::get_id();
    for (int i = 0; i < 20; ++i) {
        queue->async([&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            if (std::this_thread::get_id() == main)
                onMain = true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    }
    queue.reset(); // the queue finishes what it was given before it goes
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onMain);
}

TEST_F(QtSchedulerTest, BackgroundBlocksRunOffTheMainThread)
{
    std::atomic<bool> ran { false };
    std::atomic<bool> onMain { true };
    const auto main = std::this_thread::get_id();
    scheduler.runInBackground([&] {
        onMain = std::this_thread::get_id() == main;
        ran = true;
    });
    ASSERT_TRUE(runUntil([&] { return ran.load(); }));
    EXPECT_FALSE(onMain);
}

TEST_F(QtSchedulerTest, BackgroundJobsRunOneAtATimeInOrder)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> started;
    std::atomic<bool> overlapped { false };
    constexpr int jobs = 8;
    for (int i = 0; i < jobs; ++i) {
        scheduler.runInBackground([&, i] {
            std::unique_lock lock(mutex);
            started.push_back(i);
            changed.notify_all();
            // The first job waits a while for a second one to start beside it.
            if (i == 0 && changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return started.size() > 1; }))
                overlapped = true;
        });
    }
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(mutex);
        return started.size() == jobs;
    }));
    EXPECT_FALSE(overlapped);
    std::lock_guard lock(mutex);
    EXPECT_EQ(started, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
}

TEST_F(QtSchedulerTest, DestructionWaitsForTheRunningJobAndDropsWhatItPosts)
{
    std::atomic<bool> started { false };
    std::atomic<bool> finished { false };
    bool delivered = false;
    {
        QtScheduler local;
        local.runInBackground([&] {
            started = true;
            // A slow reply, still under way when the program quits.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            local.postToMain([&] { delivered = true; });
            finished = true;
        });
        ASSERT_TRUE(runUntil([&] { return started.load(); }));
    }
    EXPECT_TRUE(finished) << "the job outlived the scheduler";
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

// At quit the services the jobs use are still there; by the time they go, no job runs.
TEST_F(QtSchedulerTest, QuittingWaitsForTheBackgroundJobsAndLaterOnesStillRun)
{
    std::atomic<bool> finished { false };
    QTimer::singleShot(0, [&] {
        scheduler.runInBackground([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        });
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_TRUE(finished) << "the job outlived the event loop";

    std::atomic<bool> later { false };
    scheduler.runInBackground([&] { later = true; });
    EXPECT_TRUE(runUntil([&] { return later.load(); }));
}

// A browser read on a serial queue, under way or queued at quit, ends before main() destroys the
// services it uses; the queue takes blocks afterwards.
TEST_F(QtSchedulerTest, QuittingWaitsForTheBlocksOnTheSerialQueues)
{
    const auto queue = scheduler.makeSerialQueue("Test.reads");
    std::atomic<int> finished { 0 };
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 2; ++i) {
            queue->async([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ++finished;
            });
        }
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_EQ(finished.load(), 2) << "a block outlived the event loop";

    std::atomic<bool> later { false };
    queue->async([&] { later = true; });
    EXPECT_TRUE(runUntil([&] { return later.load(); }));
}

} // namespace
} // namespace balcora
