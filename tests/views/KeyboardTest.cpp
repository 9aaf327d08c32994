// The panel from the keyboard and through Qt's accessibility interface, as a screen reader sees it.

#include "ViewsFixture.h"

#include "tracker/Tracker.h"
#include "views/ActivityRow.h"
#include "views/GridButtonStyle.h"
#include "views/PanelBands.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QScrollBar>

namespace balcora::test {
namespace {

class KeyboardTest : public ViewsFixture {
public:
    PanelView& activePanel()
    {
        auto& shown = makePanel();
        shown.activateWindow();
        QApplication::setActiveWindow(&shown);
        settle();
        // The popover that hosts the panel takes the focus itself, so no control holds it.
        if (auto* widget = focused())
            widget->clearFocus();
        return shown;
    }

    static QWidget* focused() { return QApplication::focusWidget(); }

    // The focused widget as "row name/button name", or the button's name outside the rows.
    static std::string where()
    {
        auto* widget = focused();
        if (!widget)
            return "nothing";
        for (auto* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto* row = qobject_cast<ActivityRow*>(parent))
                return row->activity()->name() + "/" + widget->objectName().toStdString();
        }
        return widget->objectName().toStdString();
    }

    static void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* target = focused() ? focused() : QApplication::activeWindow();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        settle();
    }
};

TEST_F(KeyboardTest, TabWalksTheButtonsInReadingOrderFromNone)
{
    spend("org.gnome.TextEditor", 600, Category::production, "Editor");
    spend("org.gnome.Terminal", 300, Category::consumption, "Terminal");
    activePanel();
    // A click does not take the focus.
    EXPECT_EQ(where(), "nothing");
    click(find("resetButton"));
    EXPECT_EQ(where(), "nothing");
    alerts.answer(AlertAnswer::cancel);

    const std::vector<std::string> order {
        "historyButton",       "unmonitoredButton",
        "Editor/stopButton",   "Editor/productionButton",   "Editor/consumptionButton",
        "Terminal/stopButton", "Terminal/productionButton", "Terminal/consumptionButton",
        "pauseButton",         "resetButton",               "quitButton",
    };
    QWidget* start = panel.get();
    QTest::keyClick(start, Qt::Key_Tab);
    std::vector<std::string> walked { where() };
    for (std::size_t i = 1; i < order.size() + 1; ++i) {
        press(Qt::Key_Tab);
        walked.push_back(where());
    }
    auto expected = order;
    expected.push_back(order.front()); // round again
    EXPECT_EQ(walked, expected);

    press(Qt::Key_Backtab);
    EXPECT_EQ(where(), "quitButton");
}

TEST_F(KeyboardTest, ArrowsMoveByRowsAndAlongThem)
{
    spend("org.gnome.TextEditor", 600, Category::production, "Editor");
    spend("org.gnome.Terminal", 300, Category::consumption, "Terminal");
    activePanel();
    QTest::keyClick(panel.get(), Qt::Key_Tab);
    ASSERT_EQ(where(), "historyButton");

    const struct {
        int key;
        const char* after;
    } steps[] = {
        { Qt::Key_Down, "Editor/productionButton" },
        { Qt::Key_Down, "Terminal/productionButton" },
        { Qt::Key_Right, "Terminal/consumptionButton" },
        { Qt::Key_Right, "Terminal/consumptionButton" }, // the row's end
        { Qt::Key_Up, "Editor/consumptionButton" },
        { Qt::Key_Left, "Editor/productionButton" },
        { Qt::Key_Left, "Editor/stopButton" },
        { Qt::Key_Down, "Terminal/stopButton" },
        { Qt::Key_Down, "resetButton" },
        { Qt::Key_Down, "resetButton" }, // the panel's bottom
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.after);
        press(step.key);
        EXPECT_EQ(where(), step.after);
    }
}

TEST_F(KeyboardTest, DownPastTheLastVisibleRowScrollsTheList)
{
    for (int i = 0; i < 8; ++i)
        spend("org.example.App" + std::to_string(i), 900 - i * 60, Category::production, "App " + std::to_string(i));
    activePanel();
    auto& list = find<RowList>("activitiesList");
    QTest::keyClick(panel.get(), Qt::Key_Tab);
    for (int row = 0; row < 5; ++row)
        press(Qt::Key_Down);
    EXPECT_EQ(where(), "App 4/productionButton");
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
    press(Qt::Key_Down);
    EXPECT_EQ(where(), "App 5/productionButton");
    EXPECT_EQ(list.verticalScrollBar()->value(), PanelView::rowHeight);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(where(), "App 7/productionButton");
    // The last row: on to the footer.
    press(Qt::Key_Down);
    EXPECT_EQ(where(), "quitButton");
    // And back up through the list, which scrolls back.
    for (int row = 0; row < 8; ++row)
        press(Qt::Key_Up);
    EXPECT_EQ(where(), "App 0/productionButton");
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
}

