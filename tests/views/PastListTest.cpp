// A past day's or week's items under the history grid: pinning, the lists, unpinning, classifying.
#include "ViewsFixture.h"

#include "model/Values.h"
#include "tracker/Tracker.h"
#include "views/ActivityRow.h"
#include "views/HistoryGrid.h"
#include "views/KeyboardNavigation.h"
#include "views/PanelBands.h"

#include <QAccessible>

#include <cmath>

namespace balcora::test {
namespace {

QString durationText(double seconds) { return QString::fromStdString(duration(seconds)); }

class PastListTest : public ViewsFixture {
public:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        // Thursday: 30 min of terminal, 10 of mail. Friday: 5 min of terminal, 2 of files, pending.
        // Today, Saturday: a minute of terminal. The week runs from Sunday 3 March.
        setWallClock(calendar.date(2024, 3, 7, 10));
        spend("org.gnome.Terminal", 1800, Category::production, "Terminal");
        spend("org.mozilla.Thunderbird", 600, Category::consumption, "Thunderbird");
        setWallClock(calendar.date(2024, 3, 8, 10));
        spend("org.gnome.Terminal", 300);
        spend("org.gnome.Nautilus", 120, std::nullopt, "Arquivos");
        setWallClock(calendar.date(2024, 3, 9, 10));
        tracker->refreshFocus();
        spend("org.gnome.Terminal", 60);
        makePanel();
        click(find("historyButton"));
    }

    void setWallClock(Date moment) { scheduler.shiftWallClock(moment - scheduler.dateNow()); }

    HistoryGrid& grid() { return find<HistoryGrid>("historyGrid"); }
    HeaderCell& header() { return find<HeaderCell>("header"); }
    RowList& pastList() { return find<RowList>("pastList"); }

    DayCell& cell(const std::string& id)
    {
        auto* found = grid().cell(id);
        if (!found)
            throw std::runtime_error("no cell " + id);
        return *found;
    }

    void clickWeekHeader(std::size_t column)
    {
        QTest::mouseClick(&grid(), Qt::LeftButton, {}, grid().weekHeader(column).center());
    }

    std::vector<std::pair<std::string, double>> listed() const
    {
        std::vector<std::pair<std::string, double>> items;
        for (const auto& item : panel->pastList())
            items.emplace_back(item.activity->key(), std::round(item.seconds)); // spend() adds a millisecond
        return items;
    }
};

using Items = std::vector<std::pair<std::string, double>>;

TEST_F(PastListTest, ClickOnADayPinsItAndListsItsItemsUnderTheGrid)
{
    click(cell("2024-03-07"));
    EXPECT_EQ(panel->pinnedDay(), "2024-03-07");
    EXPECT_EQ(cell("2024-03-07").toolTip(), "QUI 7 MAR · clique para ver os apps e sites do dia");
    EXPECT_EQ(cell("2024-03-05").toolTip(), QString()) << "nothing to list";
    EXPECT_EQ(header().title(), "QUI 7 MAR");
    EXPECT_EQ(header().value(), durationText(2400));
    EXPECT_EQ(find<MetricsRow>("metrics").production().valueText(), "75%");
    EXPECT_EQ(listed(), (Items { { "app:org.gnome.Terminal", 1800 }, { "app:org.mozilla.Thunderbird", 600 } }));

    // The grid stays, smaller at the top, and the rows scroll in the rest of the area: at least two.
    EXPECT_TRUE(grid().isVisible());
    EXPECT_TRUE(cell("2024-03-07").isOutlined());
    EXPECT_EQ(cell("2024-03-07").size(), QSize(DayCell::compactPitch, DayCell::compactPitch));
    ASSERT_TRUE(pastList().isVisible());
    const int gridHeight = grid().contentHeight(true);
    EXPECT_EQ(grid().height(), gridHeight);
    EXPECT_EQ(pastList().geometry(),
              QRect(0, gridHeight, PanelView::panelWidth, PanelView::listingHeight - gridHeight));
    EXPECT_GE(pastList().height(), 2 * PanelView::rowHeight);
    EXPECT_EQ(pastList().rowCount(), 2U);

    // The row of today's style: the day's time, not today's, in its text and its accessible description.
    auto* terminal = pastList().row("app:org.gnome.Terminal");
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->durationText(), durationText(1800));
    EXPECT_EQ(terminal->accessibleName(), "Terminal");
    EXPECT_EQ(terminal->accessibleDescription(), durationText(1800));
    EXPECT_FALSE(terminal->showsActiveDot()) << "a past day has no item in front";
    EXPECT_TRUE(terminal->productionButton()->isSelected());
}

TEST_F(PastListTest, HoverMovesNothingWhileADayIsPinned)
{
    click(cell("2024-03-07"));
    enter(cell("2024-03-08"));
    EXPECT_EQ(header().title(), "QUI 7 MAR");
    EXPECT_FALSE(cell("2024-03-08").isOutlined());

    click(cell("2024-03-07"));
    enter(cell("2024-03-08"));
    EXPECT_EQ(header().title(), "SEX 8 MAR") << "hover is back once nothing is pinned";
}

TEST_F(PastListTest, ADayWithoutDataDoesNotPin)
{
    click(cell("2024-03-05"));
    EXPECT_EQ(panel->pinnedDay(), std::nullopt);
    EXPECT_FALSE(pastList().isVisible());
    EXPECT_EQ(grid().height(), PanelView::listingHeight);
}

