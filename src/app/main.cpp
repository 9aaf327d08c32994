#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/UnixSignals.h"
#include "app/shell/AppDelegate.h"
#include "browser/BrowserDialect.h"
#include "browser/BrowserReader.h"
#include "platform/linux/Clocks.h"
#include "platform/linux/DayChangeNotifier.h"
#include "platform/linux/DesktopNotificationCenter.h"
#include "platform/linux/FrontWindowSources.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/SessionMonitor.h"
#include "platform/linux/XdgAutostart.h"
#include "platform/linux/XdgDirectories.h"
#include "platform/linux/browser/AtspiEventWatcher.h"
#include "platform/linux/browser/BrowserEngine.h"
#include "platform/linux/browser/ConsentDialog.h"
#include "platform/linux/browser/LinuxEventTransport.h"
#include "platform/linux/wayland/GnomeShellExtensionState.h"
#include "platform/store/IcuCalendar.h"
#include "platform/store/PlistPreferences.h"
#include "platform/store/XdgPaths.h"
#include "storage/PreferencesMigration.h"
#include "tracker/Tracker.h"

#include <QApplication>
#include <QDBusConnection>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>
#include <thread>

namespace {

constexpr const char* domain = "com.corvanth.balcora";

// Nothing is logged, Qt's own messages included.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// When the X server goes away, Qt ends the process with exit() from the main thread's event
// loop; the tracker then still gets to credit and save what it counted.
std::weak_ptr<balcora::Tracker> runningTracker;
std::thread::id mainThread;

void stopTrackerAtExit()
{
    if (std::this_thread::get_id() != mainThread)
        return;
    if (auto tracker = runningTracker.lock()) {
        runningTracker.reset();
        tracker->stop();
    }
}

// Our page on the browser permission: installed with the program, or in the source tree of a build.
std::string automationHelpURL()
{
    for (const char* path : { BALCORA_INSTALLED_DOC "/browser-permission.md", BALCORA_SOURCE_DOC "/browser-permission.md" }) {
        if (access(path, R_OK) == 0)
            return std::string("file://") + path;
    }
    return {};
}

bool hasDisplay()
{
    for (const char* variable : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" }) {
        if (const char* value = std::getenv(variable); value && *value)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace balcora;

    // Answered before anything else, so that they work without a display.
    const auto commandLine = CommandLine::parse(argc, argv);
    if (commandLine.action() == CommandLine::Action::exportHistory)
        return runExport(commandLine.exportRequest(), xdg::dataHome(), stdout, stderr);
    if (commandLine.action() != CommandLine::Action::run)
        return commandLine.respond(std::cout, std::cerr);

    qInstallMessageHandler(dropMessage);
    if (!hasDisplay())
        return EXIT_FAILURE;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("balcora"));
    QApplication::setDesktopFileName(QString::fromLatin1(domain));
    QApplication::setQuitOnLastWindowClosed(false);

    AppDelegate* shell = nullptr;
    SingleInstance instance(SingleInstance::runtimeDirectory(), [&shell] {
        if (shell)
            shell->reopen();
    });
    if (instance.role() == SingleInstance::Role::secondary) {
        instance.handOver();
        return EXIT_SUCCESS;
    }
    // quit() does nothing until the main loop runs; exit() also ends the loop of the launch alert,
    // so that a logout never waits for someone to answer it.
    bool terminating = false;
    UnixSignals unixSignals({ SIGTERM, SIGINT }, [&terminating](int) {
        terminating = true;
        QCoreApplication::exit(EXIT_FAILURE);
    });

    PlistPreferences defaults(std::string(PreferencesMigration::domain), xdg::configHome());
    const PlistPreferences legacyDefaults(std::string(PreferencesMigration::legacyDomain), xdg::configHome());
    const auto calendar = IcuCalendar::current();

    QtScheduler scheduler;
    DesktopNotificationCenter workspaceCenter;
    DesktopNotificationCenter defaultCenter;
    DesktopNotificationCenter distributedCenter;
    std::function<void()> followFrontBrowser;
    LinuxWorkspace workspace(XdgDirectories::fromEnvironment(), connectFrontWindowSource([&] {
                                 workspaceCenter.post(notifications::didActivateApplication);
                                 if (followFrontBrowser)
                                     followFrontBrowser();
                             }));
    workspace.setScriptingDefinitionSource(
        [](const DesktopEntry& entry) { return BrowserEngine::scriptingDefinition(entry); });
    DayChangeNotifier dayChange(scheduler, *calendar, clocks::wallClock,
                                [&] { defaultCenter.post(notifications::calendarDayChanged); });
    SessionMonitor session({ workspaceCenter, distributedCenter, [&] { dayChange.rearm(); } });
    XdgAutostart autostart(XdgDirectories::fromEnvironment(), domain, "balcora",
                           QCoreApplication::applicationFilePath().toStdString(),
                           [&workspace](const std::string& url) { workspace.openURL(url); });
    LinuxEventTransport transport(QDBusConnection::sessionBus(), askConsentWithDialog, [&workspace] {
        const auto front = workspace.frontWindow();
        return std::pair(front.pid ? std::optional<std::int32_t>(*front.pid) : std::nullopt, front.title);
    });
    const auto dialect = BrowserDialects::lookup(workspace);
    const auto shellExtension = connectShellExtension();
    BrowserReader reader(scheduler, workspace, transport, dialect);
    // Page loads and tab switches of the browser in front ask for a read at once; heard only then.
    AtspiEventWatcher pageEvents(QDBusConnection::sessionBus(),
                                 [&] { workspaceCenter.post(notifications::browserPageChanged); });
    followFrontBrowser = [&] {
        const auto front = workspace.frontmostApplication();
        const bool browser = front && !front->systemWindow && dialect(front->bundleIdentifier).has_value();
        const auto pid = workspace.frontWindow().pid;
        pageEvents.follow(browser && pid ? std::optional<std::int32_t>(*pid) : std::nullopt);
    };
    followFrontBrowser();

    AppDelegate delegate(
        ShellServices {
            .defaults = defaults,
            .legacyDefaults = legacyDefaults,
            .applicationSupport = xdg::dataHome(),
            .reader = reader,
            .dialect = dialect,
            .now = clocks::monotonicSeconds,
            .dateNow = clocks::wallClock,
            .calendar = *calendar,
            .workspace = workspace,
            .scheduler = scheduler,
            .workspaceCenter = workspaceCenter,
            .defaultCenter = defaultCenter,
            .distributedCenter = distributedCenter,
            .loginItem = autostart,
            .transport = transport,
            .automationSettingsURL = automationHelpURL(),
            .shellExtension = shellExtension.get(),
        });
    if (delegate.launch() != AppDelegate::LaunchResult::running)
        return EXIT_FAILURE;
    shell = &delegate;
    dayChange.start();
    mainThread = std::this_thread::get_id();
    runningTracker = delegate.tracker();
    std::atexit(stopTrackerAtExit);

    // A signal taken in a loop of the launch itself ends the run as quitting does.
    if (!terminating)
        QApplication::exec();
    followFrontBrowser = nullptr;

    runningTracker.reset();
    delegate.willTerminate();
    return EXIT_SUCCESS;
}
