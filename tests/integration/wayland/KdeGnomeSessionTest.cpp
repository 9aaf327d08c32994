// The real program in a Wayland session of KDE Plasma (kwin_wayland) or GNOME Shell, headless, with
// real GTK windows, a bus standing for the system bus with fake logind; checks what it writes to
// its store.

#include "FakeSessionServices.h"
#include "GnomeShellSession.h"
#include "KWinSession.h"
#include "PrivateDesktop.h"
#include "StoreContents.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QRect>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sys/wait.h>

namespace balcora::testing {
namespace {

using namespace std::chrono_literals;

class WaylandSessionFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "kde_gnome_session_test";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        if (!findProgram("dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_system = PrivateBus::start(m_root.path(), "system");
        m_session = PrivateBus::start(m_root.path(), "session");
        ASSERT_TRUE(m_system && m_session);
        m_services = std::make_unique<FakeSessionServices>(QString::fromStdString(m_system->address()),
                                                           QString::fromStdString(m_session->address()));
        ASSERT_TRUE(m_services->registered());
        // The first by its id, the second through StartupWMClass.
        writeFile(dataHome() + "/applications/org.example.Alpha.desktop",
                  "[Desktop Entry]\nType=Application\nName=Alpha\nName[pt_BR]=Alfa\nExec=/bin/true\n");
        writeFile(m_root.path() + "/sysdata/applications/beta.desktop",
                  "[Desktop Entry]\nType=Application\nName=Beta\nExec=beta %U\nStartupWMClass=org.example.Beta\n");
    }

    void TearDown() override
    {
        m_program.terminate();
        m_windows.clear();
        m_services.reset();
    }

    std::string dataHome() const { return m_root.path() + "/data"; }
    std::string storePath() const { return dataHome() + "/com.corvanth.balcora/Activities.store"; }

    TestProcess::Environment environment(const std::string& desktop, const std::string& socket,
                                         const std::string& runtime) const
    {
        TestProcess::Environment environment;
        environment["PATH"] = "/usr/local/bin:/usr/bin:/bin";
        environment["HOME"] = m_root.path() + "/home";
        environment["WAYLAND_DISPLAY"] = socket;
        environment["XDG_SESSION_TYPE"] = "wayland";
        environment["XDG_CURRENT_DESKTOP"] = desktop;
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = m_system->address();
        environment["DBUS_SESSION_BUS_ADDRESS"] = m_session->address();
        environment["XDG_SESSION_ID"] = "31";
        environment["XDG_RUNTIME_DIR"] = runtime;
        environment["XDG_DATA_HOME"] = dataHome();
        environment["XDG_CONFIG_HOME"] = m_root.path() + "/config";
        // The KWin script as installed, from the build tree.
        environment["XDG_DATA_DIRS"] = m_root.path() + "/sysdata:" BALCORA_STAGED_DATA;
        environment["XDG_CONFIG_DIRS"] = m_root.path() + "/sysconfig";
        environment["TZ"] = "UTC";
        environment["QT_QPA_PLATFORM"] = "wayland";
        return environment;
    }

    void launch(const TestProcess::Environment& environment)
    {
        const int lookups = m_services->logind.sessionLookups;
        m_program = TestProcess::start({ BALCORA_EXECUTABLE }, environment);
        ASSERT_TRUE(pumpUntil([&] { return m_services->logind.sessionLookups > lookups; }, 20000));
    }

    void expectCleanExit()
    {
        const auto status = m_program.wait(10s);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    TemporaryDirectory m_root;
    std::unique_ptr<PrivateBus> m_system;
    std::unique_ptr<PrivateBus> m_session;
    std::unique_ptr<FakeSessionServices> m_services;
    std::vector<TestProcess> m_windows;
    TestProcess m_program;
};

// --- KDE Plasma ---------------------------------------------------------------------------------

class KWinDesktopSessionTest : public WaylandSessionFixture {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/bin/kwin_wayland"))
            GTEST_SKIP() << "kwin_wayland is not installed";
        ASSERT_NO_FATAL_FAILURE(WaylandSessionFixture::SetUp());
        m_kwin = KWinSession::start(m_root.path(), m_session->address());
        ASSERT_TRUE(m_kwin) << "kwin_wayland did not come up";
        m_bus = QDBusConnection::connectToBus(QString::fromStdString(m_session->address()),
                                              QStringLiteral("kwin-desktop-test"));
    }

    void TearDown() override
    {
        WaylandSessionFixture::TearDown();
        m_kwin.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("kwin-desktop-test"));
    }