TEST_F(PastListTest, UnpinningGoesBackToTheGridAlone)
{
    const struct {
        const char* name;
        std::function<void(PastListTest&)> unpin;
        PanelView::Listing listing;
    } cases[] = {
        { "second click on the day", [](PastListTest& t) { click(t.cell("2024-03-07")); }, PanelView::Listing::history },
        { "escape", [](PastListTest& t) { QTest::keyClick(t.panel.get(), Qt::Key_Escape); },
          PanelView::Listing::history },
        { "leaving the history", [](PastListTest& t) { click(t.find("historyButton")); },
          PanelView::Listing::activities },
        { "another listing", [](PastListTest& t) { click(t.find("unmonitoredButton")); },
          PanelView::Listing::unmonitored },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (panel->listing() != PanelView::Listing::history)
            click(find("historyButton"));
        click(cell("2024-03-07"));
        ASSERT_EQ(panel->pinnedDay(), "2024-03-07");
        c.unpin(*this);
        EXPECT_EQ(panel->pinnedDay(), std::nullopt);
        EXPECT_EQ(panel->listing(), c.listing);
        EXPECT_FALSE(pastList().isVisible());
        if (c.listing == PanelView::Listing::history) {
            EXPECT_EQ(header().title(), "HISTÓRICO");
            EXPECT_EQ(grid().height(), PanelView::listingHeight);
            EXPECT_FALSE(cell("2024-03-07").isOutlined());
            EXPECT_EQ(cell("2024-03-07").size(), QSize(DayCell::pitch, DayCell::pitch));
        }
        if (panel->listing() == PanelView::Listing::history)
            click(find("historyButton"));
    }
}

TEST_F(PastListTest, EnterOrSpaceOnAFocusedDayPinsAndUnpinsIt)
{
    panel->activateWindow();
    QApplication::setActiveWindow(panel.get());
    EXPECT_TRUE(isKeyboardStop(cell("2024-03-07")));
    cell("2024-03-07").setFocus(Qt::TabFocusReason);
    QTest::keyClick(&cell("2024-03-07"), Qt::Key_Return);
    EXPECT_EQ(panel->pinnedDay(), "2024-03-07");
    QTest::keyClick(&cell("2024-03-07"), Qt::Key_Space);
    EXPECT_EQ(panel->pinnedDay(), std::nullopt);

    // A week is a column: the next day is under.
    QTest::keyClick(&cell("2024-03-07"), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), grid().cell("2024-03-08"));
}

TEST_F(PastListTest, ClickOverAWeeksColumnListsTheWeekSummed)
{
    const auto weeks = tracker->historyWeeks(PanelView::historyWeekCount);
    const std::size_t last = weeks.size() - 1;
    ASSERT_EQ(weeks[last].front().id, "2024-03-03");
    clickWeekHeader(last);
    EXPECT_EQ(grid().weekTip(grid().weekHeader(last).center()),
              "SEMANA DE 3 MAR · clique para ver os apps e sites da semana");
    EXPECT_EQ(panel->pinnedWeek(), "2024-03-03");
    EXPECT_EQ(header().title(), "SEMANA DE 3 MAR");
    EXPECT_EQ(header().value(), durationText(1800 + 600 + 300 + 120 + 60));
    EXPECT_EQ(listed(), (Items { { "app:org.gnome.Terminal", 2160 },
                                 { "app:org.mozilla.Thunderbird", 600 },
                                 { "app:org.gnome.Nautilus", 120 } }));
    for (const auto& day : weeks[last])
        EXPECT_TRUE(cell(day.id).isOutlined()) << day.id;
    EXPECT_EQ(pastList().row("app:org.gnome.Terminal")->durationText(), durationText(2160));

    // A day's click moves the pin from the week to the day; the week's own click unpins.
    click(cell("2024-03-08"));
    EXPECT_EQ(panel->pinnedWeek(), std::nullopt);
    EXPECT_EQ(listed(), (Items { { "app:org.gnome.Terminal", 300 }, { "app:org.gnome.Nautilus", 120 } }));
    clickWeekHeader(last);
    clickWeekHeader(last);
    EXPECT_EQ(panel->pinnedWeek(), std::nullopt);
    EXPECT_FALSE(pastList().isVisible());

    // A week with no listed item says so.
    clickWeekHeader(0);
    EXPECT_EQ(pastList().rowCount(), 0U);
    EXPECT_EQ(pastList().footnote(), "Nenhum app ou site com tempo nesta semana.");
}

TEST_F(PastListTest, ArrowsOnAPastDayClassifyTheWholeHistory)
{
    click(cell("2024-03-08"));
    auto* files = pastList().row("app:org.gnome.Nautilus");
    ASSERT_NE(files, nullptr);
    EXPECT_FALSE(files->productionButton()->isSelected());
    click(*files->consumptionButton());

    EXPECT_EQ(tracker->activity("app:org.gnome.Nautilus")->category(), Category::consumption);
    const auto friday = tracker->dayTotals().at("2024-03-08");
    EXPECT_NEAR(friday.production, 300, 0.01);
    EXPECT_NEAR(friday.consumption, 120, 0.01);
    EXPECT_EQ(friday.pending, 0);
    // The panel followed: same day pinned, its share and the row's arrow moved.
    EXPECT_EQ(panel->pinnedDay(), "2024-03-08");
    EXPECT_EQ(find<MetricsRow>("metrics").production().valueText(), "71%");
    EXPECT_TRUE(pastList().row("app:org.gnome.Nautilus")->consumptionButton()->isSelected());
}

} // namespace
} // namespace balcora::test
