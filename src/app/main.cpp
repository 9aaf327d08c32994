#include "app/SingleInstance.h"
#include "app/UnixSignals.h"
#include "app/UnsupportedBrowserReader.h"
#include "platform/linux/Clocks.h"
#include "platform/linux/DayChangeNotifier.h"
#include "platform/linux/DesktopNotificationCenter.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/SessionMonitor.h"
#include "platform/linux/XdgDirectories.h"
#include "platform/store/IcuCalendar.h"
#include "platform/store/PlistPreferences.h"
#include "platform/store/SqliteStore.h"
#include "platform/store/XdgPaths.h"
#include "tracker/Tracker.h"

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr const char* domain = "com.corvanth.balcora";

// Nothing is logged, Qt's own messages included.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

bool makeDirectories(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const auto part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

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

    qInstallMessageHandler(dropMessage);
    if (!hasDisplay())
        return EXIT_FAILURE;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("balcora"));
    QApplication::setDesktopFileName(QString::fromLatin1(domain));
    QApplication::setQuitOnLastWindowClosed(false);

    // Until the panel exists there is nothing to show when another launch hands over.
    SingleInstance instance(SingleInstance::runtimeDirectory(), [] {});
    if (instance.role() == SingleInstance::Role::secondary) {
        instance.handOver();
        return EXIT_SUCCESS;
    }
    UnixSignals unixSignals({ SIGTERM, SIGINT }, [](int) { QApplication::quit(); });

    // To be replaced by the activity store with its legacy import, and preceded by the
    // preferences migration, once they exist.
    const auto storeDirectory = xdg::dataHome() + "/" + domain;
    if (!makeDirectories(storeDirectory))
        return EXIT_FAILURE;
    auto opened = SqliteStore::open(storeDirectory + "/Activities.store");
    if (!opened)
        return EXIT_FAILURE;
    auto store = std::move(opened).value();
    PlistPreferences defaults(domain, xdg::configHome());
    const auto calendar = IcuCalendar::current();

    QtScheduler scheduler;
    DesktopNotificationCenter workspaceCenter;
    DesktopNotificationCenter defaultCenter;
    DesktopNotificationCenter distributedCenter;
    LinuxWorkspace workspace(XdgDirectories::fromEnvironment(),
                             [&] { workspaceCenter.post(notifications::didActivateApplication); });
    DayChangeNotifier dayChange(scheduler, *calendar, clocks::wallClock,
                                [&] { defaultCenter.post(notifications::calendarDayChanged); });
    SessionMonitor session({ workspaceCenter, distributedCenter, [&] { dayChange.rearm(); } });
    UnsupportedBrowserReader reader(scheduler); // to be replaced by BrowserReader

    auto tracker = Tracker::create(TrackerServices {
        .context = store->mainContext(),
        .reader = reader,
        .defaults = defaults,
        .dialect = [](const std::string&) -> std::optional<BrowserDialect> { return std::nullopt; }, // to be replaced by BrowserDialect's lookup
        .now = clocks::monotonicSeconds,
        .dateNow = clocks::wallClock,
        .calendar = *calendar,
        .frontmost = frontmostSource(workspace),
        .scheduler = scheduler,
        .workspaceCenter = workspaceCenter,
        .defaultCenter = defaultCenter,
        .distributedCenter = distributedCenter,
        .ownBundleIdentifier = workspace.ownBundleIdentifier(),
        .applicationPath = [&](const std::string& id) { return workspace.applicationPath(id); },
    });
    dayChange.start();
    tracker->start();
    mainThread = std::this_thread::get_id();
    runningTracker = tracker;
    std::atexit(stopTrackerAtExit);

    QApplication::exec();

    runningTracker.reset();
    tracker->stop();
    return EXIT_SUCCESS;
}