    bool programScriptLoaded()
    {
        auto message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                      QStringLiteral("org.kde.kwin.Scripting"),
                                                      QStringLiteral("isScriptLoaded"));
        message.setArguments({ QStringLiteral("balcora-focus") });
        const QDBusReply<bool> reply = m_bus.call(message, QDBus::Block, 10000);
        return reply.isValid() && reply.value();
    }

    Clock::time_point activate(const std::string& appID)
    {
        EXPECT_TRUE(m_kwin->activate(appID));
        return Clock::now();
    }

    std::unique_ptr<KWinSession> m_kwin;
    QDBusConnection m_bus { QString() };
};

TEST_F(KWinDesktopSessionTest, CreditsTheActiveWindowsApplicationAndNothingWhileLocked)
{
    m_windows.push_back(m_kwin->openWindow("org.example.Alpha", "Alpha"));
    m_windows.push_back(m_kwin->openWindow("org.example.Beta", "Beta"));
    ASSERT_TRUE(m_kwin->activate("org.example.Alpha"));
    ASSERT_TRUE(m_kwin->activate("org.example.Beta"));
    ASSERT_NO_FATAL_FAILURE(launch(environment("KDE", m_kwin->socket(), m_kwin->runtimeDirectory())));
    ASSERT_TRUE(pumpUntil([&] { return programScriptLoaded(); }, 20000)) << "the program did not load its script";
    pumpEvents(500);

    const auto alphaStart = activate("org.example.Alpha");
    pumpEvents(1500);
    const auto betaStart = activate("org.example.Beta");
    pumpEvents(1000);
    m_services->session.lock();
    const auto locked = Clock::now();
    pumpEvents(2000);
    m_services->session.setLockedHint(false);
    const auto unlocked = Clock::now();
    pumpEvents(1000);

    m_program.signal(SIGTERM);
    const auto ended = Clock::now();
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
    EXPECT_FALSE(programScriptLoaded()) << "the program unloads its script at exit";

    const auto store = readStore(storePath());
    ASSERT_TRUE(store.activities.count("app:org.example.Alpha"));
    ASSERT_TRUE(store.activities.count("app:beta"));
    EXPECT_NEAR(store.activities.at("app:org.example.Alpha"), secondsBetween(alphaStart, betaStart), 1.0);
    EXPECT_NEAR(store.activities.at("app:beta"),
                secondsBetween(betaStart, locked) + secondsBetween(unlocked, ended), 1.0);
    EXPECT_EQ(store.names.at("app:org.example.Alpha"), "Alfa");
    EXPECT_EQ(store.names.at("app:beta"), "Beta");
    for (const auto& [key, seconds] : store.activities) {
        if (key != "app:org.example.Alpha" && key != "app:beta" && seconds > 0)
            ADD_FAILURE() << "credited " << key << " " << seconds << " s";
    }
}

// A tray host's watcher, as Plasma's shell has it: takes the item's registration.
class StatusNotifierWatcher final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        if (message.member() == QLatin1String("RegisterStatusNotifierItem") && message.arguments().size() == 1) {
            const auto name = message.arguments().at(0).toString();
            item = name.startsWith(QLatin1Char('/')) ? message.service() + name : name;
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }

    // The host's click on the item: Activate with the click's place on the screen.
    QDBusMessage click(int x, int y) const
    {
        const auto slash = item.indexOf(QLatin1Char('/'));
        auto message = QDBusMessage::createMethodCall(slash > 0 ? item.left(slash) : item,
                                                      slash > 0 ? item.mid(slash) : QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.kde.StatusNotifierItem"),
                                                      QStringLiteral("Activate"));
        message << x << y;
        return message;
    }

    QString item;
};

