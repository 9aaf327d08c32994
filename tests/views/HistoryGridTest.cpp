#include "ViewsFixture.h"

#include "tracker/Tracker.h"
#include "views/HistoryGrid.h"
#include "views/PanelBands.h"

#include <QAccessible>

namespace balcora::test {
namespace {

// A calendar that can give no fields at all.
class EmptyCalendar final : public Calendar {
public:
    Date startOfDay(Date date) const override { return date; }
    DateComponents components(Date) const override { return {}; }
    std::optional<Date> addingDays(int, Date) const override { return std::nullopt; }
    int firstWeekday() const override { return 1; }
    std::string timeZoneID() const override { return "UTC"; }
};

TEST(HistoryGridTextTest, DayTitle)
{
    const SimCalendar calendar;
    const struct {
        int year, month, day;
        const char* title;
    } cases[] = {
        { 2024, 1, 5, "SEX 5 JAN" },
        { 2024, 2, 14, "QUA 14 FEV" },
        { 2024, 3, 9, "SÁB 9 MAR" },
        { 2023, 12, 31, "DOM 31 DEZ" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(dayTitle(calendar.date(c.year, c.month, c.day), calendar), c.title);
    }
    EXPECT_EQ(dayTitle(Date::fromUnix(0), EmptyCalendar()), "DOM 0 JAN");
}

std::vector<std::vector<HistoryDay>> weeksStarting(const SimCalendar& calendar, const std::vector<std::pair<int, int>>& starts)
{
    std::vector<std::vector<HistoryDay>> weeks;
    for (const auto& [month, day] : starts) {
        if (month == 0) {
            weeks.emplace_back();
            continue;
        }
        weeks.push_back({ HistoryDay { "x", calendar.date(2024, month, day), {} } });
    }
    return weeks;
}

TEST(HistoryGridTextTest, MonthLabels)
{
    const SimCalendar calendar;
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> starts;
        std::vector<QString> labels;
    } cases[] = {
        { "second week starts the next month", { { 1, 28 }, { 2, 4 }, { 2, 11 }, { 2, 18 } }, { "", "FEV", "", "" } },
        { "first three weeks in one month", { { 1, 1 }, { 1, 8 }, { 1, 15 }, { 2, 5 } }, { "JAN", "", "", "FEV" } },
        { "all weeks in one month", { { 3, 1 }, { 3, 8 }, { 3, 15 }, { 3, 22 }, { 3, 29 } }, { "MAR", "", "", "", "" } },
        { "fewer than three weeks", { { 4, 1 }, { 4, 8 } }, { "ABR", "" } },
        { "a week without days", { { 5, 6 }, { 0, 0 }, { 5, 20 } }, { "", "", "MAI" } },
        { "no weeks", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monthLabels(weeksStarting(calendar, c.starts), calendar), c.labels);
    }
}

TEST(HistoryGridTextTest, DayValue)
{
    EXPECT_EQ(dayValue({ 1800, 5400, 60 }), "Produção 25% · Consumo 75%");
    EXPECT_EQ(dayValue({ 600, 0, 0 }), "Produção 100% · Consumo 0%");
    EXPECT_EQ(dayValue({ 0, 0, 600 }), "Sem dados classificados");
    EXPECT_EQ(dayValue({ 0, 0, 0 }), "Sem dados classificados");
}

class HistoryGridTest : public ViewsFixture {};

TEST_F(HistoryGridTest, CellFills)
{
    makePanel();
    const struct {
        const char* name;
        DayTotals totals;
        DayCell::Fill fill;
        double green;
    } cases[] = {
        { "production only", { 600, 0, 0 }, DayCell::Fill::split, 18 },
        { "consumption only", { 0, 600, 0 }, DayCell::Fill::split, 0 },
        { "a quarter production", { 1800, 5400, 0 }, DayCell::Fill::split, 4.5 },
        { "pending only", { 0, 0, 600 }, DayCell::Fill::pendingOnly, 0 },
        { "no time", { 0, 0, 0 }, DayCell::Fill::empty, 0 },
    };
    DayCell cell(*panel, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cell.setDay(HistoryDay { "2024-03-09", calendar.date(2024, 3, 9), c.totals }, false, calendar);
        EXPECT_EQ(cell.fill(), c.fill);
        EXPECT_DOUBLE_EQ(cell.greenHeight(), c.green);
        EXPECT_EQ(cell.accessibleName(), "SÁB 9 MAR");
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&cell)->text(QAccessible::Value), dayValue(c.totals));
    }
}

TEST_F(HistoryGridTest, HoveredDayDrivesHeaderAndMetrics)
{
    // Yesterday: half an hour of production, an hour and a half of consumption, a minute pending.
    scheduler.shiftWallClock(-86'400.0);
    spend("org.gnome.Terminal", 1800, Category::production);
    spend("org.mozilla.Thunderbird", 5400, Category::consumption);
    spend("org.gnome.Nautilus", 60, Category::pending);
    scheduler.shiftWallClock(86'400.0 - 7260.003);
    tracker->refreshFocus();
    spend("org.gnome.Terminal", 600);
    makePanel();
    auto& header = find<HeaderCell>("header");
    auto& metrics = find<MetricsRow>("metrics");
    click(find("historyButton"));
    EXPECT_EQ(header.title(), "HISTÓRICO");
    EXPECT_EQ(header.value(), "2");
    EXPECT_EQ(metrics.production().valueText(), "100%");

    auto& grid = find<HistoryGrid>("historyGrid");
    auto* yesterday = grid.cell("2024-03-08");
    auto* today = grid.cell("2024-03-09");
    ASSERT_NE(yesterday, nullptr);
    ASSERT_NE(today, nullptr);
    enter(*yesterday);
    EXPECT_EQ(header.title(), "SEX 8 MAR");
    EXPECT_EQ(header.value(), "2:01:00");
    EXPECT_EQ(metrics.production().valueText(), "25%");
    EXPECT_EQ(metrics.consumption().valueText(), "75%");
    EXPECT_NEAR(metrics.greenWidth(), 80, 0.01);
    EXPECT_TRUE(yesterday->isOutlined());
    EXPECT_NEAR(yesterday->greenHeight(), 4.5, 0.001);

    enter(*today);
    EXPECT_EQ(header.title(), "SÁB 9 MAR");
    EXPECT_FALSE(yesterday->isOutlined());

    leave(find("historyDays"));
    EXPECT_EQ(header.title(), "HISTÓRICO");
    EXPECT_EQ(header.value(), "2");
    EXPECT_EQ(metrics.production().valueText(), "100%");
}

TEST_F(HistoryGridTest, ThirteenWeeksOfCellsUnderMonthLabels)
{
    makePanel();
    click(find("historyButton"));
    auto& grid = find<HistoryGrid>("historyGrid");
    const auto weeks = tracker->historyWeeks(13);
    EXPECT_EQ(grid.labels().size(), weeks.size());
    for (const auto& week : weeks) {
        for (const auto& day : week) {
            auto* cell = grid.cell(day.id);
            ASSERT_NE(cell, nullptr) << day.id;
            EXPECT_EQ(cell->size(), QSize(22, 22));
        }
    }
}

} // namespace
} // namespace balcora::test
