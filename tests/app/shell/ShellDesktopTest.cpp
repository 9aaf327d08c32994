// The shell on a private desktop: Xvfb with openbox, a session bus of its own, the fake logind
// of the desktop-services tests, and xfce4-panel as the StatusNotifierItem host. The item must
// appear in the panel, open the popover on a click, close it on a click elsewhere, and show the
// share of the classified time.

#include "app/shell/Popover.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/ShellController.h"
#include "integration/FakeSessionServices.h"
#include "integration/PrivateDesktop.h"
#include "integration/TestProcess.h"
#include "platform/linux/Clocks.h"
#include "platform/linux/DesktopNotificationCenter.h"
#include "platform/linux/FrontWindowSources.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/SessionMonitor.h"
#include "platform/linux/XdgDirectories.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "platform/linux/tray/SystemTray.h"
#include "platform/sim/FakeBrowserReader.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimEventTransport.h"
#include "platform/sim/SimLoginItem.h"
#include "platform/store/IcuCalendar.h"
#include "tracker/Tracker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace balcora::testing {
namespace {

using namespace std::chrono_literals;

constexpr int panelHeight = 28;

const char* panelConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
)";

// Where the colour shows in the panel strip of the screenshot: the centre of its pixels.
std::optional<QPoint> findColour(const QImage& image, QColor colour, int tolerance = 40)
{
    long sumX = 0, sumY = 0, count = 0;
    for (int y = 0; y < std::min(panelHeight, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue()) < tolerance) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    if (count < 6)
        return std::nullopt;
    return QPoint(int(sumX / count), int(sumY / count));
}

class ShellDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* program : { "Xvfb", "openbox", "xfce4-panel", "dbus-daemon", "xdotool", "xprop" }) {
            if (!findProgram(program)) {
                s_missing = program;
                return;
            }
        }
        const std::string xfconfd = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";
        if (!std::filesystem::exists(xfconfd)) {
            s_missing = "xfconfd";
            return;
        }
        s_directory = new TemporaryDirectory();
        const auto& root = s_directory->path();
        s_display = PrivateDisplay::start(true).release();
        s_session = PrivateBus::start(root, "session").release();
        s_system = PrivateBus::start(root, "system").release();
        if (!s_display || !s_session || !s_system) {
            s_missing = "a private display or bus";
            return;
        }
        writeFile(root + "/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", panelConfiguration);

        setenv("DISPLAY", s_display->display().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", s_session->address().c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", s_system->address().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        static int argc = 1;
        static char name[] = "shell_desktop_test";
        static char* argv[] = { name, nullptr };
        new QApplication(argc, argv);

        auto environment = currentEnvironment();
        environment["HOME"] = root;
        s_xfconf = new TestProcess(TestProcess::start({ xfconfd }, environment));
        auto bus = QDBusConnection::sessionBus();
        const auto owned = [&](const char* service) {
            return bus.interface() && bus.interface()->isServiceRegistered(QString::fromLatin1(service)).value();
        };
        if (!pumpUntil([&] { return owned("org.xfce.Xfconf"); }, 10000)) {
            s_missing = "a running xfconfd";
            return;
        }
        s_panel = new TestProcess(TestProcess::start({ *findProgram("xfce4-panel") }, environment));
        if (!pumpUntil([&] { return owned("org.kde.StatusNotifierWatcher"); }, 15000)) {
            s_missing = "xfce4-panel's StatusNotifierWatcher";
            return;
        }
        s_logind = new FakeSessionServices(QString::fromStdString(s_system->address()),
                                           QString::fromStdString(s_session->address()));
        std::filesystem::create_directories(BALCORA_SCREENSHOT_DIR);
    }

    static void TearDownTestSuite()
    {
        delete s_logind;
        delete s_panel;
        delete s_xfconf;
        delete s_system;
        delete s_session;
        delete s_display;
        delete s_directory;
    }

    void SetUp() override
    {
        if (s_missing)
            GTEST_SKIP() << "needs " << s_missing;
    }

    static QImage screenshot(const char* name, std::optional<QRect> area = std::nullopt)
    {
        auto image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const auto saved = area ? image.copy(*area) : image;
        saved.save(QString::fromLatin1(BALCORA_SCREENSHOT_DIR) + QLatin1Char('/') + QLatin1String(name));
        return image;
    }

    static std::string xprop(WId window, const std::string& names)
    {
        std::string properties;
        const auto command = *findProgram("xprop") + " -id " + std::to_string(window) + " " + names;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, pipe))
                properties += buffer;
            pclose(pipe);
        }
        return properties;
    }

    static void xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command { *findProgram("xdotool") };
        command.insert(command.end(), arguments.begin(), arguments.end());
        run(command, currentEnvironment());
    }

    static inline const char* s_missing = nullptr;
    static inline TemporaryDirectory* s_directory = nullptr;
    static inline PrivateDisplay* s_display = nullptr;
    static inline PrivateBus* s_session = nullptr;
    static inline PrivateBus* s_system = nullptr;
    static inline TestProcess* s_xfconf = nullptr;
    static inline TestProcess* s_panel = nullptr;
    static inline FakeSessionServices* s_logind = nullptr;
};

