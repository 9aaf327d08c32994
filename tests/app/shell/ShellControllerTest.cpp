#include "ShellFixture.h"

#include "app/shell/Popover.h"
#include "app/shell/SettingsWindow.h"
#include "setup/Setup.h"
#include "storage/ActivityStore.h"
#include "tracker/Tracker.h"

#include <QAction>
#include <QMenu>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolButton>
#include <QMessageBox>
#include <QTest>

#include <fstream>

namespace balcora::test {
namespace {

using ::testing::ElementsAre;

std::vector<QAction*> entries(const QMenu& menu)
{
    const auto actions = menu.actions();
    return { actions.begin(), actions.end() };
}

std::vector<std::string> titles(const QMenu& menu)
{
    std::vector<std::string> result;
    for (auto* action : menu.actions())
        result.push_back(action->isSeparator() ? "" : action->text().toStdString());
    return result;
}

class LaunchTest : public ShellFixture {};

TEST_F(LaunchTest, UnopenableStoreShowsOneAlertAndBuildsNothing)
{
    // A file where the application-support folder should be: the store cannot be created.
    applicationSupport = dir.path() / "not-a-folder";
    std::ofstream(applicationSupport) << "x";
    legacyDefaults.set("paused", PlistValue(true));

    EXPECT_EQ(launch(), ShellController::LaunchResult::storeUnavailable);
    scheduler.runMainQueue();

    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Não foi possível abrir os dados do balcora"));
    EXPECT_FALSE(alerts[0].second.isEmpty());
    EXPECT_EQ(traysMade, 0);
    EXPECT_EQ(controller->trayItem(), nullptr);
    EXPECT_EQ(controller->tracker(), nullptr);
    EXPECT_EQ(controller->setup(), nullptr);
    EXPECT_EQ(controller->popover(), nullptr);
    // The preferences were carried over first.
    EXPECT_TRUE(defaults.boolValue("paused"));
}

TEST_F(LaunchTest, BuildsInOrderAndOpensThePanelWhileSetupIsUnfinished)
{
    legacyDefaults.set("paused", PlistValue(true));
    ASSERT_EQ(launch(), ShellController::LaunchResult::running);

    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(std::filesystem::exists(applicationSupport / ActivityStore::folderName / ActivityStore::storeName));
    ASSERT_EQ(traysMade, 1);
    EXPECT_FALSE(trayMadeWhileTrackerStarted);
    EXPECT_TRUE(controller->tracker()->started());
    EXPECT_EQ(tray->shows, 1);
    // The migrated pause reached the tracker before the first title.
    ASSERT_FALSE(tray->titles.empty());
    EXPECT_EQ(tray->titles.front().title(), "Ⅱ —/—");
    EXPECT_EQ(tray->toolTips.front().toStdString(),
              "balcora · Sem dados classificados · 0:00 · Pausado · Clique direito para Ajustes");
    EXPECT_EQ(tray->menu, controller->statusMenu());
    ASSERT_NE(controller->mainMenu(), nullptr);

    // The panel opens on the main queue, right after launch.
    EXPECT_FALSE(controller->popover()->isShown());
    scheduler.runMainQueue();
    EXPECT_TRUE(controller->popover()->isShown());
    EXPECT_TRUE(controller->tracker()->inspecting());
}

TEST_F(LaunchTest, FinishedSetupShowsOnlyTheTrayItem)
{
    launchFinished();
    EXPECT_FALSE(controller->popover()->isShown());
    EXPECT_EQ(panelsMade, 0);
}

TEST_F(LaunchTest, GrantedStepOpensThePanel)
{
    ASSERT_EQ(launch(), ShellController::LaunchResult::running);
    scheduler.drainAll();
    controller->closePopover();
    ASSERT_FALSE(controller->popover()->isShown());

    loginItem.current = LoginItemStatus::enabled;
    scheduler.advance(Setup::refreshInterval);
    // The refresh's permission read comes back from the background queue.
    scheduler.drainAll();
    EXPECT_TRUE(controller->popover()->isShown());
}

class StatusTest : public ShellFixture {};

TEST_F(StatusTest, TitleAndToolTipAreAssignedOnlyWhenTheyChange)
{
    launchFinished();
    auto& tracker = *controller->tracker();
    activate("com.example.editor");
    scheduler.advance(3);
    const auto titlesBefore = tray->titles.size();
    const auto toolTipsBefore = tray->toolTips.size();

    // Unclassified time: the title stays "↑ —/—", the duration in the tooltip moves every second.
    scheduler.advance(5);
    EXPECT_EQ(tray->titles.size(), titlesBefore);
    EXPECT_EQ(tray->toolTips.size(), toolTipsBefore + 5);
    EXPECT_EQ(tray->titles.back().title(), "↑ —/—");

    // Classifying changes the title once; later seconds of the same share keep it.
    tracker.classify(tracker.activity("app:com.example.editor"), Category::production);
    ASSERT_EQ(tray->titles.size(), titlesBefore + 1);
    EXPECT_EQ(tray->titles.back().title(), "↑ 100/0");
    EXPECT_EQ(tray->titles.back().tint, StatusTint::green);
    scheduler.advance(4);
    EXPECT_EQ(tray->titles.size(), titlesBefore + 1);

    // A revision with nothing new assigns nothing.
    const auto toolTips = tray->toolTips.size();
    controller->updateStatus();
    EXPECT_EQ(tray->toolTips.size(), toolTips);
    EXPECT_EQ(tray->titles.size(), titlesBefore + 1);
}

TEST_F(StatusTest, PausingGreysTheTitle)
{
    launchFinished();
    auto& tracker = *controller->tracker();
    activate("com.example.editor");
    scheduler.advance(2);
    tracker.classify(tracker.activity("app:com.example.editor"), Category::consumption);
    EXPECT_EQ(tray->titles.back().title(), "↓ 0/100");
    EXPECT_EQ(tray->titles.back().tint, StatusTint::red);

    tracker.togglePause();
    EXPECT_EQ(tray->titles.back().title(), "Ⅱ 0/100");
    EXPECT_EQ(tray->titles.back().tint, StatusTint::secondary);
    EXPECT_TRUE(tray->toolTips.back().contains(QStringLiteral(" · Pausado · ")));
}

// Away from the desktop nothing of ours may wake the process: no tick, no setup pass, no pause
// of the tray, whichever way the session went away and whether the setup is done or not.
TEST_F(StatusTest, IdleArmsNoTimersAndTheReturnTicksAgain)
{
    struct Away {
        const char* what;
        SimNotificationCenter ShellFixture::*center;
        std::string_view leave;
        std::string_view back;
    };
    const Away ways[] = {
        { "screen locked", &ShellFixture::distributedCenter, notifications::screenIsLocked,
          notifications::screenIsUnlocked },
        { "screensaver", &ShellFixture::workspaceCenter, notifications::screensDidSleep,
          notifications::screensDidWake },
        { "asleep", &ShellFixture::workspaceCenter, notifications::willSleep, notifications::didWake },
        { "session inactive", &ShellFixture::workspaceCenter, notifications::sessionDidResignActive,
          notifications::sessionDidBecomeActive },
    };
    for (const bool setupDone : { false, true }) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(way.what) + (setupDone ? ", setup done" : ", setup pending"));
            if (controller)
                controller->willTerminate();
            controller.reset();
            // The editor's activation below must be a turn from what was in front, or the
            // setup's panel stays open over it.
            workspace.setFrontmost(std::nullopt);
            defaults.set("setupDoneV1", PlistValue(setupDone));
            ASSERT_EQ(launch(), ShellController::LaunchResult::running);
            scheduler.drainAll();
            ASSERT_EQ(controller->setup()->isReady(), setupDone);
            activate("com.example.editor");
            const auto settles = tray->settledAfter.size();
            scheduler.advance(3);
            // The tick, and the setup's pass while it waits; while counting, the tray may pace
            // its tooltip.
            ASSERT_EQ(scheduler.activeTimerCount(), setupDone ? 1U : 2U);
            EXPECT_EQ(tray->settledAfter.size(), settles);

