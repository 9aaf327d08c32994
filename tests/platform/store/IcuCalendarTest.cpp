#include "platform/store/IcuCalendar.h"

#include "model/DayActivity.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace balcora {
namespace {

constexpr double hour = 3600;

Date utc(int year, int month, int day, int hours = 0, int minutes = 0, int seconds = 0)
{
    std::tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hours;
    fields.tm_min = minutes;
    fields.tm_sec = seconds;
    return Date::fromUnix(static_cast<double>(timegm(&fields)));
}

TEST(IcuCalendarTest, DaysStartAtTheirFirstMomentAndLastAsLongAsTheClockSays)
{
    struct Case {
        const char* name;
        const char* zone;
        Date moment;
        Date expectedStart;
        double expectedHours;
    };
    const Case cases[] = {
        { "ordinary winter day", "Europe/Berlin", utc(2024, 1, 15, 12), utc(2024, 1, 14, 23), 24 },
        { "clocks go forward", "Europe/Berlin", utc(2024, 3, 31, 10), utc(2024, 3, 30, 23), 23 },
        { "clocks go back", "Europe/Berlin", utc(2024, 10, 27, 1, 30), utc(2024, 10, 26, 22), 25 },
        { "midnight skipped, day starts at 01:00", "America/Sao_Paulo", utc(2018, 11, 4, 15),
          utc(2018, 11, 4, 3), 23 },
        { "inside the hour that repeats before midnight", "America/Sao_Paulo", utc(2019, 2, 17, 2, 30),
          utc(2019, 2, 16, 2), 25 },
        { "midnight repeats, day starts at the first", "America/Havana", utc(2023, 11, 5, 5, 30),
          utc(2023, 11, 5, 4), 25 },
        { "leap day", "UTC", utc(2024, 2, 29, 23, 59, 59), utc(2024, 2, 29), 24 },
        { "exactly at midnight", "Asia/Tokyo", utc(2024, 6, 30, 15), utc(2024, 6, 30, 15), 24 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IcuCalendar calendar(c.zone, "pt_BR");
        const auto start = calendar.startOfDay(c.moment);
        EXPECT_EQ(start, c.expectedStart);
        EXPECT_EQ(calendar.startOfDay(start), start);
        EXPECT_LT(calendar.startOfDay(start - 1), start);

        const auto next = start + c.expectedHours * hour;
        EXPECT_EQ(calendar.startOfDay(next - 0.001), start);
        EXPECT_EQ(calendar.startOfDay(next), next);
        EXPECT_TRUE(calendar.isSameDay(c.moment, start));
        EXPECT_FALSE(calendar.isSameDay(c.moment, next));
    }
}

TEST(IcuCalendarTest, SkippedMidnightStartsTheDayAtOneInTheMorning)
{
    const IcuCalendar calendar("America/Sao_Paulo", "pt_BR");
    const auto parts = calendar.components(calendar.startOfDay(utc(2018, 11, 4, 15)));
    EXPECT_EQ(parts.day, 4);
    EXPECT_EQ(parts.hour, 1);
    EXPECT_EQ(parts.minute, 0);
}

TEST(IcuCalendarTest, ComponentsNearMidnightDependOnTheZone)
{
    struct Case {
        const char* zone;
        Date moment;
        DateComponents expected;
        const char* day;
    };
    const Case cases[] = {
        // Half a minute after midnight in Berlin is still the evening before in New York.
        { "Europe/Berlin", utc(2024, 1, 5, 23, 0, 30), { 2024, 1, 6, 7, 0, 0, 30 }, "2024-01-06" },
        { "America/New_York", utc(2024, 1, 5, 23, 0, 30), { 2024, 1, 5, 6, 18, 0, 30 }, "2024-01-05" },
        // One second before the new year in São Paulo is already noon on New Year's Day in Tokyo.
        { "America/Sao_Paulo", utc(2024, 1, 1, 2, 59, 59), { 2023, 12, 31, 1, 23, 59, 59 }, "2023-12-31" },
        { "Asia/Tokyo", utc(2024, 1, 1, 2, 59, 59), { 2024, 1, 1, 2, 11, 59, 59 }, "2024-01-01" },
        { "UTC", utc(2024, 3, 9, 0, 0, 0) + 0.999, { 2024, 3, 9, 7, 0, 0, 0 }, "2024-03-09" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        SCOPED_TRACE(c.day);
        const IcuCalendar calendar(c.zone, "en_US");
        const auto parts = calendar.components(c.moment);
        EXPECT_EQ(parts.year, c.expected.year);
        EXPECT_EQ(parts.month, c.expected.month);
        EXPECT_EQ(parts.day, c.expected.day);
        EXPECT_EQ(parts.weekday, c.expected.weekday);
        EXPECT_EQ(parts.hour, c.expected.hour);
        EXPECT_EQ(parts.minute, c.expected.minute);
        EXPECT_EQ(parts.second, c.expected.second);
        EXPECT_EQ(DayActivity::day(c.moment, calendar), c.day);
    }
}

TEST(IcuCalendarTest, AddingDaysKeepsTheWallClockTime)
{
    struct Case {
        const char* name;
        const char* zone;
        Date from;
        int days;
        Date expected;
    };
    const Case cases[] = {
        { "over the spring change: 23 hours", "Europe/Berlin", utc(2024, 3, 30, 11), 1, utc(2024, 3, 31, 10) },
        { "over the autumn change: 25 hours", "Europe/Berlin", utc(2024, 10, 26, 10), 1, utc(2024, 10, 27, 11) },
        { "backwards over the spring change", "Europe/Berlin", utc(2024, 3, 31, 10), -1, utc(2024, 3, 30, 11) },
        { "midnight to midnight", "Europe/Berlin", utc(2024, 10, 26, 22), 1, utc(2024, 10, 27, 23) },
        { "into a leap day", "UTC", utc(2024, 2, 28, 8), 1, utc(2024, 2, 29, 8) },
        { "over a leap day", "UTC", utc(2024, 2, 28, 8), 2, utc(2024, 3, 1, 8) },
        { "over the new year", "UTC", utc(2023, 12, 31, 20), 1, utc(2024, 1, 1, 20) },
        { "thirteen weeks back", "UTC", utc(2024, 3, 31), -91, utc(2023, 12, 31) },
        { "no days", "Asia/Tokyo", utc(2024, 5, 5, 5, 5, 5), 0, utc(2024, 5, 5, 5, 5, 5) },
        // 00:30 does not exist on that day; the clock reads 01:30 instead.
        { "into a skipped hour", "America/Sao_Paulo", utc(2018, 11, 3, 3, 30), 1, utc(2018, 11, 4, 3, 30) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IcuCalendar calendar(c.zone, "pt_BR");
        EXPECT_EQ(calendar.addingDays(c.days, c.from), c.expected);
    }
}

TEST(IcuCalendarTest, NonFiniteDatesGiveNoAnswerInsteadOfGarbage)
{
    const IcuCalendar calendar("Europe/Berlin", "de_DE");
    const auto nan = Date::fromUnix(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(calendar.addingDays(1, nan).has_value());
    EXPECT_FALSE(calendar.components(nan).year.has_value());
    const auto day = DayActivity::day(nan, calendar);
    EXPECT_EQ(day, "0000-00-00");
}

TEST(IcuCalendarTest, FirstWeekdayComesFromTheLocaleUnlessOverridden)
{
    struct Case {
        const char* locale;
        int overrideWeekday;
        int expected;
    };
    const Case cases[] = {
        { "de_DE", 0, 2 },
        { "en_US", 0, 1 },
        { "pt_BR", 0, 1 },
        { "en_GB", 0, 2 },
        { "en_US", 2, 2 },
        { "de_DE", 1, 1 },
        { "de_DE", 7, 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " override " + std::to_string(c.overrideWeekday));
        const IcuCalendar calendar("Europe/Berlin", c.locale, c.overrideWeekday);
        EXPECT_EQ(calendar.firstWeekday(), c.expected);
        // The week layout never renumbers the weekdays: 2024-01-07 is a Sunday everywhere.
        EXPECT_EQ(calendar.components(utc(2024, 1, 7, 12)).weekday, 1);
    }
}

TEST(IcuCalendarTest, ReportsItsTimeZone)
{
    EXPECT_EQ(IcuCalendar("America/Sao_Paulo", "pt_BR").timeZoneID(), "America/Sao_Paulo");
    EXPECT_EQ(IcuCalendar("Europe/Berlin", "de_DE").timeZoneID(), "Europe/Berlin");
}

TEST(IcuCalendarTest, CurrentFollowsTheTimeZoneOfTheProcess)
{
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;

    struct Case {
        const char* tz;
        const char* zone;
    };
    const Case cases[] = {
        { "America/Sao_Paulo", "America/Sao_Paulo" },
        { "Asia/Tokyo", "Asia/Tokyo" },
        { ":Europe/Berlin", "Europe/Berlin" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        tzset();
        const auto calendar = IcuCalendar::current();
        EXPECT_EQ(calendar->timeZoneID(), c.zone);
        const IcuCalendar explicitZone(c.zone, "pt_BR");
        EXPECT_EQ(calendar->startOfDay(utc(2024, 7, 1, 12)), explicitZone.startOfDay(utc(2024, 7, 1, 12)));
    }

    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The week is a matter of formats, not of the language of messages: English messages with German
// or British formats start the week on Monday.
TEST(IcuCalendarTest, CurrentTakesTheWeekFromTheFormatsLocale)
{
    constexpr const char* names[] = { "LC_ALL", "LC_TIME", "LC_MESSAGES", "LANG" };
    struct Case {
        const char* name;
        std::array<const char*, 4> values; // in the order of names; nullptr: unset
        int expected;
    };
    const Case cases[] = {
        { "English messages, German formats", { nullptr, "de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8" }, 2 },
        { "English messages, British formats", { nullptr, "en_GB.UTF-8", "en_US.UTF-8", "en_US.UTF-8" }, 2 },
        { "German messages, US formats", { nullptr, "en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8" }, 1 },
        { "only LANG", { nullptr, nullptr, nullptr, "de_DE.UTF-8" }, 2 },
        { "LANG with a modifier", { nullptr, nullptr, nullptr, "de_DE@euro" }, 2 },
        { "LC_ALL overrides LC_TIME", { "en_US.UTF-8", "de_DE.UTF-8", nullptr, "de_DE.UTF-8" }, 1 },
        { "an empty LC_ALL counts as unset", { "", "de_DE.UTF-8", "en_US.UTF-8", nullptr }, 2 },
        { "the C locale", { nullptr, "C", "de_DE.UTF-8", "de_DE.UTF-8" }, 1 },
        { "Brazilian formats", { nullptr, "pt_BR.UTF-8", "en_GB.UTF-8", "en_GB.UTF-8" }, 1 },
    };

    std::array<std::optional<std::string>, 4> saved;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (const char* old = std::getenv(names[i]))
            saved[i] = old;
    }
    const auto restore = [&](const std::array<std::optional<std::string>, 4>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i])
                setenv(names[i], values[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::optional<std::string>, 4> values;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (c.values[i])
                values[i] = c.values[i];
        }
        restore(values);
        EXPECT_EQ(IcuCalendar::current()->firstWeekday(), c.expected);
    }
    restore(saved);
}

TEST(IcuCalendarTest, OneCalendarCanBeSharedByThreads)
{
    const IcuCalendar calendar("Europe/Berlin", "de_DE");
    struct Probe {
        Date moment;
        Date start;
    };
    const std::vector<Probe> probes {
        { utc(2024, 3, 31, 10), utc(2024, 3, 30, 23) },
        { utc(2024, 10, 27, 1, 30), utc(2024, 10, 26, 22) },
        { utc(2024, 7, 1, 21, 59), utc(2024, 6, 30, 22) },
        { utc(2024, 7, 1, 22), utc(2024, 7, 1, 22) },
    };
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < probes.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const auto& probe = probes[(t + static_cast<std::size_t>(i)) % probes.size()];
                if (calendar.startOfDay(probe.moment) != probe.start)
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace balcora
