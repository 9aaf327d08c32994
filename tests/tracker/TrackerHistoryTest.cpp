// Reset of the counting period, day totals, the weeks of the history grid and clearing the history.
#include "TrackerFixture.h"

#include "platform/store/IcuCalendar.h"

#include <gmock/gmock.h>

#include <random>
#include <set>
#include <vector>

namespace balcora::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr double day = 86'400;

class TrackerHistory : public TrackerFixture {
protected:
    void SetUp() override
    {
        TrackerFixture::SetUp();
        // Seeding would add today's records of the stored activities; these tests store their own.
        defaults.set("historySeededV1", true);
    }

    std::shared_ptr<Activity> storeActivity(const std::string& key, const std::string& category, double seconds = 0)
    {
        auto activity = std::make_shared<Activity>(key, key, Category::pending, seconds);
        activity->setCategoryValue(category);
        context().insert(activity);
        EXPECT_FALSE(context().save());
        return activity;
    }

    void storeDay(const std::string& dayString, const std::string& key, double seconds)
    {
        context().insert(std::make_shared<DayActivity>(dayString, key, seconds));
        EXPECT_FALSE(context().save());
    }

    void setWallClock(Date moment) { scheduler.shiftWallClock(moment - scheduler.dateNow()); }

    // An application the desktop reports as its own part, by where it is installed.
    void showSystemComponent(const std::string& entryID)
    {
        workspace.setFrontmost(FrontmostApplication { entryID, entryID, "/System/Library/" + entryID, false });
        workspaceCenter.post(notifications::didActivateApplication);
    }

    std::uint64_t revision() const { return tracker->revision().get(); }
};

// Consecutive day strings, the first being the day of a UTC noon.
std::vector<std::string> consecutiveDays(int year, int month, int dayOfMonth, std::size_t count)
{
    const SimCalendar utc;
    const auto noon = utc.date(year, month, dayOfMonth, 12);
    std::vector<std::string> days;
    for (std::size_t i = 0; i < count; ++i)
        days.push_back(DayActivity::day(noon + static_cast<double>(i) * day, utc));
    return days;
}

std::vector<HistoryDay> flatten(const std::vector<std::vector<HistoryDay>>& weeks)
{
    std::vector<HistoryDay> days;
    for (const auto& week : weeks)
        days.insert(days.end(), week.begin(), week.end());
    return days;
}

std::vector<std::string> idsOf(const std::vector<HistoryDay>& days)
{
    std::vector<std::string> ids;
    for (const auto& d : days)
        ids.push_back(d.id);
    return ids;
}

TEST_F(TrackerHistory, ResetStartsANewPeriodAndKeepsTheHistory)
{
    const auto today = "2024-03-09";
    setWallClock(calendar.date(2024, 3, 9, 14, 58, 0));
    storeActivity("app:org.example.mail", "consumption", 600);
    storeDay(today, "app:org.example.mail", 600);
    startTracker();
    activate("org.example.editor");
    scheduler.advance(120);
    scheduler.advance(0.5); // a part of a second no tick has credited yet
    const auto before = revision();
    const auto resetMoment = scheduler.dateNow();

    tracker->reset();

    EXPECT_GT(revision(), before);
    EXPECT_EQ(secondsOf("app:org.example.editor"), 0);
    EXPECT_EQ(secondsOf("app:org.example.mail"), 0);
    EXPECT_FALSE(tracker->activity("app:org.example.mail")->lastUsedAt());
    EXPECT_EQ(tracker->activity("app:org.example.mail")->categoryValue(), "consumption");
    // The seconds up to the reset reached the history, which the reset leaves alone.
    EXPECT_EQ(daySeconds(today, "app:org.example.editor"), 120.5);
    EXPECT_EQ(daySeconds(today, "app:org.example.mail"), 600);
    EXPECT_EQ(tracker->resetDate().get(), resetMoment);
    EXPECT_EQ(defaults.date("resetDate"), resetMoment);
    EXPECT_EQ(tracker->activeKey().get(), "app:org.example.editor") << "timing restarts with the item in front";
    EXPECT_FALSE(context().hasChanges()) << "the reset is saved";

    scheduler.advance(3); // the ticks at 121, 122 and 123 seconds
    EXPECT_EQ(secondsOf("app:org.example.editor"), 2.5);
    EXPECT_EQ(daySeconds(today, "app:org.example.editor"), 123);

    // 15:00 of yesterday is before the new day's start, so the next day rolls over as usual.
    activateNothing();
    setWallClock(calendar.date(2024, 3, 10, 9, 0, 0));
    activate("org.example.editor");
    EXPECT_EQ(tracker->resetDate().get(), calendar.date(2024, 3, 10));
    EXPECT_EQ(defaults.date("resetDate"), calendar.date(2024, 3, 10));
    EXPECT_EQ(daySeconds(today, "app:org.example.editor"), 123.5);

    // The zeroed period reached the file.
    tracker->stop();
    openStore();
    const auto stored = context().fetchActivities();
    ASSERT_TRUE(stored);
    for (const auto& activity : stored.value()) {
        if (activity->key() == "app:org.example.mail") {
            EXPECT_EQ(activity->seconds(), 0);
            EXPECT_FALSE(activity->lastUsedAt());
        }
    }
}

