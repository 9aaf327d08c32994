// The history grid from the keyboard and through Qt's accessibility interface: one Tab stop, the
// arrows by days and weeks, Enter and Space as a click, the focus mark.
#include "ViewsFixture.h"

#include "tracker/Tracker.h"
#include "views/HistoryGrid.h"
#include "views/KeyboardNavigation.h"
#include "views/PanelBands.h"

#include <QAccessible>

namespace balcora::test {
namespace {

class HistoryKeyboardTest : public ViewsFixture {
public:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        // Thursday 7 March: 30 min of production, 10 of consumption. Friday: 5 min pending only.
        // Today, Saturday 9 March: a minute of production. The last week runs from Sunday 3 March.
        setWallClock(calendar.date(2024, 3, 7, 10));
        spend("org.gnome.Terminal", 1800, Category::production, "Terminal");
        spend("org.mozilla.Thunderbird", 600, Category::consumption, "Thunderbird");
        setWallClock(calendar.date(2024, 3, 8, 10));
        spend("org.gnome.Nautilus", 300, std::nullopt, "Arquivos");
        setWallClock(calendar.date(2024, 3, 9, 10));
        tracker->refreshFocus();
        spend("org.gnome.Terminal", 60);
        makePanel();
        panel->activateWindow();
        QApplication::setActiveWindow(panel.get());
        settle();
        if (auto* widget = QApplication::focusWidget())
            widget->clearFocus();
        click(find("historyButton"));
    }

    void setWallClock(Date moment) { scheduler.shiftWallClock(moment - scheduler.dateNow()); }

    HistoryGrid& grid() { return find<HistoryGrid>("historyGrid"); }
    HeaderCell& header() { return find<HeaderCell>("header"); }

    DayCell& cell(const std::string& id)
    {
        auto* found = grid().cell(id);
        if (!found)
            throw std::runtime_error("no cell " + id);
        return *found;
    }

    QAbstractButton& button(const char* name)
    {
        auto* found = grid().findChild<QAbstractButton*>(name);
        if (!found)
            throw std::runtime_error(std::string("no button ") + name);
        return *found;
    }

    static constexpr std::size_t lastWeek = PanelView::historyWeekCount - 1;

    // The focused widget's object name: "day:2024-03-07", "week:12", "quitButton"…
    static std::string where()
    {
        auto* widget = QApplication::focusWidget();
        return widget ? widget->objectName().toStdString() : "nothing";
    }

    static void press(int key)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        QTest::keyClick(target, Qt::Key(key));
        settle();
    }

    // The stops Tab walks from nothing focused until it comes round.
    std::vector<std::string> tabRound()
    {
        if (auto* widget = QApplication::focusWidget())
            widget->clearFocus();
        std::vector<std::string> walked;
        QTest::keyClick(panel.get(), Qt::Key_Tab);
        settle();
        while (walked.size() < 40 && (walked.empty() || where() != walked.front())) {
            walked.push_back(where());
            press(Qt::Key_Tab);
        }
        return walked;
    }
};

