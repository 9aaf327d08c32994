#include "platform/linux/DayChangeNotifier.h"

#include "platform/sim/SimScheduler.h"
#include "platform/store/IcuCalendar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace balcora {
namespace {

// Days of 86,400 seconds in a zone the test can move.
class ShiftedCalendar final : public Calendar {
public:
    double offset = 0; // seconds east of UTC
    Date startOfDay(Date date) const override
    {
        return Date::fromUnix(std::floor((date.unixSeconds() + offset) / 86400.0) * 86400.0 - offset);
    }
    // Only the day matters here: days since 1970 stand in for the date.
    DateComponents components(Date date) const override
    {
        DateComponents parts;
        parts.year = 1970;
        parts.month = 1;
        parts.day = static_cast<int>(std::floor((date.unixSeconds() + offset) / 86400.0));
        return parts;
    }
    std::optional<Date> addingDays(int days, Date date) const override { return date + days * 86400.0; }
    int firstWeekday() const override { return 1; }
    std::string timeZoneID() const override { return "Test"; }
};

constexpr double midnight = 1'700'006'400; // a UTC midnight

class DayChangeNotifierTest : public ::testing::Test {
protected:
    SimScheduler scheduler { Date::fromUnix(midnight - 3600), 1000 };
    ShiftedCalendar calendar;
    int changes = 0;
    DayChangeNotifier notifier { scheduler, calendar, scheduler.wallClock(), [this] { ++changes; } };
};

TEST_F(DayChangeNotifierTest, FiresOnceAtEachMidnight)
{
    notifier.start();
    ASSERT_EQ(scheduler.activeTimerCount(), 1u);
    EXPECT_NEAR(notifier.armedInterval(), 3600, 0.1);
    scheduler.advance(3599);
    EXPECT_EQ(changes, 0);
    scheduler.advance(1.1);
    EXPECT_EQ(changes, 1);
    scheduler.advance(86400);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(scheduler.activeTimerCount(), 1u) << "one timer, armed again each time";
}

TEST_F(DayChangeNotifierTest, AWakeAfterMidnightReportsTheMissedDayAndArmsForTheNext)
{
    notifier.start();
    scheduler.sleepMachine(7200); // the monotonic timer stood still across midnight
    EXPECT_EQ(changes, 0);
    notifier.rearm();
    EXPECT_EQ(changes, 1);
    EXPECT_NEAR(notifier.armedInterval(), 86400 - 3600, 0.1);
    notifier.rearm();
    EXPECT_EQ(changes, 1) << "no second report for the same day";
}

TEST_F(DayChangeNotifierTest, ATimeZoneChangeMovesTheMidnight)
{
    notifier.start();
    calendar.offset = 1800; // half an hour east: midnight comes half an hour sooner
    notifier.rearm();
    EXPECT_EQ(changes, 0);
    EXPECT_NEAR(notifier.armedInterval(), 1800, 0.1);
    scheduler.advance(1800.1);
    EXPECT_EQ(changes, 1);
}

// Days that do not start at midnight: the timer waits for the next day's real start, which the
// calendar gives, not for the same wall-clock time a day later.
TEST(DayChangeNotifierZones, ArmsForTheNextDaysStartAcrossSkippedMidnights)
{
    struct Case {
        const char* name;
        const char* zone;
        double now;       // Unix seconds
        double nextStart; // Unix seconds of the following day's first moment
    };
    const Case cases[] = {
        // 2018-11-04 began at 01:00 (midnight skipped); the 5th begins at 00:00 -02:00.
        { "after a day that began at 01:00", "America/Sao_Paulo", 1'541'300'400 /* 11-04 01:00 */,
          1'541'383'200 /* 11-05 00:00 -02 */ },
        // The 3rd began at 00:00 -03:00; the 4th begins at 01:00 -02:00.
        { "before a day that begins at 01:00", "America/Sao_Paulo", 1'541'242'800 /* 11-03 08:00 */,
          1'541'300'400 /* 11-04 01:00 -02 */ },
        // 2024-03-31 is 23 hours long in Berlin.
        { "a short day", "Europe/Berlin", 1'711'843'200 /* 03-31 01:00 +01 */, 1'711'922'400 /* 04-01 00:00 +02 */ },
        // 2024-10-27 is 25 hours long.
        { "a long day", "Europe/Berlin", 1'729'980'000 /* 10-27 00:00 +02 */, 1'730'070'000 /* 10-28 00:00 +01 */ },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IcuCalendar calendar(c.zone, "pt_BR");
        SimScheduler scheduler { Date::fromUnix(c.now), 1000 };
        int changes = 0;
        DayChangeNotifier notifier { scheduler, calendar, scheduler.wallClock(), [&] { ++changes; } };
        notifier.start();
        EXPECT_NEAR(notifier.armedInterval(), c.nextStart - c.now, 0.1);
        scheduler.advance(c.nextStart - c.now + 1);
        EXPECT_EQ(changes, 1);
    }
}

} // namespace
} // namespace balcora