TEST_F(TrackerHistory, DayTotalsCountEligibleTimeByCurrentCategory)
{
    struct Row {
        const char* key;
        const char* category;
        double seconds;
    };
    // Powers of two, so a wrong total tells which rows went into it.
    const Row rows[] = {
        { "app:org.example.editor", "production", 1 },
        { "site:video.example", "consumption", 2 },
        { "app:org.example.new", "pending", 4 },
        { "app:org.example.capital", "Production", 8 },
        { "app:org.example.blank", "", 16 },
        { "app:org.example.muted", "ignored", 32 },
        { "app:org.example.neutral", "production", 64 }, // made neutral after launch
        { "unknown:org.example.thing", "pending", 128 },
        { "app:org.example.shellpanel", "pending", 256 }, // excluded once seen in front
        { "app:com.apple.dock", "pending", 512 },
        { "app:com.google.Chrome", "pending", 1024 },
        { "app:org.chromium.Chromium", "pending", 2048 },
    };
    for (const auto& row : rows) {
        storeActivity(row.key, row.category);
        storeDay("2024-03-08", row.key, row.seconds);
    }
    storeDay("2024-03-08", "app:org.example.gone", 4096); // no activity of that key
    for (const auto* key :
        { "app:org.example.muted", "app:org.example.neutral", "unknown:org.example.thing", "app:org.example.shellpanel",
            "app:com.apple.dock", "app:com.google.Chrome", "app:org.chromium.Chromium", "app:org.example.gone" })
        storeDay("2024-03-07", key, 1000);
    storeDay("2024-03-06", "app:org.example.editor", 0);
    makeBrowser("org.chromium.Chromium");
    startTracker();
    showSystemComponent("org.example.shellpanel");
    tracker->classify(tracker->activity("app:org.example.neutral"), Category::neutral);

    const auto& days = tracker->dayTotals();
    EXPECT_EQ(days.at("2024-03-08"), (DayTotals { 1, 2, 4 + 8 + 16 }));
    EXPECT_FALSE(days.contains("2024-03-07")) << "only uncounted records on that day";
    EXPECT_EQ(days.at("2024-03-06"), DayTotals {});
    EXPECT_EQ(tracker->historyDayCount(), 1) << "neither the uncounted day nor the day of 0 seconds";
}