TEST_F(HistoryKeyboardTest, TabPassesTheGridAsOneStopLandingWhereItShould)
{
    const struct {
        const char* name;
        std::function<void(HistoryKeyboardTest&)> before;
        std::string entry;
    } cases[] = {
        { "nothing pinned: today", [](HistoryKeyboardTest&) {}, "day:2024-03-09" },
        { "a day pinned: that day", [](HistoryKeyboardTest& t) { click(t.cell("2024-03-07")); }, "day:2024-03-07" },
        { "a week pinned: its strip", [](HistoryKeyboardTest& t) { click(*t.grid().header(lastWeek - 1)); },
          "week:11" },
        { "the day last focused", [](HistoryKeyboardTest& t) { t.cell("2024-03-05").setFocus(Qt::TabFocusReason); },
          "day:2024-03-05" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel->unpinPeriod();
        c.before(*this);
        settle();
        const auto walked = tabRound();
        // A pinned period's rows follow the grid.
        ASSERT_GE(walked.size(), 6U);
        EXPECT_EQ(std::vector<std::string>(walked.begin(), walked.begin() + 3),
                  (std::vector<std::string> { "historyButton", "unmonitoredButton", c.entry }));
        EXPECT_EQ(std::vector<std::string>(walked.end() - 3, walked.end()),
                  (std::vector<std::string> { "pauseButton", "resetButton", "quitButton" }));
        const auto inGrid = std::count_if(walked.begin(), walked.end(), [](const std::string& name) {
            return name.starts_with("day:") || name.starts_with("week:");
        });
        EXPECT_EQ(inGrid, 1);
        // Back from the round's start, through the rows, to the same stop.
        for (std::size_t step = 0; step < walked.size() - 2; ++step)
            press(Qt::Key_Backtab);
        EXPECT_EQ(where(), c.entry) << "Shift+Tab comes back to the same stop";
    }
}

TEST_F(HistoryKeyboardTest, ArrowsMoveByDaysWithinAWeekAndByWeeksAlongARow)
{
    cell("2024-03-09").setFocus(Qt::TabFocusReason);
    // Where the focus goes, and what a screen reader hears there, through the accessibility interface.
    const struct {
        int key;
        const char* after;
        const char* heard;
    } steps[] = {
        { Qt::Key_Up, "day:2024-03-08", "SEX 8 MAR" },
        { Qt::Key_Up, "day:2024-03-07", "QUI 7 MAR" },
        { Qt::Key_Left, "day:2024-02-29", "QUI 29 FEV" }, // the week before, same weekday
        { Qt::Key_Right, "day:2024-03-07", "QUI 7 MAR" },
        { Qt::Key_Right, "day:2024-03-07", "QUI 7 MAR" }, // the last week: nowhere further
        { Qt::Key_Up, "day:2024-03-06", "QUA 6 MAR" },
        { Qt::Key_Up, "day:2024-03-05", "TER 5 MAR" }, // a day without time is a step too
        { Qt::Key_Up, "day:2024-03-04", "SEG 4 MAR" },
        { Qt::Key_Up, "day:2024-03-03", "DOM 3 MAR" },
        { Qt::Key_Up, "week:12", "SEMANA DE 3 MAR" }, // the strip over the column
        { Qt::Key_Left, "week:11", "SEMANA DE 25 FEV" },
        { Qt::Key_Down, "day:2024-02-25", "DOM 25 FEV" },
        { Qt::Key_Up, "week:11", "SEMANA DE 25 FEV" },
        { Qt::Key_Up, "historyButton", "Histórico por dia" }, // out of the grid, to the nearest button above
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.after);
        press(step.key);
        EXPECT_EQ(where(), step.after);
        auto* heard = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        ASSERT_NE(heard, nullptr);
        EXPECT_TRUE(heard->state().focused);
        EXPECT_EQ(heard->text(QAccessible::Name), QString::fromUtf8(step.heard));
    }
    // Down from a week's last day leaves the grid for the footer under it.
    cell("2024-03-09").setFocus(Qt::TabFocusReason);
    press(Qt::Key_Down);
    EXPECT_EQ(where(), "quitButton");
}

TEST_F(HistoryKeyboardTest, EnterAndSpaceDoWhatAClickDoesEscapeUnpins)
{
    const struct {
        const char* target;
        int key;
        std::optional<std::string> day;
        std::optional<std::string> week;
    } steps[] = {
        { "day:2024-03-07", Qt::Key_Return, "2024-03-07", std::nullopt },
        { "day:2024-03-07", Qt::Key_Space, std::nullopt, std::nullopt },
        { "day:2024-03-05", Qt::Key_Return, std::nullopt, std::nullopt }, // no time: nothing to list
        { "day:2024-03-08", Qt::Key_Enter, "2024-03-08", std::nullopt },  // pending time only
        { "week:12", Qt::Key_Return, std::nullopt, "2024-03-03" },
        { "week:12", Qt::Key_Space, std::nullopt, std::nullopt },
        { "week:12", Qt::Key_Space, std::nullopt, "2024-03-03" },
        { "week:12", Qt::Key_Escape, std::nullopt, std::nullopt },
        { "day:2024-03-09", Qt::Key_Space, "2024-03-09", std::nullopt },
        { "day:2024-03-09", Qt::Key_Escape, std::nullopt, std::nullopt },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.target) + " " + QTest::toString(QKeySequence(step.key)));
        button(step.target).setFocus(Qt::TabFocusReason);
        press(step.key);
        EXPECT_EQ(panel->pinnedDay(), step.day);
        EXPECT_EQ(panel->pinnedWeek(), step.week);
        EXPECT_EQ(where(), step.target) << "the focus stays where it was";
        EXPECT_EQ(panel->listing(), PanelView::Listing::history);
    }
}

TEST_F(HistoryKeyboardTest, TheFocusedDayIsTheOneTheHeaderDescribes)
{
    cell("2024-03-07").setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(header().title(), "QUI 7 MAR");
    EXPECT_EQ(find<MetricsRow>("metrics").production().valueText(), "75%");
    press(Qt::Key_Down);
    EXPECT_EQ(header().title(), "SEX 8 MAR");
    // Out of the grid: back to the history's own header.
    press(Qt::Key_Tab);
    EXPECT_EQ(where(), "pauseButton");
    EXPECT_EQ(header().title(), "HISTÓRICO");
}

