#include "ShellFixture.h"

#include "app/shell/Popover.h"
#include "views/GridButtonStyle.h"

#include <QAccessible>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace balcora {
namespace {

TEST(PopoverKeyboard, OpensUnfocusedTabBringsTheFocusInEscapeClosesMenuThenPanel)
{
    test::application();
    Popover popover;
    auto* content = new QWidget();
    auto* first = new GridButton(content);
    first->setObjectName("first");
    first->setGeometry(0, 0, 160, 44);
    auto* second = new GridButton(content);
    second->setObjectName("second");
    second->setGeometry(160, 0, 160, 44);
    popover.setContent(content);
    QSignalSpy closed(&popover, &Popover::didClose);
    popover.open(QRect(500, 10, 1, 1));
    QApplication::setActiveWindow(&popover);
    QCoreApplication::processEvents();

    // The root carries the program's name for screen readers; no control holds the focus.
    auto* root = QAccessible::queryAccessibleInterface(&popover);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(QAccessible::Name), QStringLiteral("balcora"));
    EXPECT_EQ(QApplication::focusWidget(), &popover);

    QTest::keyClick(&popover, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), second);

    // A menu of the panel takes the first Escape; the second closes the panel.
    QMenu menu(content);
    menu.addAction(QStringLiteral("Mostrar todos"));
    menu.popup(QPoint(520, 60));
    QCoreApplication::processEvents();
    ASSERT_TRUE(menu.isVisible());
    QTest::keyClick(&menu, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(popover.isShown());
    EXPECT_EQ(closed.count(), 0);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &popover, Qt::Key_Escape);
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(closed.count(), 1);
}

TEST(PopoverPosition, SitsUnderOrOverTheItemInsideTheScreen)
{
    const QRect screen(0, 0, 1024, 768);
    const QSize size(Popover::contentWidth, Popover::contentHeight);
    const struct {
        const char* name;
        QRect anchor;
        QRect available;
        QPoint expected;
    } cases[] = {
        { "top panel with a strut: below the panel, centred on the click", { 500, 10, 1, 1 }, { 0, 28, 1024, 740 },
          { 500 - 160, 28 + Popover::gap } },
        { "panel without a strut: below the click", { 500, 10, 1, 1 }, screen, { 340, 11 + Popover::gap } },
        { "item rectangle known: below its bottom edge", { 600, 0, 24, 24 }, screen, { 611 - 160, 24 + Popover::gap } },
        { "near the right edge: kept on screen", { 1015, 10, 1, 1 }, { 0, 28, 1024, 740 },
          { 1024 - 320, 28 + Popover::gap } },
        { "near the left edge: kept on screen", { 5, 10, 1, 1 }, { 0, 28, 1024, 740 }, { 0, 28 + Popover::gap } },
        { "bottom panel: above it", { 500, 755, 1, 1 }, { 0, 0, 1024, 740 }, { 340, 740 - 352 - Popover::gap } },
        { "second screen to the right", { 1500, 10, 1, 1 }, { 1024, 28, 800, 572 },
          { 1340, 28 + Popover::gap } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect ownScreen = c.available.left() >= 1024 ? QRect(1024, 0, 800, 600) : screen;
        EXPECT_EQ(popoverPosition(c.anchor, ownScreen, c.available, size), c.expected);
    }
}

// Where a Wayland desktop cannot let the window place itself, the hook hears what it asks for.
TEST(PopoverPlacement, TellsItsTitleSizeAndAnchorBeforeShowingAndNothingOnceHidden)
{
    test::application();
    Popover popover;
    std::vector<std::optional<Popover::Placement>> told;
    bool shownWhenTold = true;
    popover.setPlacementHook([&](const std::optional<Popover::Placement>& placement) {
        shownWhenTold = popover.isVisible();
        told.push_back(placement);
    });
    EXPECT_EQ(popover.windowTitle(), QStringLiteral("balcora"));

    popover.open(QRect(500, 10, 1, 1));
    ASSERT_EQ(told.size(), 1u);
    ASSERT_TRUE(told[0].has_value());
    EXPECT_FALSE(shownWhenTold) << "told before the window is shown";
    EXPECT_EQ(told[0]->title, QStringLiteral("balcora"));
    EXPECT_EQ(told[0]->size, QSize(Popover::contentWidth, Popover::contentHeight));
    EXPECT_EQ(told[0]->anchor, QRect(500, 10, 1, 1));

    popover.close();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told[1].has_value());

    // The shell's guess of the item's place is no anchor for the desktop.
    popover.open(QRect(900, 0, 1, 1), false);
    ASSERT_EQ(told.size(), 3u);
    ASSERT_TRUE(told[2].has_value());
    EXPECT_FALSE(told[2]->anchor.has_value());
    popover.close();
}

} // namespace
} // namespace balcora