TEST_F(TrackerHistory, ReclassifyingMovesTheWholeHistory)
{
    const auto editor = "app:org.example.editor";
    storeActivity(editor, "pending");
    storeDay("2024-03-07", editor, 100);
    storeDay("2024-03-08", editor, 200);
    storeDay("2024-03-09", editor, 300);
    makeTracker();
    const auto activity = tracker->activity(editor);
    EXPECT_EQ(tracker->dayTotals().at("2024-03-07"), (DayTotals { 0, 0, 100 }));

    tracker->classify(activity, Category::production);
    EXPECT_EQ(tracker->dayTotals().at("2024-03-07"), (DayTotals { 100, 0, 0 }));
    EXPECT_EQ(tracker->dayTotals().at("2024-03-08"), (DayTotals { 200, 0, 0 }));
    EXPECT_EQ(tracker->dayTotals().at("2024-03-09"), (DayTotals { 300, 0, 0 }));

    tracker->classify(activity, Category::ignored);
    EXPECT_THAT(tracker->dayTotals(), IsEmpty());
    EXPECT_EQ(tracker->historyDayCount(), 0);

    tracker->resumeMonitoring(activity);
    EXPECT_EQ(tracker->dayTotals().at("2024-03-08"), (DayTotals { 200, 0, 0 }));
    EXPECT_EQ(tracker->historyDayCount(), 3);
}

TEST_F(TrackerHistory, DayTotalsAreComputedOncePerRevision)
{
    storeActivity("app:org.example.editor", "production");
    storeDay("2024-03-09", "app:org.example.editor", 100);
    makeTracker();
    EXPECT_EQ(tracker->dayTotals().at("2024-03-09").production, 100);

    tracker->dayRecords().at("2024-03-09|app:org.example.editor")->setSeconds(150);
    EXPECT_EQ(tracker->dayTotals().at("2024-03-09").production, 100) << "same revision, cached";
    EXPECT_EQ(tracker->historyWeeks(1).back().back().totals.production, 100);

    tracker->refreshFocus(); // every sample publishes a new revision
    EXPECT_EQ(tracker->dayTotals().at("2024-03-09").production, 150);

    // Records created by tracking after a read show at the next revision.
    tracker->start();
    activate("org.example.mail");
    scheduler.advance(2);
    EXPECT_EQ(tracker->dayTotals().at("2024-03-09"), (DayTotals { 150, 0, 2 }));
}

TEST_F(TrackerHistory, LastWeekEndsTodayWhateverDayTheWeekStarts)
{
    storeActivity("app:org.example.editor", "consumption");
    storeDay("2024-03-09", "app:org.example.editor", 42);
    // 2024-03-09 10:00 UTC is a Saturday (weekday 7).
    for (int first = 1; first <= 7; ++first) {
        SCOPED_TRACE(first);
        SimCalendar weekCalendar(0, first);
        calendarInUse = &weekCalendar;
        makeTracker();

        const auto weeks = tracker->historyWeeks(13);
        const auto lastSize = static_cast<std::size_t>(7 - first + 1);
        ASSERT_THAT(weeks, SizeIs(13));
        for (std::size_t w = 0; w + 1 < weeks.size(); ++w)
            EXPECT_THAT(weeks[w], SizeIs(7));
        EXPECT_THAT(weeks.back(), SizeIs(lastSize));
        for (const auto& week : weeks)
            EXPECT_EQ(weekCalendar.components(week.front().date).weekday, first);

        const auto days = flatten(weeks);
        const auto expected = consecutiveDays(2023, 12, 10 + first - 1, 84 + lastSize);
        EXPECT_EQ(idsOf(days), expected);
        for (const auto& d : days)
            EXPECT_EQ(d.date, weekCalendar.startOfDay(d.date)) << d.id;
        EXPECT_EQ(days.back().id, "2024-03-09");
        EXPECT_EQ(days.back().totals, (DayTotals { 0, 42, 0 }));
        EXPECT_EQ(days.front().totals, DayTotals {}) << "a day without records";
        tracker.reset();
    }
}

TEST_F(TrackerHistory, NoWeeksForACountBelowOne)
{
    makeTracker();
    EXPECT_THAT(tracker->historyWeeks(0), IsEmpty());
    EXPECT_THAT(tracker->historyWeeks(-3), IsEmpty());
    // Saturday in a Sunday-first calendar: one week of seven days.
    EXPECT_THAT(tracker->historyWeeks(1), ElementsAre(SizeIs(7)));
}