            (this->*way.center).post(way.leave);
            scheduler.drainAll();
            EXPECT_EQ(scheduler.activeTimerCount(), 0U);
            // The final figures go out at once, not from a timer of the tray.
            ASSERT_GT(tray->settledAfter.size(), settles);
            EXPECT_EQ(tray->settledAfter.back(), tray->toolTips.size());
            const auto titles = tray->titles.size();
            const auto toolTips = tray->toolTips.size();
            const auto seconds = controller->tracker()->activity("app:com.example.editor")->seconds();
            scheduler.advance(120);
            EXPECT_EQ(tray->titles.size(), titles);
            EXPECT_EQ(tray->toolTips.size(), toolTips);

            (this->*way.center).post(way.back);
            scheduler.drainAll();
            EXPECT_TRUE(controller->tracker()->hasTickTimer());
            scheduler.advance(2);
            EXPECT_NEAR(controller->tracker()->activity("app:com.example.editor")->seconds(), seconds + 2, 1e-9);
        }
    }
}

class PopoverTest : public ShellFixture {
protected:
    void SetUp() override { launchFinished(); }
    Popover& popover() { return *controller->popover(); }
};

TEST_F(PopoverTest, LeftClickOpensAndClosesWithAFreshPanelEachTime)
{
    auto& tracker = *controller->tracker();
    tray->leftClick();
    ASSERT_TRUE(popover().isShown());
    EXPECT_TRUE(tracker.inspecting());
    EXPECT_EQ(popover().size(), QSize(320, 352));
    EXPECT_TRUE(popover().windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(popover().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(popover().windowType(), Qt::Tool);
    EXPECT_TRUE(controller->isMonitoringDismissal());
    // Under the item, not under the pointer's far corner.
    EXPECT_EQ(popover().pos().y(), 12 + 1 + Popover::gap);

    tray->leftClick();
    EXPECT_FALSE(popover().isShown());
    EXPECT_FALSE(tracker.inspecting());
    EXPECT_FALSE(controller->isMonitoringDismissal());

    tray->leftClick();
    EXPECT_TRUE(popover().isShown());
    EXPECT_EQ(panelsMade, 2);
}

TEST_F(PopoverTest, RightClickClosesThePopoverAndOffersTheMenu)
{
    tray->leftClick();
    ASSERT_TRUE(popover().isShown());
    tray->rightClick();
    EXPECT_FALSE(popover().isShown());

    auto& menu = *controller->statusMenu();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_THAT(titles(menu), ElementsAre("Mostrar todos", "", "Ajustes…", "", "Sair do balcora"));
    const auto actions = entries(menu);
    EXPECT_EQ(actions[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(actions[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    menu.close();
}

TEST_F(PopoverTest, ShowAllIsCheckedExactlyWhenAllActivitiesAreShown)
{
    auto& tracker = *controller->tracker();
    auto* showAll = entries(*controller->statusMenu())[0];
    ASSERT_TRUE(showAll->isCheckable());
    EXPECT_FALSE(showAll->isChecked());

    showAll->trigger();
    EXPECT_TRUE(tracker.showAllActivities().get());
    EXPECT_TRUE(showAll->isChecked());

    // Changed elsewhere (the panel), the check follows.
    tracker.setShowAllActivities(false);
    EXPECT_FALSE(showAll->isChecked());

    tray->hostOpensMenu();
    EXPECT_FALSE(showAll->isChecked());
    showAll->trigger();
    showAll->trigger();
    EXPECT_FALSE(tracker.showAllActivities().get());
    EXPECT_FALSE(showAll->isChecked());
}

TEST_F(PopoverTest, HostMenuOpeningClosesThePopover)
{
    tray->leftClick();
    tray->hostOpensMenu();
    EXPECT_FALSE(popover().isShown());
}

TEST_F(PopoverTest, AnotherApplicationClosesItButOurOwnWindowsDoNot)
{
    tray->leftClick();
    ASSERT_TRUE(popover().isShown());

    // A click inside the panel is ours.
    QTest::mouseClick(popover().content(), Qt::LeftButton);
    EXPECT_TRUE(popover().isShown());

    // Our own window coming to the front is not another application.
    activate("com.corvanth.balcora");
    EXPECT_TRUE(popover().isShown());

    activate("com.example.browser");
    EXPECT_FALSE(popover().isShown());
    EXPECT_FALSE(controller->tracker()->inspecting());
}

// A desktop may report the window that was in front once more before the panel takes the focus:
// at the first start, the front window source may connect only after the setup is up.
TEST_F(PopoverTest, AReportOfWhatWasInFrontBeforeThePanelHadTheFocusLeavesItOpen)
{
    const struct {
        const char* name;
        bool known;                 // whether the desktop had told what was in front at opening
        std::vector<std::string> reports; // each must leave the panel open
        std::string closing;        // then this closes it
    } cases[] = {
        { "known: the same again", true, { "com.example.editor", "com.example.editor" }, "com.example.browser" },
        { "unknown: the first report is what was there", false, { "com.example.browser", "com.example.browser" },
          "com.example.editor" },
        { "once the panel had the focus, what was there before closes it", true, { "com.corvanth.balcora" },
          "com.example.editor" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        activate("com.example.editor");
        workspace.setFrontmostKnown(test.known);
        if (!test.known)
            workspace.setFrontmost(std::nullopt);
        scheduler.advance(1);
        tray->leftClick();
        ASSERT_TRUE(popover().isShown());
        for (const auto& report : test.reports) {
            activate(report);
            EXPECT_TRUE(popover().isShown()) << report;
        }
        activate(test.closing);
        EXPECT_FALSE(popover().isShown());
        workspace.setFrontmostKnown(true);
    }
}

TEST_F(PopoverTest, TheFocusHandedElsewhereWhenADialogClosesComesBack)
{
    tray->leftClick();
    ASSERT_TRUE(popover().isShown());
    std::optional<AlertAnswer> answer;
    controller->alerts().present(*popover().content(),
                               Alert { "resetConfirmation", "Zerar o tempo acumulado?", "", "Cancelar", "Zerar" },
                               [&](AlertAnswer given) { answer = given; });
    auto* box = popover().findChild<QMessageBox*>("resetConfirmation");
    ASSERT_NE(box, nullptr);
    box->reject();
    ASSERT_EQ(answer, AlertAnswer::cancel);

    // The window manager gives the focus to the window behind: the panel stays.
    activate("com.example.editor");
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(popover().isShown());

    // Later, another application coming up closes it as always.
    scheduler.advance(ShellController::refocusGuard);
    activate("com.example.browser");
    EXPECT_FALSE(popover().isShown());
}

TEST_F(PopoverTest, LosingTheFocusToAnotherApplicationClosesIt)
{
    tray->leftClick();
    ASSERT_TRUE(popover().isShown());
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(popover().isShown());
}

TEST_F(PopoverTest, ClickOnTheItemThatDismissedItDoesNotReopenIt)
{
    tray->leftClick();
    activate("com.example.panel");
    ASSERT_FALSE(popover().isShown());

    tray->leftClick();
    EXPECT_FALSE(popover().isShown());

    scheduler.advance(1);
    tray->leftClick();
    EXPECT_TRUE(popover().isShown());
}

TEST_F(PopoverTest, MonitoringStopsWithThePopover)
{
    tray->leftClick();
    tray->leftClick();
    ASSERT_FALSE(controller->isMonitoringDismissal());
    // With the popover closed, another application coming up leaves the guard unset.
    activate("com.example.browser");
    tray->leftClick();
    EXPECT_TRUE(popover().isShown());
}

class SettingsTest : public ShellFixture {
protected:
    void SetUp() override { launchFinished(); }
};

TEST_F(SettingsTest, OpeningClosesThePopoverAndReusesOneWindow)
{
    tray->leftClick();
    controller->showSettings();
    EXPECT_FALSE(controller->popover()->isShown());
    EXPECT_FALSE(controller->tracker()->inspecting());

    auto* window = controller->settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ajustes do balcora"));
    EXPECT_EQ(window->centralWidget()->size(), QSize(564, 454));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // No menu bar inside the window; the menu sits behind the button in the corner.
    EXPECT_EQ(window->findChild<QMenuBar*>(), nullptr);
    ASSERT_NE(window->menuButton(), nullptr);
    EXPECT_EQ(window->menuButton()->menu(), controller->mainMenu());
    EXPECT_EQ(window->menuButton()->accessibleName(), QStringLiteral("balcora"));
    EXPECT_TRUE(window->menuButton()->isVisible());
    EXPECT_TRUE(window->rect().contains(window->menuButton()->geometry()));

    window->close();
    EXPECT_FALSE(window->isVisible());
    controller->showSettings();
    EXPECT_EQ(controller->settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SettingsTest, OpeningRefreshesTheFocusTwiceAndClosingOnceThenAgainLater)
{
    const auto queries = [this] { return workspace.frontmostQueries(); };
    auto before = queries();
    controller->showSettings();
    EXPECT_EQ(queries() - before, 2);

    before = queries();
    controller->settingsWindow()->close();
    EXPECT_EQ(queries() - before, 1);
    scheduler.advance(0.19);
    EXPECT_EQ(queries() - before, 1);
    scheduler.advance(0.02);
    EXPECT_EQ(queries() - before, 2);
}

TEST_F(SettingsTest, TheMenuHasOnlyEntriesThatWork)
{
    auto* menu = controller->mainMenu();
    ASSERT_NE(menu, nullptr);
    const struct {
        std::string title;
        QKeySequence key;
    } expected[] = {
        { "Sobre o balcora", {} },
        { "", {} },
        { "Fechar", QKeySequence(Qt::CTRL | Qt::Key_W) },
        { "Sair do balcora", QKeySequence(Qt::CTRL | Qt::Key_Q) },
    };
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), std::size(expected));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(actions[i]->isSeparator() ? "" : actions[i]->text().toStdString(), expected[i].title);
        EXPECT_EQ(actions[i]->shortcut(), expected[i].key);
        EXPECT_TRUE(actions[i]->isEnabled());
    }

    actions[0]->trigger();
    ASSERT_NE(controller->aboutBox(), nullptr);
    EXPECT_TRUE(controller->aboutBox()->isVisible());
    EXPECT_EQ(controller->aboutBox()->windowTitle(), QStringLiteral("Sobre o balcora"));
    controller->aboutBox()->close();

    controller->showSettings();
    EXPECT_TRUE(controller->settingsWindow()->isVisible());
    actions[2]->trigger();
    EXPECT_FALSE(controller->settingsWindow()->isVisible());
    actions[3]->trigger();
    EXPECT_EQ(quits, 1);
    entries(*controller->statusMenu())[4]->trigger();
    EXPECT_EQ(quits, 2);
}

TEST_F(SettingsTest, ShortcutsWorkInTheWindowAndTheFieldsKeepTheirs)
{
    controller->showSettings();
    auto* window = controller->settingsWindow();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QCoreApplication::processEvents();

    // The fields' own editing shortcuts, with no menu to take them.
    auto* field = window->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("code"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("code"));
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString());
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("code"));

    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SettingsTest, ReopenBringsBackTheWindowOnlyWhenItIsUp)
{
    controller->reopen();
    EXPECT_EQ(controller->settingsWindow(), nullptr);
    EXPECT_TRUE(controller->popover()->isShown());
    controller->closePopover();

    controller->showSettings();
    controller->settingsWindow()->showMinimized();
    controller->reopen();
    EXPECT_FALSE(controller->settingsWindow()->isMinimized());
    EXPECT_FALSE(controller->popover()->isShown());
}

TEST_F(SettingsTest, TerminationSavesTheCountedSeconds)
{
    activate("com.example.editor");
    scheduler.advance(3.5);
    controller->willTerminate();
    controller->willTerminate();
    const auto path = applicationSupport / ActivityStore::folderName / ActivityStore::storeName;
    auto reopened = SqliteStore::open(path.string());
    ASSERT_TRUE(reopened);
    // The half second since the last tick is credited too.
    auto fetched = reopened.value()->mainContext().fetchActivities();
    ASSERT_TRUE(fetched);
    double seconds = 0;
    for (const auto& activity : fetched.value())
        if (activity->key() == "app:com.example.editor")
            seconds = activity->seconds();
    EXPECT_DOUBLE_EQ(seconds, 3.5);
}

} // namespace
} // namespace balcora::test