TEST_F(KWinDesktopSessionTest, PanelOpensByTheTrayItemAboveTheWindowsOutOfTheTaskbarAndClosesWhenAnotherIsActivated)
{
    StatusNotifierWatcher watcher;
    ASSERT_TRUE(m_bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
    ASSERT_TRUE(m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    m_windows.push_back(m_kwin->openWindow("org.example.Alpha", "Alpha"));
    ASSERT_TRUE(m_kwin->activate("org.example.Alpha"));
    ASSERT_NO_FATAL_FAILURE(launch(environment("KDE", m_kwin->socket(), m_kwin->runtimeDirectory())));
    ASSERT_TRUE(pumpUntil([&] { return programScriptLoaded(); }, 20000)) << "the program did not load its script";
    ASSERT_TRUE(pumpUntil([&] { return !watcher.item.isEmpty(); }, 20000)) << "no item registered";

    // The panel as KWin has it: frame, then keep above, skip taskbar, pager and switcher, no
    // border, active (1 or 0); empty while it is not shown, none when KWin did not answer.
    const auto panel = [&]() -> std::optional<std::vector<double>> {
        return m_kwin->evaluate(
            "const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
            "const active = workspace.windowActivated ? workspace.activeWindow : workspace.activeClient;\n"
            "for (const w of windows) {\n"
            "    if (w.caption !== 'balcora' || w.pid !== " + std::to_string(m_program.pid()) + ")\n"
            "        continue;\n"
            "    const g = w.frameGeometry;\n"
            "    return [g.x, g.y, g.width, g.height, w.keepAbove ? 1 : 0, w.skipTaskbar ? 1 : 0, w.skipPager ? 1 : 0,\n"
            "            w.skipSwitcher ? 1 : 0, w.noBorder ? 1 : 0, active === w ? 1 : 0];\n"
            "}\n"
            "return [];");
    };
    const auto frame = [](const std::vector<double>& state) {
        return state.size() >= 4 ? QRect(static_cast<int>(state[0]), static_cast<int>(state[1]),
                                         static_cast<int>(state[2]), static_cast<int>(state[3]))
                                 : QRect();
    };
    const auto describe = [&](const std::optional<std::vector<double>>& state) {
        std::string text = !state ? "no answer" : state->empty() ? "not shown" : "";
        for (const double value : state.value_or(std::vector<double>()))
            text += std::to_string(static_cast<int>(value)) + " ";
        return text;
    };
    const std::vector<double> popupFlags { 1, 1, 1, 1, 1, 1 };
    const auto flags = [](const std::vector<double>& state) {
        return state.size() == 10 ? std::vector<double>(state.begin() + 4, state.end()) : std::vector<double>();
    };

    // The first start shows the setup by itself: at the top right of the work area, as a popup.
    std::optional<std::vector<double>> state;
    const QRect corner(1280 - 320, 4, 320, 352);
    EXPECT_TRUE(pumpUntil([&] { return (state = panel()) && frame(*state) == corner && flags(*state) == popupFlags; },
                          20000))
        << describe(state);
    ASSERT_TRUE(m_kwin->activate("org.example.Alpha"));
    ASSERT_TRUE(pumpUntil([&] { return (state = panel()) && state->empty(); }, 15000))
        << "another window activated leaves the panel open";

    // A click on the item in a panel along the bottom, as Plasma's tray reports it.
    const auto click = watcher.click(400, 790);
    const QRect overItem(400 - 160, 790 - 352 - 4, 320, 352);
    // Again while it stays closed: a click right after a dismissal is taken as the one that dismissed it.
    std::optional<Clock::time_point> clicked;
    EXPECT_TRUE(pumpUntil(
        [&] {
            state = panel();
            if (state && state->empty() && (!clicked || Clock::now() - *clicked > 1s)) {
                EXPECT_EQ(m_bus.call(click, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
                clicked = Clock::now();
            }
            return state && frame(*state) == overItem && flags(*state) == popupFlags;
        },
        30000))
        << describe(state);

    ASSERT_TRUE(m_kwin->activate("org.example.Alpha"));
    EXPECT_TRUE(pumpUntil([&] { return (state = panel()) && state->empty(); }, 15000))
        << "another window activated leaves the panel open";

    m_program.signal(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
    m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

// --- GNOME Shell --------------------------------------------------------------------------------

class GnomeShellDesktopSessionTest : public WaylandSessionFixture {
protected:
    void SetUp() override
    {
        if (!findProgram("gnome-shell"))
            GTEST_SKIP() << "gnome-shell is not installed";
        ASSERT_NO_FATAL_FAILURE(WaylandSessionFixture::SetUp());
        m_shell = GnomeShellSession::start(m_root.path(), m_system->address(), m_session->address(), {});
        ASSERT_TRUE(m_shell) << "gnome-shell did not come up";
    }

    void TearDown() override
    {
        WaylandSessionFixture::TearDown();
        m_shell.reset();
    }

    Clock::time_point activate(const std::string& wmClass)
    {
        EXPECT_TRUE(m_shell->activate(wmClass));
        return Clock::now();
    }

    std::unique_ptr<GnomeShellSession> m_shell;
};

TEST_F(GnomeShellDesktopSessionTest, CreditsTheFocusedWindowsApplicationAndNeitherTheOverviewNorTheLockScreen)
{
    m_windows.push_back(m_shell->openWindow("org.example.Alpha", "Alpha"));
    ASSERT_TRUE(m_shell->activate("org.example.Alpha"));
    m_windows.push_back(m_shell->openWindow("org.example.Beta", "Beta"));
    ASSERT_TRUE(m_shell->activate("org.example.Beta"));
    ASSERT_NO_FATAL_FAILURE(launch(environment("GNOME", m_shell->socket(), m_shell->runtimeDirectory())));
    pumpEvents(1000);

    const auto alphaStart = activate("org.example.Alpha");
    pumpEvents(1500);
    const auto betaStart = activate("org.example.Beta");
    pumpEvents(1000);
    ASSERT_TRUE(m_shell->setOverview(true));
    const auto overviewShown = Clock::now();
    pumpEvents(1500);
    ASSERT_TRUE(m_shell->setOverview(false));
    const auto overviewHidden = Clock::now();
    pumpEvents(1000);
    // The shell locks its screen on logind's signal too, and switches extensions off meanwhile.
    m_services->session.lock();
    const auto locked = Clock::now();
    pumpEvents(2000);
    m_services->session.unlock();
    m_services->session.setLockedHint(false);
    const auto unlocked = Clock::now();
    pumpEvents(1500);

    m_program.signal(SIGTERM);
    const auto ended = Clock::now();
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());

    const auto store = readStore(storePath());
    ASSERT_TRUE(store.activities.count("app:org.example.Alpha"));
    ASSERT_TRUE(store.activities.count("app:beta"));
    EXPECT_NEAR(store.activities.at("app:org.example.Alpha"), secondsBetween(alphaStart, betaStart), 1.0);
    EXPECT_NEAR(store.activities.at("app:beta"),
                secondsBetween(betaStart, overviewShown) + secondsBetween(overviewHidden, locked)
                    + secondsBetween(unlocked, ended),
                1.0);
    EXPECT_EQ(store.names.at("app:org.example.Alpha"), "Alfa");
    EXPECT_EQ(store.names.at("app:beta"), "Beta");
    for (const auto& [key, seconds] : store.activities) {
        if (key != "app:org.example.Alpha" && key != "app:beta" && seconds > 0)
            ADD_FAILURE() << "credited " << key << " " << seconds << " s";
    }
}

TEST_F(GnomeShellDesktopSessionTest, PanelOpensByTheTrayItemAboveTheWindowsOutOfAltTabAndClosesWhenAnotherIsActivated)
{
    // The AppIndicator extension's part, taken by the test: the watcher the item registers with.
    auto bus = QDBusConnection::connectToBus(QString::fromStdString(m_session->address()), QStringLiteral("gnome-tray"));
    StatusNotifierWatcher watcher;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    m_windows.push_back(m_shell->openWindow("org.example.Alpha", "Alpha"));
    ASSERT_TRUE(m_shell->activate("org.example.Alpha"));
    ASSERT_NO_FATAL_FAILURE(launch(environment("GNOME", m_shell->socket(), m_shell->runtimeDirectory())));
    ASSERT_TRUE(pumpUntil([&] { return !watcher.item.isEmpty(); }, 20000)) << "no item registered";

    std::optional<std::vector<int>> state;
    const auto panel = [&] { return state = m_shell->window("balcora", m_program.pid()); };
    const auto describe = [&] {
        std::string text = !state ? "no answer" : state->empty() ? "not shown" : "";
        for (const int value : state.value_or(std::vector<int>()))
            text += std::to_string(value) + " ";
        return text;
    };
    // Frame, above, focused, not in Alt+Tab; the work area starts under the top bar.
    int top = -1;
    const auto placedAt = [&](QRect frame) {
        if (!panel() || state->size() != 8)
            return false;
        top = (*state)[7];
        return std::vector<int>(state->begin(), state->begin() + 7)
            == std::vector<int> { frame.x(), frame.y() + top, frame.width(), frame.height(), 1, 1, 0 };
    };

    // The first start shows the setup by itself: at the top right under the top bar, where the
    // AppIndicator extension puts the items.
    EXPECT_TRUE(pumpUntil([&] { return placedAt(QRect(1280 - 320, 4, 320, 352)) && top > 0; }, 20000)) << describe();
    ASSERT_TRUE(m_shell->activate("org.example.Alpha"));
    ASSERT_TRUE(pumpUntil([&] { return panel() && state->empty(); }, 15000))
        << "another window activated leaves the panel open";

    const auto click = watcher.click(400, 10);
    const QRect underItem(400 - 160, 4, 320, 352);
    std::optional<Clock::time_point> clicked;
    EXPECT_TRUE(pumpUntil(
        [&] {
            if (panel() && state->empty() && (!clicked || Clock::now() - *clicked > 1s)) {
                EXPECT_EQ(bus.call(click, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
                clicked = Clock::now();
            }
            return placedAt(underItem);
        },
        30000))
        << describe();

    // What the user sees, kept with the build.
    const auto kept = std::filesystem::path(BALCORA_SCREENSHOT_DIR) / "gnome-panel-light.png";
    std::filesystem::create_directories(kept.parent_path());
    pumpEvents(1500);
    EXPECT_TRUE(m_shell->screenshot(kept.string())) << "the shell took no screenshot";

    // Another process may place only its own windows.
    auto place = QDBusMessage::createMethodCall(
        QStringLiteral("com.corvanth.balcora.ShellFocus"), QStringLiteral("/com/corvanth/balcora/ShellFocus"),
        QStringLiteral("com.corvanth.balcora.ShellFocus"), QStringLiteral("PlacePanel"));
    place << QStringLiteral("balcora") << 0 << 0;
    ASSERT_EQ(bus.call(place, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
    pumpEvents(500);
    EXPECT_TRUE(placedAt(underItem)) << describe();

    ASSERT_TRUE(m_shell->activate("org.example.Alpha"));
    EXPECT_TRUE(pumpUntil([&] { return panel() && state->empty(); }, 15000))
        << "another window activated leaves the panel open";
    m_program.signal(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("gnome-tray"));
}

} // namespace
} // namespace balcora::testing