// The grid in real time zones: weeks start where the calendar says and every cell is one
// calendar day, including days of 23 and 25 hours.
TEST_F(TrackerHistory, WeeksAreCalendarDaysInTheCalendarsTimeZone)
{
    struct Case {
        const char* name;
        const char* zone;
        const char* locale;
        int firstWeekday; // 0: as the locale says
        int expectedFirstWeekday;
        int utcOffsetNow; // the zone's offset at the moment below
        int year, month, dayOfMonth, hour;
        int firstYear, firstMonth, firstDay;
        std::size_t lastWeekSize;
        const char* longOrShortDay; // the one day in the range that is not 24 hours long
        double longOrShortLength;
    };
    const Case cases[] = {
        { "Monday-first on a Wednesday", "Europe/Berlin", "pt_BR", 2, 2, 3600, 2024, 3, 13, 14, 2023, 12, 18, 3,
            nullptr, 0 },
        { "Sunday-first (pt_BR) on a Sunday", "America/Sao_Paulo", "pt_BR", 0, 1, -3 * 3600, 2024, 3, 10, 9, 2023, 12,
            17, 1, nullptr, 0 },
        { "Sunday already begun in UTC, still Saturday in the zone", "America/Sao_Paulo", "pt_BR", 0, 1, -3 * 3600,
            2024, 3, 9, 22, 2023, 12, 10, 7, nullptr, 0 },
        { "23-hour day in the last weeks", "Europe/Berlin", "pt_BR", 2, 2, 2 * 3600, 2024, 4, 3, 12, 2024, 1, 8, 3,
            "2024-03-31", 23 * 3600.0 },
        { "25-hour day in the last weeks", "Europe/Berlin", "pt_BR", 2, 2, 3600, 2024, 10, 30, 12, 2024, 8, 5, 3,
            "2024-10-27", 25 * 3600.0 },
        { "first day has no midnight", "America/Santiago", "es_CL", 1, 1, -3 * 3600, 2024, 12, 1, 10, 2024, 9, 8, 1,
            "2024-09-08", 23 * 3600.0 },
    };
    storeActivity("app:org.example.editor", "production");
    for (const auto& c : cases)
        storeDay(consecutiveDays(c.firstYear, c.firstMonth, c.firstDay, 1).front(), "app:org.example.editor", 60);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IcuCalendar zoneCalendar(c.zone, c.locale, c.firstWeekday);
        ASSERT_EQ(zoneCalendar.firstWeekday(), c.expectedFirstWeekday);
        calendarInUse = &zoneCalendar;
        setWallClock(SimCalendar(c.utcOffsetNow).date(c.year, c.month, c.dayOfMonth, c.hour));
        makeTracker();

        const auto weeks = tracker->historyWeeks(13);
        ASSERT_THAT(weeks, SizeIs(13));
        for (std::size_t w = 0; w + 1 < weeks.size(); ++w)
            EXPECT_THAT(weeks[w], SizeIs(7)) << "week " << w;
        EXPECT_THAT(weeks.back(), SizeIs(c.lastWeekSize));
        for (const auto& week : weeks)
            EXPECT_EQ(zoneCalendar.components(week.front().date).weekday, c.expectedFirstWeekday) << week.front().id;

        const auto days = flatten(weeks);
        EXPECT_EQ(idsOf(days), consecutiveDays(c.firstYear, c.firstMonth, c.firstDay, 84 + c.lastWeekSize));
        EXPECT_EQ(days.front().totals, (DayTotals { 60, 0, 0 }));
        for (std::size_t i = 0; i < days.size(); ++i) {
            const auto& d = days[i];
            EXPECT_EQ(d.date, zoneCalendar.startOfDay(d.date)) << d.id;
            EXPECT_EQ(DayActivity::day(d.date, zoneCalendar), d.id);
            if (i + 1 == days.size())
                break;
            const bool unusual = c.longOrShortDay && d.id == c.longOrShortDay;
            EXPECT_EQ(days[i + 1].date - d.date, unusual ? c.longOrShortLength : day) << d.id;
        }
        tracker.reset();
    }
}

