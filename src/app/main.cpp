#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/UnixSignals.h"
#include "app/shell/Popover.h"
#include "app/shell/ShellController.h"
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
#include "platform/linux/wayland/CompositorWatch.h"
#include "platform/linux/wayland/GnomeShellExtensionState.h"
#include "platform/linux/wayland/PanelPlacement.h"
#include "platform/store/IcuCalendar.h"
#include "platform/store/PlistPreferences.h"
#include "platform/store/XdgPaths.h"
#include "storage/PreferencesMigration.h"
#include "tracker/Tracker.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <thread>

namespace {

constexpr const char* domain = "com.corvanth.balcora";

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

// When the Wayland compositor goes away, Qt prints a warning and ends the process with _exit(),
// which runs no exit handler. The program credits and saves first, on the main thread, and ends
// there before Qt's teardown touches the dead connection.
std::atomic<const balcora::CompositorWatch*> compositorWatch { nullptr };

void endWithTheCompositor()
{
    stopTrackerAtExit();
    _exit(EXIT_SUCCESS);
}

// Qt's warning that its Wayland connection broke. The text only says when to look: the end is
// taken from our own connection to the compositor.
bool mayBeTheBrokenConnection(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    return type == QtWarningMsg && (!context.category || std::string_view(context.category) == "default")
        && message.contains(QLatin1String("Wayland"));
}

// Nothing is logged, Qt's own messages included.
void dropMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const auto* watch = compositorWatch.load();
    if (!watch)
        return;
    // A compositor that is ending may close our connection a moment after Qt's.
    const auto wait = mayBeTheBrokenConnection(type, context, message) ? std::chrono::milliseconds(2000)
                                                                      : std::chrono::milliseconds(0);
    if (!watch->compositorGone(wait))
        return;
    if (std::this_thread::get_id() == mainThread)
        endWithTheCompositor();
    // Another thread: hold it while the main thread saves and ends the process.
    QMetaObject::invokeMethod(qApp, endWithTheCompositor, Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::seconds(5));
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

// In a Wayland session Qt draws on Wayland (Xwayland only if its Wayland plugin cannot start),
// whatever the session type variable says; elsewhere Qt's own choice stands.
void chooseQtPlatform()
{
    if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); chosen && *chosen)
        return;
    if (balcora::isWaylandSession(balcora::SessionEnvironment::fromProcess()))
        setenv("QT_QPA_PLATFORM", "wayland;xcb", 1);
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
    chooseQtPlatform();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("balcora"));
    QApplication::setDesktopFileName(QString::fromLatin1(domain));
    QApplication::setQuitOnLastWindowClosed(false);

    ShellController* shell = nullptr;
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

    // Outlives the shell, whose popover tells it when it hides.
    PanelPlacement panelPlacement;
    ShellController controller(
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
    if (controller.launch() != ShellController::LaunchResult::running)
        return EXIT_FAILURE;
    shell = &controller;
    // A Wayland window cannot place itself: the compositor's side of the program does it.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        panelPlacement.connectCompositor();
        controller.popover()->setPlacementHook([&panelPlacement](const std::optional<Popover::Placement>& placement) {
            if (!placement) {
                panelPlacement.didHide();
                return;
            }
            const auto size = placement->size;
            panelPlacement.willShow(PanelWindow {
                placement->title, size, placement->anchor,
                [size](const QRect& anchor, const QRect& screen, const QRect& workArea) {
                    return popoverPosition(anchor, screen, workArea, size);
                } });
        });
    }
    dayChange.start();
    mainThread = std::this_thread::get_id();
    runningTracker = controller.tracker();
    std::atexit(stopTrackerAtExit);
    const auto compositor = isWaylandSession(SessionEnvironment::fromProcess())
        ? CompositorWatch::connect(endWithTheCompositor)
        : nullptr;
    compositorWatch = compositor.get();

    // A signal taken in a loop of the launch itself ends the run as quitting does.
    if (!terminating)
        QApplication::exec();
    followFrontBrowser = nullptr;

    compositorWatch = nullptr;
    runningTracker.reset();
    controller.willTerminate();
    return EXIT_SUCCESS;
}