TEST_F(KeyboardTest, TabPastTheLastVisibleRowScrollsItIntoView)
{
    for (int i = 0; i < 8; ++i)
        spend("org.example.App" + std::to_string(i), 900 - i * 60, Category::production, "App " + std::to_string(i));
    activePanel();
    auto& list = find<RowList>("activitiesList");
    auto* viewport = list.viewport();
    const auto rowInView = [&] {
        QWidget* row = focused();
        while (row && !qobject_cast<ActivityRow*>(row))
            row = row->parentWidget();
        if (!row)
            return false;
        const QRect shown(row->mapTo(viewport, QPoint(0, 0)), row->size());
        return viewport->rect().contains(shown);
    };
    // Through every row's three buttons, forward then back: each focused row stands whole in view.
    QTest::keyClick(panel.get(), Qt::Key_Tab);
    press(Qt::Key_Tab);
    std::vector<std::string> rows;
    for (int step = 0; step < 8 * 3; ++step) {
        press(Qt::Key_Tab);
        SCOPED_TRACE(where());
        EXPECT_TRUE(rowInView());
        if (where().ends_with("/stopButton"))
            rows.push_back(where());
    }
    EXPECT_EQ(rows.size(), 8U);
    EXPECT_EQ(rows.back(), "App 7/stopButton");
    EXPECT_EQ(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum());
    press(Qt::Key_Tab);
    EXPECT_EQ(where(), "pauseButton");
    press(Qt::Key_Backtab);
    EXPECT_EQ(where(), "App 7/consumptionButton");
    for (int step = 0; step < 8 * 3 - 1; ++step) {
        press(Qt::Key_Backtab);
        SCOPED_TRACE(where());
        EXPECT_TRUE(rowInView());
    }
    EXPECT_EQ(where(), "App 0/stopButton");
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
    press(Qt::Key_Backtab);
    EXPECT_EQ(where(), "unmonitoredButton");
}

TEST_F(KeyboardTest, ReturnAndSpacePress)
{
    const auto editor = spend("org.gnome.TextEditor", 600, std::nullopt, "Editor");
    activePanel();
    QTest::keyClick(panel.get(), Qt::Key_Tab);
    press(Qt::Key_Down);
    ASSERT_EQ(where(), "Editor/productionButton");
    press(Qt::Key_Return);
    EXPECT_EQ(editor->categoryValue(), "production");
    press(Qt::Key_Right);
    press(Qt::Key_Space);
    EXPECT_EQ(editor->categoryValue(), "consumption");
    // Enter on the stop button asks for the stop confirmation.
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    ASSERT_EQ(where(), "Editor/stopButton");
    press(Qt::Key_Enter);
    EXPECT_EQ(panel->pendingStop(), editor);
}

TEST_F(KeyboardTest, TheFocusMarkIsABarInsideTheCellNotARing)
{
    spend("org.gnome.TextEditor", 600, Category::production, "Editor");
    activePanel();
    auto& button = find<QAbstractButton>("resetButton");
    const auto unfocused = button.grab().toImage();
    button.setFocus(Qt::TabFocusReason);
    settle();
    const auto marked = button.grab().toImage();
    const Palette palette = Palette::of(button);
    const double scale = marked.devicePixelRatio();
    const auto at = [&](const QImage& image, double x, double y) {
        return image.pixelColor(int(x * scale), int(y * scale));
    };
    // The bar: the foreground colour under the middle of the label.
    const double barY = button.height() - GridButtonStyle::focusBarInset - GridButtonStyle::focusBarHeight / 2;
    EXPECT_EQ(at(marked, button.width() / 2.0, barY).rgb(), palette.foreground.rgb());
    EXPECT_NE(at(unfocused, button.width() / 2.0, barY).rgb(), palette.foreground.rgb());
    // No ring: the edges carry only the faint tint, never the foreground.
    for (const auto& point : { QPointF(0.5, button.height() / 2.0), QPointF(button.width() / 2.0, 0.5),
                               QPointF(2, button.height() - 1.5) }) {
        SCOPED_TRACE(point.x());
        EXPECT_NE(at(marked, point.x(), point.y()).rgb(), palette.foreground.rgb());
    }
    button.clearFocus();
    settle();
    EXPECT_EQ(button.grab().toImage(), unfocused);
}

TEST_F(KeyboardTest, EveryControlHasAnAccessibleNameAndTheArrowsTheirState)
{
    const auto editor = spend("org.gnome.TextEditor", 600, Category::production, "Editor");
    spend("org.gnome.Terminal", 300, std::nullopt, "Terminal");
    activePanel();
    for (auto* button : panel->findChildren<QAbstractButton*>()) {
        if (!button->isVisible())
            continue;
        SCOPED_TRACE(button->objectName().toStdString());
        auto* interface = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(interface, nullptr);
        EXPECT_EQ(interface->role(), QAccessible::Button);
        EXPECT_FALSE(interface->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(interface->state().focusable);
    }

    const auto stateOf = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->state(); };
    auto* row = find<RowList>("activitiesList").row("app:org.gnome.TextEditor");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(stateOf(row->productionButton()).checkable);
    EXPECT_TRUE(stateOf(row->productionButton()).checked);
    EXPECT_FALSE(stateOf(row->consumptionButton()).checked);
    tracker->classify(editor, Category::consumption);
    panel->refresh();
    EXPECT_FALSE(stateOf(row->productionButton()).checked);
    EXPECT_TRUE(stateOf(row->consumptionButton()).checked);
    auto* pending = find<RowList>("activitiesList").row("app:org.gnome.Terminal");
    EXPECT_FALSE(stateOf(pending->productionButton()).checked);
    EXPECT_FALSE(stateOf(pending->consumptionButton()).checked);
}

} // namespace
} // namespace balcora::test