TEST_F(TrackerHistory, ClearHistoryDeletesEveryDayRecord)
{
    const auto editor = "app:org.example.editor";
    storeActivity(editor, "production");
    storeDay("2024-03-01", editor, 500);
    storeActivity("site:news.example", "consumption");
    storeDay("2024-03-08", "site:news.example", 700);
    startTracker();
    activate("org.example.editor");
    scheduler.advance(10.5);
    const auto resetDate = tracker->resetDate().get();
    const auto before = revision();
    ASSERT_EQ(tracker->historyDayCount(), 3);

    tracker->clearHistory();

    EXPECT_GT(revision(), before);
    EXPECT_EQ(secondsOf(editor), 10.5) << "the running item is credited up to the clearing";
    EXPECT_EQ(tracker->total(Category::production), 10.5);
    EXPECT_THAT(tracker->dayRecords(), IsEmpty());
    EXPECT_THAT(tracker->dayTotals(), IsEmpty());
    EXPECT_EQ(tracker->historyDayCount(), 0);
    for (const auto& week : tracker->historyWeeks(13))
        EXPECT_THAT(week, Each(::testing::Field(&HistoryDay::totals, DayTotals {})));
    EXPECT_EQ(tracker->resetDate().get(), resetDate);
    EXPECT_EQ(tracker->activeKey().get(), editor);
    EXPECT_FALSE(context().hasChanges()) << "the clearing is saved";

    // The grid fills again from the next credited second.
    scheduler.advance(1);
    EXPECT_EQ(daySeconds("2024-03-09", editor), 0.5);
    EXPECT_EQ(tracker->dayTotals().at("2024-03-09"), (DayTotals { 0.5, 0, 0 }));
    EXPECT_EQ(tracker->historyDayCount(), 1);

    tracker->stop();
    openStore();
    const auto stored = context().fetchDayActivities();
    ASSERT_TRUE(stored);
    ASSERT_THAT(stored.value(), SizeIs(1));
    EXPECT_EQ(stored.value()[0]->id(), "2024-03-09|app:org.example.editor");
}

