// The virtual clock every engine test stands on: timers fire in time order, and only when advanced.
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace balcora {
namespace {

using ::testing::ElementsAre;

TEST(SimScheduler, FiresTimersInTimeOrderWithTheClocksAtTheirDueTime)
{
    SimScheduler scheduler(Date::fromUnix(1000), 10);
    std::vector<std::pair<std::string, double>> fired;
    auto every = scheduler.scheduleTimer(1.0, TimerRepeat::repeating, 0.05, [&] { fired.emplace_back("tick", scheduler.now()); });
    auto once = scheduler.scheduleTimer(2.5, TimerRepeat::once, 0, [&] {
        fired.emplace_back("once", scheduler.now());
        scheduler.postToMain([&] { fired.emplace_back("posted", scheduler.now()); });
    });
    scheduler.advance(3);
    EXPECT_THAT(fired, ElementsAre(std::pair<std::string, double>("tick", 11), std::pair<std::string, double>("tick", 12),
                                   std::pair<std::string, double>("once", 12.5),
                                   std::pair<std::string, double>("posted", 12.5),
                                   std::pair<std::string, double>("tick", 13)));
    EXPECT_FALSE(once->isValid());
    EXPECT_EQ(scheduler.dateNow(), Date::fromUnix(1003));

    every->invalidate();
    scheduler.advance(5);
    EXPECT_EQ(fired.size(), 5u);
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
}

TEST(SimScheduler, SleepAndStallMoveTheClocksDifferently)
{
    SimScheduler scheduler(Date::fromUnix(0), 0);
    int ticks = 0;
    auto timer = scheduler.scheduleTimer(1.0, TimerRepeat::repeating, 0, [&] { ++ticks; });

    scheduler.sleepMachine(3600);
    EXPECT_EQ(scheduler.now(), 0) << "the monotonic clock stops while asleep";
    EXPECT_EQ(scheduler.dateNow(), Date::fromUnix(3600));

    scheduler.stall(10);
    EXPECT_EQ(scheduler.now(), 10);
    EXPECT_EQ(ticks, 0) << "a blocked main thread runs no timer";
    scheduler.advance(0);
    EXPECT_EQ(ticks, 1) << "an overdue repeating timer fires once, not once per missed interval";
    scheduler.advance(1);
    EXPECT_EQ(ticks, 2);
}

TEST(SimScheduler, BackgroundBlocksRunOnlyWhenDrained)
{
    SimScheduler scheduler;
    auto queue = scheduler.makeSerialQueue("Balcora.browser");
    std::vector<int> order;
    queue->async([&] {
        order.push_back(1);
        scheduler.postToMain([&] { order.push_back(3); });
    });
    scheduler.runInBackground([&] { order.push_back(0); });
    queue->async([&] { order.push_back(2); });
    scheduler.advance(1);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(scheduler.pendingBackgroundBlocks(), 3u);
    scheduler.drainAll();
    EXPECT_THAT(order, ElementsAre(0, 1, 3, 2));
    EXPECT_THAT(scheduler.queueLabels(), ElementsAre("Balcora.browser"));
}

TEST(SimCalendar, DaysAndWeekdaysAtAFixedOffset)
{
    const SimCalendar saoPaulo(-3 * 3600, 1);
    const auto lateEvening = saoPaulo.date(2024, 3, 9, 23, 30);
    const auto parts = saoPaulo.components(lateEvening);
    EXPECT_EQ(parts.year, 2024);
    EXPECT_EQ(parts.month, 3);
    EXPECT_EQ(parts.day, 9);
    EXPECT_EQ(parts.weekday, 7) << "2024-03-09 was a Saturday";
    EXPECT_EQ(saoPaulo.startOfDay(lateEvening), saoPaulo.date(2024, 3, 9));
    EXPECT_EQ(SimCalendar().components(lateEvening).day, 10) << "already the next day in UTC";
    EXPECT_EQ(saoPaulo.addingDays(-1, lateEvening), saoPaulo.date(2024, 3, 8, 23, 30));
}

} // namespace
} // namespace balcora
