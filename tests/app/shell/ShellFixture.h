#pragma once

#include "app/shell/ShellController.h"
#include "app/shell/StatusIcon.h"
#include "platform/linux/tray/TrayItem.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimEventTransport.h"
#include "platform/sim/SimLoginItem.h"
#include "support/SimDesktop.h"
#include "support/TempDir.h"
#include "tracker/Tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <vector>

namespace balcora::test {

// One application object for the whole test program, on the offscreen platform.
inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "app_shell_test";
    static char* argv[] = { name, nullptr };
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A tray item that records what the shell shows and lets the test click it.
class FakeTray final : public TrayItem {
public:
    void show() override { ++shows; }
    void setTitle(const TrayTitle& title) override
    {
        titles.push_back(dynamic_cast<const StatusTrayIcon&>(*title.icon).presentation());
    }
    void setToolTip(const QString& text) override { toolTips.push_back(text); }
    void settleToolTip() override { settledAfter.push_back(toolTips.size()); }
    void setMenu(QMenu* assigned) override { menu = assigned; }
    std::optional<QRect> geometry() const override { return QRect(900, 0, 24, 24); }

    void leftClick() { Q_EMIT activated(QPoint(912, 12)); }
    void rightClick() { Q_EMIT contextMenuRequested(QPoint(912, 12)); }
    void hostOpensMenu() { Q_EMIT menuAboutToShow(); }

    int shows = 0;
    std::vector<StatusPresentation> titles;
    std::vector<QString> toolTips;
    // The number of tooltips set before each settleToolTip().
    std::vector<std::size_t> settledAfter;
    QMenu* menu = nullptr;
};

// The shell on the simulated desktop with a real store folder and a fake tray item.
class ShellFixture : public ::testing::Test, public SimDesktop {
public:
    ShellFixture() : SimDesktop(SimCalendar().date(2024, 3, 9, 10, 0, 0))
    {
        application();
        workspace.setOwnBundleIdentifier("com.corvanth.balcora");
    }

    ~ShellFixture() override
    {
        if (controller)
            controller->willTerminate();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ShellServices services()
    {
        return ShellServices {
            .defaults = defaults,
            .legacyDefaults = legacyDefaults,
            .applicationSupport = applicationSupport,
            .reader = reader,
            .dialect = [](const std::string&) -> std::optional<BrowserDialect> { return std::nullopt; },
            .now = scheduler.monotonicClock(),
            .dateNow = scheduler.wallClock(),
            .calendar = calendar,
            .workspace = workspace,
            .scheduler = scheduler,
            .workspaceCenter = workspaceCenter,
            .defaultCenter = defaultCenter,
            .distributedCenter = distributedCenter,
            .loginItem = loginItem,
            .transport = transport,
            .automationSettingsURL = "file:///automation",
        };
    }

    ShellHooks hooks()
    {
        ShellHooks hooks;
        hooks.makeTrayItem = [this] {
            ++traysMade;
            trayMadeWhileTrackerStarted = controller && controller->tracker() && controller->tracker()->started();
            auto made = std::make_unique<FakeTray>();
            tray = made.get();
            return made;
        };
        hooks.makePanel = [this](const PanelContext&) {
            ++panelsMade;
            auto* panel = new QWidget();
            panel->setObjectName(QStringLiteral("panel"));
            return panel;
        };
        hooks.showLaunchAlert = [this](const QString& message, const QString& informative) {
            alerts.emplace_back(message, informative);
        };
        hooks.quit = [this] { ++quits; };
        return hooks;
    }

    ShellController::LaunchResult launch()
    {
        controller = std::make_unique<ShellController>(services(), hooks());
        return controller->launch();
    }

    // Launches with the setup finished before, so nothing opens by itself.
    void launchFinished()
    {
        defaults.set("setupDoneV1", PlistValue(true));
        ASSERT_EQ(launch(), ShellController::LaunchResult::running);
        scheduler.runMainQueue();
    }

    void activate(const std::string& entryID)
    {
        workspace.setFrontmost(FrontmostApplication { entryID, entryID, std::nullopt, false });
        workspaceCenter.post(notifications::didActivateApplication);
        scheduler.runMainQueue();
    }

    TempDir dir;
    std::filesystem::path applicationSupport = dir.path();
    SimCalendar calendar;
    MemoryPreferences legacyDefaults;
    SimLoginItem loginItem;
    SimEventTransport transport { permissionStatus::targetNotRunning };

    std::unique_ptr<ShellController> controller;
    FakeTray* tray = nullptr;
    int traysMade = 0;
    bool trayMadeWhileTrackerStarted = false;
    int panelsMade = 0;
    int quits = 0;
    std::vector<std::pair<QString, QString>> alerts;
};

} // namespace balcora::test
