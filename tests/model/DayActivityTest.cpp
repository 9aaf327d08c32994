#include "model/DayActivity.h"

#include "model/RecordObserver.h"

#include <gtest/gtest.h>

namespace balcora {
namespace {

// Answers fixed components, whatever the date.
class FixedCalendar final : public Calendar {
public:
    explicit FixedCalendar(DateComponents parts) : m_parts(parts) {}

    Date startOfDay(Date date) const override { return date; }
    DateComponents components(Date) const override { return m_parts; }
    std::optional<Date> addingDays(int, Date) const override { return std::nullopt; }
    int firstWeekday() const override { return 1; }
    std::string timeZoneID() const override { return "UTC"; }

private:
    DateComponents m_parts;
};

TEST(DayActivityTest, IdJoinsDayAndKeyWithABar)
{
    struct Case {
        const char* day;
        const char* key;
        const char* expectedID;
    };
    const Case cases[] = {
        { "2024-01-05", "site:youtube.com", "2024-01-05|site:youtube.com" },
        { "2024-01-06", "site:youtube.com", "2024-01-06|site:youtube.com" },
        { "2024-03-09", "app:org.gnome.TextEditor", "2024-03-09|app:org.gnome.TextEditor" },
        { "2024-03-09", "app:odd|key", "2024-03-09|app:odd|key" },
        { "2024-03-09", "", "2024-03-09|" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedID);
        const DayActivity record(c.day, c.key, 30);
        EXPECT_EQ(record.id(), c.expectedID);
        EXPECT_EQ(DayActivity::makeID(c.day, c.key), c.expectedID);
        EXPECT_EQ(record.day(), c.day);
        EXPECT_EQ(record.key(), c.key);
        EXPECT_EQ(record.seconds(), 30);
    }
}

TEST(DayActivityTest, DayStringIsPaddedAndMissingPartsAreZero)
{
    struct Case {
        const char* name;
        DateComponents parts;
        const char* expected;
    };
    const Case cases[] = {
        { "ordinary day", { 2024, 3, 9, 7, 23, 59, 59 }, "2024-03-09" },
        { "end of year", { 2023, 12, 31, 1, 0, 0, 0 }, "2023-12-31" },
        { "short year", { 987, 1, 1, {}, {}, {}, {} }, "0987-01-01" },
        { "five-digit year", { 12345, 6, 7, {}, {}, {}, {} }, "12345-06-07" },
        { "no year", { {}, 3, 9, {}, {}, {}, {} }, "0000-03-09" },
        { "no month", { 2024, {}, 9, {}, {}, {}, {} }, "2024-00-09" },
        { "nothing at all", {}, "0000-00-00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DayActivity::day(Date::fromUnix(1709987415), FixedCalendar(c.parts)), c.expected);
    }
}

TEST(DayActivityTest, SecondsReportRealChangesOnly)
{
    DayActivity record("2024-03-09", "app:a", 10);
    RecordObserver observer;
    record.storeState().observer = &observer;
    record.setSeconds(10);
    EXPECT_TRUE(observer.changed.empty());
    record.setSeconds(11);
    ASSERT_EQ(observer.changed.size(), 1u);
    EXPECT_EQ(observer.changed.front(), &record);
    EXPECT_EQ(record.seconds(), 11);
}

TEST(DayActivityTest, StoredIdReplacesTheComputedOne)
{
    DayActivity record("2024-03-09", "app:a", 10);
    record.setStoredID("legacy id");
    EXPECT_EQ(record.id(), "legacy id");
    EXPECT_EQ(record.day(), "2024-03-09");
    EXPECT_EQ(record.key(), "app:a");
}

} // namespace
} // namespace balcora