// Years of random history under random tracking, classification, day changes, exclusions,
// restarts and a clearing: the kept totals, the grid and the day count always equal the totals
// computed from every record of the context. Seconds are multiples of a quarter, so that sums
// do not depend on their order.
TEST_F(TrackerHistory, KeptTotalsEqualTheFullComputationOnALargeRandomHistory)
{
    std::mt19937 random(16);
    const auto pick = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };
    const char* categoryValues[] = { "production", "consumption", "pending", "ignored", "neutral", "Bogus" };
    const Category commands[] = { Category::production, Category::consumption, Category::pending, Category::ignored,
        Category::neutral };

    std::vector<std::string> bundles;
    for (int i = 0; i < 24; ++i)
        bundles.push_back("org.example.app" + std::to_string(i));
    std::vector<std::string> keys;
    for (const auto& bundle : bundles)
        keys.push_back("app:" + bundle);
    for (int i = 0; i < 8; ++i)
        keys.push_back("site:host" + std::to_string(i) + ".example");
    // Counted nowhere: not eligible, or (for the orphans, until they are used) without an activity.
    const std::set<std::string> neverEligible { "unknown:org.example.thing", "app:com.apple.dock",
        "app:com.google.Chrome", "app:org.chromium.Chromium" };
    keys.insert(keys.end(), neverEligible.begin(), neverEligible.end());
    const std::string panel = "app:org.example.shellpanel";
    keys.push_back(panel);
    const std::vector<std::string> orphans { "app:org.example.orphan0", "app:org.example.orphan1" };
    makeBrowser("org.chromium.Chromium");

    for (const auto& key : keys)
        context().insert(std::make_shared<Activity>(key, key, *categoryFromRaw(categoryValues[pick(5)]), 0));
    keys.insert(keys.end(), orphans.begin(), orphans.end());
    const auto pastDays = consecutiveDays(2023, 1, 1, 433); // up to 2024-03-08
    for (const auto& dayString : pastDays) {
        for (const auto& key : keys) {
            if (pick(3) == 0)
                continue;
            context().insert(std::make_shared<DayActivity>(dayString, key, 0.25 * static_cast<double>(pick(14'400))));
        }
    }
    ASSERT_EQ(context().save(), std::nullopt);

    bool panelExcluded = false;
    const auto expectedTotals = [&] {
        Tracker::DayTotalsByDay totals;
        const auto records = context().fetchDayActivities();
        EXPECT_TRUE(records);
        for (const auto& record : records.value()) {
            const auto activity = tracker->activity(record->key());
            if (!activity || neverEligible.contains(record->key()) || (panelExcluded && record->key() == panel))
                continue;
            double DayTotals::*field = nullptr;
            switch (activity->category()) {
            case Category::production:
                field = &DayTotals::production;
                break;
            case Category::consumption:
                field = &DayTotals::consumption;
                break;
            case Category::pending:
                field = &DayTotals::pending;
                break;
            case Category::ignored:
            case Category::neutral:
                continue;
            }
            totals[record->day()].*field += record->seconds();
        }
        return totals;
    };
    const auto restart = [&](bool reopenStore) {
        tracker->stop();
        if (reopenStore)
            openStore();
        startTracker();
        panelExcluded = false; // a system component is excluded once seen, by each run
    };

    startTracker();
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const auto choice = pick(100);
        if (step == 150) {
            // The clock is set back onto days already counted, and time is credited there.
            activateNothing();
            setWallClock(calendar.date(2024, 3, 5, 12, 0, 0));
            activate(bundles[pick(bundles.size())]);
            scheduler.advance(3);
        } else if (step == 300) {
            tracker->clearHistory(); // and the history grows again from nothing
        } else if (choice < 45) {
            activate(bundles[pick(bundles.size())]);
            scheduler.advance(0.25 * static_cast<double>(1 + pick(40)));
        } else if (choice < 60) {
            const auto& list = tracker->activities().get();
            tracker->classify(list[pick(list.size())], commands[pick(5)]);
        } else if (choice < 65) {
            // Outside the tracker's commands, as the views' bindings may do.
            const auto& list = tracker->activities().get();
            list[pick(list.size())]->setCategoryValue(categoryValues[pick(6)]);
        } else if (choice < 70) {
            activate(orphans[pick(orphans.size())].substr(4)); // a key with a past gets its activity
            scheduler.advance(1);
        } else if (choice < 76) {
            // Mostly a new day; sometimes the clock is set back onto days with a past.
            activateNothing();
            const double days = pick(4) == 0 ? -static_cast<double>(1 + pick(3)) : static_cast<double>(1 + pick(2));
            setWallClock(scheduler.dateNow() + day * days);
        } else if (choice < 80) {
            showSystemComponent(panel.substr(4));
            panelExcluded = true;
        } else if (choice < 84) {
            // An item whose seconds cross midnight credits two days.
            activate(bundles[pick(bundles.size())]);
            const auto now = scheduler.dateNow();
            setWallClock(calendar.startOfDay(now) + day - 2);
            scheduler.advance(0.25 * static_cast<double>(1 + pick(20)));
        } else if (choice < 90) {
            restart(pick(2) == 0);
        } else {
            tracker->dayTotals(); // a read that keeps the figures between changes
        }

        tracker->refreshFocus(); // a new revision, as the panel shows them
        const auto expected = expectedTotals();
        ASSERT_EQ(tracker->dayTotals(), expected);
        int counted = 0;
        for (const auto& [dayString, totals] : expected)
            counted += totals.production + totals.consumption + totals.pending > 0 ? 1 : 0;
        EXPECT_EQ(tracker->historyDayCount(), counted);
        for (const auto& cell : flatten(tracker->historyWeeks(13))) {
            const auto it = expected.find(cell.id);
            EXPECT_EQ(cell.totals, it == expected.end() ? DayTotals {} : it->second) << cell.id;
        }
    }
}

// Keys and seconds of a past list, in its order.
std::vector<std::pair<std::string, double>> itemsOf(const Tracker::PastList& list)
{
    std::vector<std::pair<std::string, double>> items;
    for (const auto& item : list)
        items.emplace_back(item.activity->key(), item.seconds);
    return items;
}

TEST_F(TrackerHistory, DayListHoldsWhatTodaysListingWouldShowByCurrentCategory)
{
    const struct {
        const char* key;
        const char* category;
        double seconds;
    } rows[] = {
        { "app:org.example.editor", "production", 30 },
        { "site:video.example", "consumption", 300 },
        { "app:org.example.new", "pending", 30 }, // ties go by key
        { "app:org.example.muted", "ignored", 5000 },
        { "app:org.example.shellpanel", "pending", 6000 }, // excluded once seen in front
        { "app:org.example.idle", "pending", 0 },
    };
    for (const auto& row : rows) {
        storeActivity(row.key, row.category);
        storeDay("2024-03-08", row.key, row.seconds);
    }
    storeDay("2024-03-08", "app:org.example.gone", 4096); // no activity of that key
    storeDay("2024-03-07", "app:org.example.editor", 7);
    startTracker();
    showSystemComponent("org.example.shellpanel");
    scheduler.runMainQueue();

    EXPECT_THAT(itemsOf(tracker->dayActivities("2024-03-08")),
                ElementsAre(std::pair<std::string, double> { "site:video.example", 300 },
                            std::pair<std::string, double> { "app:org.example.editor", 30 },
                            std::pair<std::string, double> { "app:org.example.new", 30 }));
    EXPECT_THAT(tracker->dayActivities("2024-03-01"), IsEmpty());
    // The brief-item rule is today's: a past day lists its short items too.
    EXPECT_THAT(itemsOf(tracker->dayActivities("2024-03-07")),
                ElementsAre(std::pair<std::string, double> { "app:org.example.editor", 7 }));
}

TEST_F(TrackerHistory, DayListReadsOnlyThatDaysRecords)
{
    storeActivity("app:org.example.editor", "production");
    for (const auto& d : consecutiveDays(2024, 2, 1, 30))
        storeDay(d, "app:org.example.editor", 60);
    // Read again from the file, as at start-up: no past day is held as objects yet.
    openStore();
    makeTracker();
    ASSERT_EQ(tracker->dayActivities("2024-02-10").size(), 1U);
    std::set<std::string> daysHeld;
    for (const auto& [id, record] : tracker->dayRecords())
        daysHeld.insert(record->day());
    EXPECT_THAT(daysHeld, ElementsAre("2024-02-10"));
}

TEST_F(TrackerHistory, WeekListSumsItsDays)
{
    storeActivity("app:org.example.editor", "production");
    storeActivity("site:video.example", "consumption");
    storeDay("2024-03-04", "app:org.example.editor", 100);
    storeDay("2024-03-05", "app:org.example.editor", 200);
    storeDay("2024-03-05", "site:video.example", 250);
    storeDay("2024-03-06", "site:video.example", 100);
    storeDay("2024-03-11", "site:video.example", 9999); // the next week
    makeTracker();

    EXPECT_THAT(itemsOf(tracker->dayActivities(consecutiveDays(2024, 3, 4, 7))),
                ElementsAre(std::pair<std::string, double> { "site:video.example", 350 },
                            std::pair<std::string, double> { "app:org.example.editor", 300 }));
}

TEST_F(TrackerHistory, ClassifyingFromAPastDayMovesTheWholeHistory)
{
    const auto editor = "app:org.example.editor";
    storeActivity(editor, "pending");
    storeDay("2024-03-07", editor, 100);
    storeDay("2024-03-08", editor, 200);
    makeTracker();
    const auto list = tracker->dayActivities("2024-03-07");
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list.front().activity, tracker->activity(editor)) << "the row is the activity itself";

    tracker->selectClassification(list.front().activity, Category::consumption);
    EXPECT_EQ(tracker->activity(editor)->category(), Category::consumption);
    EXPECT_EQ(tracker->dayTotals().at("2024-03-07"), (DayTotals { 0, 100, 0 }));
    EXPECT_EQ(tracker->dayTotals().at("2024-03-08"), (DayTotals { 0, 200, 0 }));

    tracker->classify(list.front().activity, Category::ignored);
    EXPECT_THAT(tracker->dayActivities("2024-03-08"), IsEmpty());
}

} // namespace
} // namespace balcora::test