TEST_F(ShellDesktopTest, ItemAppearsInThePanelOpensThePopoverAndFollowsTheShare)
{
    const auto& root = s_directory->path();
    QtScheduler scheduler;
    DesktopNotificationCenter workspaceCenter;
    DesktopNotificationCenter defaultCenter;
    DesktopNotificationCenter distributedCenter;
    LinuxWorkspace workspace(XdgDirectories::fromEnvironment(),
                             connectFrontWindowSource([&] { workspaceCenter.post(notifications::didActivateApplication); }));
    SessionMonitor session({ workspaceCenter, distributedCenter, [] {} });
    const auto calendar = IcuCalendar::current();
    MemoryPreferences defaults;
    MemoryPreferences legacy;
    defaults.set("setupDoneV1", PlistValue(true));
    FakeBrowserReader reader(scheduler);
    SimLoginItem loginItem { LoginItemStatus::enabled };
    SimEventTransport transport { permissionStatus::targetNotRunning };

    ShellController controller(ShellServices {
        .defaults = defaults,
        .legacyDefaults = legacy,
        .applicationSupport = root + "/data",
        .reader = reader,
        .dialect = [](const std::string&) -> std::optional<BrowserDialect> { return std::nullopt; },
        .now = clocks::monotonicSeconds,
        .dateNow = clocks::wallClock,
        .calendar = *calendar,
        .workspace = workspace,
        .scheduler = scheduler,
        .workspaceCenter = workspaceCenter,
        .defaultCenter = defaultCenter,
        .distributedCenter = distributedCenter,
        .loginItem = loginItem,
        .transport = transport,
        .automationSettingsURL = {},
    });
    ASSERT_EQ(controller.launch(), ShellController::LaunchResult::running);
    auto* tray = dynamic_cast<SystemTray*>(controller.trayItem());
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return tray->carrier() == SystemTray::Carrier::statusNotifierItem; }, 10000));
    auto& tracker = *controller.tracker();
    const QRect strip(0, 0, QGuiApplication::primaryScreen()->geometry().width(), panelHeight);

    // The grey arrow of "↑ —/—" shows once the host has read the item.
    std::optional<QPoint> item;
    ASSERT_TRUE(pumpUntil([&] { return (item = findColour(screenshot("tray-idle.png", strip), QColor(142, 142, 147), 12)).has_value(); }, 10000));

    // An application in front for a while, then classified as production: a green "↑ 100/0".
    WindowMaker maker(s_display->display());
    WindowMaker::Properties editorWindow;
    editorWindow.instance = "editor";
    editorWindow.className = "Editor";
    const auto window = maker.create(editorWindow);
    xdotool({ "windowactivate", "--sync", std::to_string(window) });
    ASSERT_TRUE(pumpUntil([&] { return tracker.activeKey().get() == std::optional<std::string>("app:Editor"); }, 5000));
    pumpEvents(2500);
    const auto editor = tracker.activity("app:Editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_GE(editor->seconds(), 1.5);
    tracker.classify(editor, Category::production);
    // xfce4-panel draws no label: the figures are in the icon, a green badge with 100 in black.
    EXPECT_EQ(tray->hostProgram(), QStringLiteral("xfce4-panel"));
    EXPECT_EQ(tray->figures(), TrayFigures::icon);
    EXPECT_EQ(tray->statusNotifierItem().label(), QString());
    QImage shown;
    ASSERT_TRUE(pumpUntil([&] { return (item = findColour(shown = screenshot("tray-production.png", strip), QColor(64, 194, 74))).has_value(); }, 5000));
    {
        // The badge around the colour's centre, and the digits' dark pixels inside it.
        const QRect badge = QRect(item->x() - panelHeight / 2, 0, panelHeight, panelHeight) & shown.rect();
        screenshot("tray-figures.png", badge);
        int dark = 0, columns = 0;
        for (int x = badge.left(); x <= badge.right(); ++x) {
            bool any = false;
            for (int y = badge.top(); y <= badge.bottom(); ++y) {
                const auto pixel = shown.pixelColor(x, y);
                if (pixel.red() + pixel.green() + pixel.blue() < 120) {
                    ++dark;
                    any = true;
                }
            }
            columns += any;
        }
        // Three digits' worth of strokes across several columns.
        EXPECT_GE(dark, 20);
        EXPECT_GE(columns, 6);
    }

    // A click on the item opens the popover under it.
    xdotool({ "mousemove", std::to_string(item->x()), std::to_string(item->y()), "click", "1" });
    ASSERT_TRUE(pumpUntil([&] { return controller.popover()->isShown(); }, 5000));
    EXPECT_TRUE(tracker.inspecting());
    pumpEvents(500);
    const auto geometry = controller.popover()->frameGeometry();
    EXPECT_GE(geometry.top(), panelHeight - 1);
    EXPECT_LE(std::abs(geometry.center().x() - item->x()), Popover::contentWidth / 2);
    screenshot("popover-open.png");
    // Tracking goes on for the application behind the panel.
    EXPECT_EQ(tracker.activeKey().get(), std::optional<std::string>("app:Editor"));

    {
        const auto properties = xprop(controller.popover()->winId(), "_NET_WM_STATE _NET_WM_WINDOW_TYPE");
        EXPECT_NE(properties.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << properties;
        EXPECT_NE(properties.find("_NET_WM_STATE_ABOVE"), std::string::npos) << properties;
    }

    // The reset confirmation is a dialog of the panel: transient for it, of the dialog type, with
    // no minimise or maximise, centred on it; the panel stays open behind it.
    {
        const auto panelFrame = controller.popover()->frameGeometry();
        xdotool({ "mousemove", std::to_string(panelFrame.left() + 44 + 69), std::to_string(panelFrame.top() + 308 + 22),
                  "click", "1" });
        QMessageBox* box = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            for (auto* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QStringLiteral("resetConfirmation") && widget->isVisible())
                    box = qobject_cast<QMessageBox*>(widget);
            }
            return box != nullptr;
        }, 5000));
        pumpEvents(700);
        screenshot("reset-confirmation.png");
        const auto properties = xprop(box->winId(), "WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS");
        EXPECT_NE(properties.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << properties;
        char transient[64];
        std::snprintf(transient, sizeof transient, "window id # 0x%llx",
                      static_cast<unsigned long long>(controller.popover()->winId()));
        EXPECT_NE(properties.find(transient), std::string::npos) << properties;
        // The Motif hints name the functions offered: move, resize, close; never minimise (8) or
        // maximise (16). Openbox keeps minimise in its own window menu whatever the hints say.
        unsigned flags = 0, functions = 0;
        const auto motif = properties.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = ");
        ASSERT_NE(motif, std::string::npos) << properties;
        ASSERT_EQ(std::sscanf(properties.c_str() + motif, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %x, %x", &flags, &functions), 2);
        EXPECT_TRUE(flags & 1u);
        EXPECT_FALSE(functions & 1u); // not "all functions"
        EXPECT_FALSE(functions & 8u);
        EXPECT_FALSE(functions & 16u);
        EXPECT_EQ(properties.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << properties;
        EXPECT_LE(std::abs(box->frameGeometry().center().x() - panelFrame.center().x()), 2);
        EXPECT_TRUE(controller.popover()->isShown());
        xdotool({ "key", "Escape" });
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeModalWidget() == nullptr; }, 5000));
        pumpEvents(300);
        EXPECT_TRUE(controller.popover()->isShown());
    }

    // A click in another application closes it.
    xdotool({ "mousemove", "--window", std::to_string(window), "100", "75", "click", "1" });
    ASSERT_TRUE(pumpUntil([&] { return !controller.popover()->isShown(); }, 5000));
    EXPECT_FALSE(tracker.inspecting());

    // A click on the bare desktop, where no window takes the focus, closes it too; the desktop
    // listener exists only while the popover is open.
    EXPECT_FALSE(controller.isListeningToButtons());
    pumpEvents(500);
    xdotool({ "mousemove", std::to_string(item->x()), std::to_string(item->y()), "click", "1" });
    ASSERT_TRUE(pumpUntil([&] { return controller.popover()->isShown(); }, 5000));
    EXPECT_TRUE(controller.isListeningToButtons());
    pumpEvents(500);
    xdotool({ "windowmove", std::to_string(window), "0", "100" });
    xdotool({ "windowsize", std::to_string(window), "200", "150" });
    // A click inside the panel leaves it open.
    {
        const auto inside = controller.popover()->frameGeometry().center();
        xdotool({ "mousemove", std::to_string(inside.x()), std::to_string(inside.y()), "click", "1" });
        pumpEvents(700);
        EXPECT_TRUE(controller.popover()->isShown());
    }
    const auto screenSize = QGuiApplication::primaryScreen()->geometry().size();
    xdotool({ "mousemove", std::to_string(screenSize.width() / 2), std::to_string(screenSize.height() - 40), "click", "1" });
    ASSERT_TRUE(pumpUntil([&] { return !controller.popover()->isShown(); }, 5000));
    EXPECT_FALSE(tracker.inspecting());
    pumpEvents(300);
    EXPECT_FALSE(controller.isListeningToButtons());

    // A second click on the item closes it, and it stays closed.
    pumpEvents(500);
    const auto clickItem = [&](const char* button) {
        xdotool({ "mousemove", std::to_string(item->x()), std::to_string(item->y()), "click", button });
    };
    clickItem("1");
    ASSERT_TRUE(pumpUntil([&] { return controller.popover()->isShown(); }, 5000));
    pumpEvents(500);
    clickItem("1");
    ASSERT_TRUE(pumpUntil([&] { return !controller.popover()->isShown(); }, 5000));
    pumpEvents(1000);
    EXPECT_FALSE(controller.popover()->isShown());

    // A right click closes an open popover and the host shows our menu.
    pumpEvents(500);
    xdotool({ "mousemove", std::to_string(item->x()), std::to_string(item->y()), "click", "1" });
    ASSERT_TRUE(pumpUntil([&] { return controller.popover()->isShown(); }, 5000));
    xdotool({ "click", "3" });
    EXPECT_TRUE(pumpUntil([&] { return !controller.popover()->isShown(); }, 5000));
    pumpEvents(700);
    screenshot("status-menu.png");
    // "Mostrar todos", chosen in the host's menu, reaches the tracker, and the next menu shows it checked.
    EXPECT_FALSE(tracker.showAllActivities().get());
    // By keyboard: the host's tooltip may lie over the menu.
    xdotool({ "key", "Down", "Return" });
    EXPECT_TRUE(pumpUntil([&] { return tracker.showAllActivities().get(); }, 5000));
    pumpEvents(300);
    clickItem("3");
    pumpEvents(700);
    screenshot("status-menu-checked.png");
    xdotool({ "key", "Escape" });
    pumpEvents(300);

    // Reclassified as consumption: the item turns red and points down.
    tracker.classify(editor, Category::consumption);
    EXPECT_TRUE(pumpUntil([&] { return findColour(screenshot("tray-consumption.png", strip), QColor(209, 36, 59)).has_value(); }, 5000));

    // The settings window: no menu bar inside it, the menu behind the button in its corner.
    controller.showSettings();
    auto* settings = controller.settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return settings->isVisible() && settings->isActiveWindow(); }, 5000));
    pumpEvents(500);
    EXPECT_EQ(settings->findChild<QMenuBar*>(), nullptr);
    screenshot("settings-window.png", settings->frameGeometry());
    // The button runs the menu in a loop of its own: look at it and close it from inside that loop.
    bool menuSeen = false;
    QTimer::singleShot(1500, [&] {
        menuSeen = controller.mainMenu()->isVisible();
        screenshot("settings-menu.png", settings->frameGeometry().adjusted(0, 0, 120, 80));
        xdotool({ "key", "Escape" });
    });
    const auto button = settings->menuButton()->mapToGlobal(settings->menuButton()->rect().center());
    xdotool({ "mousemove", std::to_string(button.x()), std::to_string(button.y()), "click", "1" });
    pumpEvents(2500);
    EXPECT_TRUE(menuSeen);
    EXPECT_TRUE(pumpUntil([&] { return !controller.mainMenu()->isVisible(); }, 5000));
    xdotool({ "key", "ctrl+w" });
    EXPECT_TRUE(pumpUntil([&] { return !settings->isVisible(); }, 5000));

    controller.willTerminate();
}

} // namespace
} // namespace balcora::testing