TEST_F(HistoryKeyboardTest, LeavingTheHistoryWithADayFocusedHandsTheFocusOn)
{
    cell("2024-03-07").setFocus(Qt::TabFocusReason);
    settle();
    // Up to the week's strip; then another listing hides the grid under the focus.
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    ASSERT_EQ(where(), "week:12");
    click(find("unmonitoredButton"));
    settle();
    EXPECT_EQ(panel->listing(), PanelView::Listing::unmonitored);
    EXPECT_FALSE(grid().isVisible());
    EXPECT_TRUE(QApplication::focusWidget() == nullptr || QApplication::focusWidget()->isVisible());
    EXPECT_EQ(header().title(), "NÃO MONITORADOS");
    // Back in the history, Tab lands again where the keyboard was.
    click(find("historyButton"));
    cell("2024-03-09").setFocus(Qt::TabFocusReason);
    click(find("unmonitoredButton"));
    click(find("historyButton"));
    EXPECT_EQ(tabRound()[2], "day:2024-03-09");
}

TEST_F(HistoryKeyboardTest, DaysAndWeeksReadTheirTitleAndFiguresThroughTheAccessibilityInterface)
{
    const struct {
        const char* object;
        const char* name;
        const char* value;
        const char* description;
    } cases[] = {
        { "day:2024-03-07", "QUI 7 MAR", "Produção 75% · Consumo 25%", "40:00 · Produção 75% · Consumo 25%" },
        { "day:2024-03-08", "SEX 8 MAR", "Sem dados classificados", "5:00 · Sem dados classificados" },
        { "day:2024-03-05", "TER 5 MAR", "Sem dados classificados", "Sem tempo registrado" },
        { "week:12", "SEMANA DE 3 MAR", "Produção 76% · Consumo 24%", "46:00 · Produção 76% · Consumo 24%" },
        { "week:0", "SEMANA DE 10 DEZ", "Sem dados classificados", "Sem tempo registrado" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        auto* interface = QAccessible::queryAccessibleInterface(&button(c.object));
        ASSERT_NE(interface, nullptr);
        EXPECT_EQ(interface->role(), QAccessible::Button);
        EXPECT_EQ(interface->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(interface->text(QAccessible::Value), QString::fromUtf8(c.value));
        EXPECT_EQ(interface->text(QAccessible::Description), QString::fromUtf8(c.description));
        EXPECT_TRUE(interface->state().focusable);
    }

    // A screen reader's press is a click.
    auto* week = QAccessible::queryAccessibleInterface(grid().header(lastWeek));
    ASSERT_NE(week->actionInterface(), nullptr);
    week->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(panel->pinnedWeek(), "2024-03-03");
    QAccessible::queryAccessibleInterface(&cell("2024-03-07"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(panel->pinnedDay(), "2024-03-07");
}

TEST_F(HistoryKeyboardTest, TheFocusMarkIsABarUnderTheSquareNotARing)
{
    auto& day = cell("2024-03-07");
    // Focus also makes the day the described one, which outlines it as the pointer would: compare
    // with the day under the pointer.
    enter(day);
    settle();
    const auto hovered = day.grab().toImage();
    day.setFocus(Qt::TabFocusReason);
    settle();
    const auto focused = day.grab().toImage();
    const Palette palette = Palette::of(day);
    const double scale = focused.devicePixelRatio();
    const auto at = [&](const QImage& image, double x, double y) {
        return image.pixelColor(int(x * scale), int(y * scale)).rgb();
    };
    const double offset = (DayCell::pitch - DayCell::square) / 2.0;
    const double barY = offset + DayCell::square + 1;
    EXPECT_EQ(at(focused, DayCell::pitch / 2.0, barY), palette.foreground.rgb());
    EXPECT_NE(at(hovered, DayCell::pitch / 2.0, barY), palette.foreground.rgb());
    // The square and its one-point outline as without the focus: no thicker outline, no ring
    // around the cell.
    for (const auto& point : { QPointF(offset + 1.5, DayCell::pitch / 2.0), QPointF(DayCell::pitch / 2.0, offset + 1.5),
                               QPointF(offset + 0.5, DayCell::pitch / 2.0), QPointF(DayCell::pitch / 2.0, offset + 6) }) {
        SCOPED_TRACE(point.x() * 100 + point.y());
        EXPECT_EQ(at(focused, point.x(), point.y()), at(hovered, point.x(), point.y()));
    }
    for (const auto& point : { QPointF(0.5, DayCell::pitch / 2.0), QPointF(DayCell::pitch / 2.0, 0.5),
                               QPointF(DayCell::pitch - 0.5, DayCell::pitch / 2.0) }) {
        SCOPED_TRACE(point.x() * 100 + point.y());
        EXPECT_NE(at(focused, point.x(), point.y()), palette.foreground.rgb());
    }
}

} // namespace
} // namespace balcora::test
