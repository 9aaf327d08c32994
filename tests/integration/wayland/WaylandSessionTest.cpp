// The real program in a headless sway session without X: sway, foot windows and two private
// buses (a session bus and one standing for the system bus, with fake logind and screensaver), all
// run by an unprivileged user; checks what the program writes to its store.

#include "FakeSessionServices.h"
#include "PrivateDesktop.h"
#include "StoreContents.h"
#include "SwaySession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>

namespace balcora::testing {
namespace {

using namespace std::chrono_literals;

class WaylandSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "integration_test";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        chmod(m_root.path().c_str(), 0755);
        if (!findProgram("dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_system = UserBus::start(m_user, m_root.path(), "system");
        m_session = UserBus::start(m_user, m_root.path(), "session");
        ASSERT_TRUE(m_system && m_session) << "dbus-daemon does not start for the session's user";
        m_services = std::make_unique<FakeSessionServices>(QString::fromStdString(m_system->address()),
                                                           QString::fromStdString(m_session->address()));
        ASSERT_TRUE(m_services->registered());

        writeFile(dataHome() + "/applications/alpha.desktop",
                  "[Desktop Entry]\nType=Application\nName=Alpha\nName[pt_BR]=Alfa\nExec=/bin/true\n"
                  "StartupWMClass=AlphaApp\n");
        writeFile(m_root.path() + "/sysdata/applications/org.example.Beta.desktop",
                  "[Desktop Entry]\nType=Application\nName=Beta\nExec=beta %U\n");
        for (const auto* folder : { "/data", "/config", "/home" })
            m_user.makeOwnedDirectory(m_root.path() + folder);
        m_user.own(dataHome());

        // The program must be runnable by the session's user; a build folder it cannot reach is
        // copied out of the way.
        m_program = BALCORA_EXECUTABLE;
        if (!m_user.canExecute(m_program)) {
            const auto copy = m_root.path() + "/bin/balcora";
            makeDirectories(m_root.path() + "/bin");
            chmod((m_root.path() + "/bin").c_str(), 0755);
            std::error_code error;
            std::filesystem::copy_file(m_program, copy, error);
            chmod(copy.c_str(), 0755);
            ASSERT_FALSE(error) << "cannot copy " << m_program << ": " << error.message();
            ASSERT_TRUE(m_user.canExecute(copy)) << "the session's user cannot run " << copy;
            m_program = copy;
        }
    }

    void startSway(SwaySession::Options options)
    {
        options.sessionBusAddress = m_session->address();
        std::string why;
        m_sway = SwaySession::start(m_user, m_root.path(), options, why);
        if (!m_sway)
            GTEST_SKIP() << why;
    }

    std::string dataHome() const { return m_root.path() + "/data"; }
    std::string storePath() const { return dataHome() + "/com.corvanth.balcora/Activities.store"; }

    TestProcess::Environment environment() const
    {
        auto environment = m_sway->environment();
        environment["HOME"] = m_root.path() + "/home";
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = m_system->address();
        environment["DBUS_SESSION_BUS_ADDRESS"] = m_session->address();
        environment["XDG_SESSION_ID"] = "31";
        environment["XDG_DATA_HOME"] = dataHome();
        environment["XDG_CONFIG_HOME"] = m_root.path() + "/config";
        environment["XDG_DATA_DIRS"] = m_root.path() + "/sysdata";
        environment["XDG_CONFIG_DIRS"] = m_root.path() + "/sysconfig";
        environment["TZ"] = "UTC";
        return environment;
    }

    TestProcess launch() { return launch(environment()); }
    TestProcess launch(const TestProcess::Environment& environment)
    {
        return TestProcess::start(m_user.command({ m_program }), environment);
    }

    // The program is up once it has looked for its logind session and read its properties.
    bool waitUntilReady()
    {
        const bool found = pumpUntil([&] { return m_services->logind.sessionLookups > 0; }, 15000);
        pumpEvents(300);
        return found;
    }

    // Moves the focus with sway's command and returns when sway has done it.
    Clock::time_point focus(const std::string& appID)
    {
        EXPECT_TRUE(m_sway->focus("[app_id=\"" + appID + "\"]"));
        EXPECT_EQ(m_sway->focusedAppID(), appID);
        return Clock::now();
    }

    static void expectCleanExit(TestProcess& program)
    {
        const auto status = program.wait(10s);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    SessionUser m_user = SessionUser::choose();
    TemporaryDirectory m_root;
    std::unique_ptr<UserBus> m_system;
    std::unique_ptr<UserBus> m_session;
    std::unique_ptr<FakeSessionServices> m_services;
    std::unique_ptr<SwaySession> m_sway;
    std::string m_program;
};

TEST_F(WaylandSessionTest, CreditsNativeWindowsAndNothingWhileLockedNorForTheCompositorsBar)
{
    // swaybar is a surface of the compositor's own, on top the whole time.
    startSway({ .xwayland = false, .bar = true, .sessionBusAddress = {} });
    auto alphaWindow = m_sway->openWindow("AlphaApp");
    auto betaWindow = m_sway->openWindow("org.example.Beta");
    // Nothing in front while the program starts.
    ASSERT_TRUE(m_sway->command("workspace 2"));
    auto program = launch();
    ASSERT_TRUE(waitUntilReady());

    const auto alphaStart = focus("AlphaApp");
    pumpEvents(1500);
    const auto betaStart = focus("org.example.Beta");
    pumpEvents(1000);
    m_services->session.lock();
    const auto locked = Clock::now();
    pumpEvents(2000);
    m_services->session.unlock();
    const auto unlocked = Clock::now();
    pumpEvents(1000);
    program.signal(SIGTERM);
    const auto ended = Clock::now();
    expectCleanExit(program);

    const auto store = readStore(storePath());
    ASSERT_TRUE(store.activities.count("app:alpha"));
    ASSERT_TRUE(store.activities.count("app:org.example.Beta"));
    for (const auto& [key, seconds] : store.activities) {
        SCOPED_TRACE(key);
        if (key != "app:alpha" && key != "app:org.example.Beta") {
            EXPECT_EQ(seconds, 0.0) << "nothing else was in front, the bar included";
        }
    }
    EXPECT_NEAR(store.activities.at("app:alpha"), secondsBetween(alphaStart, betaStart), 1.0);
    EXPECT_NEAR(store.activities.at("app:org.example.Beta"),
                secondsBetween(betaStart, locked) + secondsBetween(unlocked, ended), 1.0);
    EXPECT_EQ(store.names.at("app:alpha"), "Alfa");
    EXPECT_EQ(store.names.at("app:org.example.Beta"), "Beta");
}

TEST_F(WaylandSessionTest, RegistersItsTrayItemWithTheBarsHost)
{
    startSway({ .bar = true, .sessionBusAddress = {} });
    auto bus = QDBusConnection::connectToBus(QString::fromStdString(m_session->address()), "tray-check");
    const auto owned = [&](const char* name) {
        return bus.interface() && bus.interface()->isServiceRegistered(QString::fromLatin1(name)).value();
    };
    ASSERT_TRUE(pumpUntil([&] { return owned("org.kde.StatusNotifierWatcher"); }, 15000))
        << "swaybar did not become the StatusNotifierItem host";
    auto program = launch();
    const auto registeredItems = [&] {
        auto call = QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                   "org.freedesktop.DBus.Properties", "Get");
        call << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
        const auto reply = bus.call(call, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QStringList();
        return reply.arguments().at(0).value<QDBusVariant>().variant().toStringList();
    };
    EXPECT_TRUE(pumpUntil([&] { return !registeredItems().isEmpty(); }, 15000)) << "no item registered";
    program.signal(SIGTERM);
    expectCleanExit(program);
    QDBusConnection::disconnectFromBus("tray-check");
}

// The bar's tray host: the item the program registered, clicked as swaybar clicks it.
class TrayHost {
public:
    explicit TrayHost(const std::string& address)
        : m_bus(QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("tray-host")))
    {
    }
    ~TrayHost() { QDBusConnection::disconnectFromBus(QStringLiteral("tray-host")); }

    QStringList items()
    {
        auto call = QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                   "org.freedesktop.DBus.Properties", "Get");
        call << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
        const auto reply = m_bus.call(call, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant().toStringList();
    }

    // swaybar's Activate: the click's place on the output, guessed from the bar's.
    bool activate(int x, int y)
    {
        const auto registered = items();
        if (registered.isEmpty())
            return false;
        const auto& item = registered.front();
        const auto slash = item.indexOf(QLatin1Char('/'));
        const auto service = slash > 0 ? item.left(slash) : item;
        const auto path = slash > 0 ? item.mid(slash) : QStringLiteral("/StatusNotifierItem");
        auto call = QDBusMessage::createMethodCall(service, path, "org.kde.StatusNotifierItem", "Activate");
        call << x << y;
        return m_bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

private:
    QDBusConnection m_bus;
};

QRect rectOf(const QJsonValue& value)
{
    const auto object = value.toObject();
    return QRect(object.value("x").toInt(), object.value("y").toInt(), object.value("width").toInt(),
                 object.value("height").toInt());
}

TEST_F(WaylandSessionTest, PanelOpensAsAFloatingPopupByTheTrayItemAndClosesWhenAnotherWindowIsActivated)
{
    startSway({ .bar = true, .sessionBusAddress = {} });
    auto alphaWindow = m_sway->openWindow("AlphaApp");
    TrayHost host(m_session->address());
    auto program = launch();
    ASSERT_TRUE(waitUntilReady());
    ASSERT_TRUE(pumpUntil([&] { return !host.items().isEmpty(); }, 15000)) << "no item registered";

    const auto panel = [&]() -> std::optional<QJsonObject> {
        for (const auto& view : m_sway->views()) {
            if (view.value("name").toString() == QStringLiteral("balcora") && view.value("pid").toInteger() == program.pid())
                return view;
        }
        return std::nullopt;
    };
    // The work area under the bar, as sway gives it to windows.
    QRect workArea;
    if (const auto workspaces = m_sway->query("get_workspaces")) {
        for (const auto workspace : workspaces->array()) {
            if (workspace.toObject().value("visible").toBool())
                workArea = rectOf(workspace.toObject().value("rect"));
        }
    }
    ASSERT_TRUE(workArea.isValid());
    ASSERT_GT(workArea.top(), 0) << "the bar reserves the top of the output";

    // The first start shows the setup in the panel by itself, where the tray items sit: the top right.
    const QRect corner(workArea.right() + 1 - 320, workArea.top() + 4, 320, 352);
    EXPECT_TRUE(pumpUntil([&] { return panel() && rectOf(panel()->value("rect")) == corner; }, 20000))
        << "work area " << workArea.x() << "," << workArea.y() << " " << workArea.width() << "x"
        << workArea.height() << ": " << (panel() ? QJsonDocument(*panel()).toJson().toStdString() : std::string("not shown"));
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->value("type").toString(), QStringLiteral("floating_con"));
    focus("AlphaApp");
    ASSERT_TRUE(pumpUntil([&] { return !panel(); }, 10000)) << "another window activated leaves the panel open";

    // swaybar's guess for a click on an item in the middle of a top bar.
    const QPoint click(400, 10);
    const QRect expected(click.x() - 160, workArea.top() + 4, 320, 352);
    // Again while it stays closed: a click right after a dismissal is taken as the one that dismissed it.
    std::optional<Clock::time_point> clicked;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (!panel() && (!clicked || Clock::now() - *clicked > 1s)) {
                EXPECT_TRUE(host.activate(click.x(), click.y()));
                clicked = Clock::now();
            }
            return panel() && rectOf(panel()->value("rect")) == expected;
        },
        20000))
        << "the panel is not floating under the item: "
        << (panel() ? QJsonDocument(*panel()).toJson().toStdString() : std::string("not shown"));
    const auto shown = *panel();
    EXPECT_EQ(shown.value("type").toString(), QStringLiteral("floating_con")) << "never tiled";
    EXPECT_TRUE(shown.value("sticky").toBool());
    EXPECT_EQ(shown.value("border").toString(), QStringLiteral("none"));
    EXPECT_TRUE(shown.value("focused").toBool()) << "the panel takes the keyboard";

    // What the user sees, kept with the build.
    const auto shot = m_root.path() + "/shots";
    m_user.makeOwnedDirectory(shot);
    pumpEvents(500); // the first frame after the move
    if (m_sway->screenshot(shot + "/sway-panel.png")) {
        const auto kept = std::filesystem::path(BALCORA_SCREENSHOT_DIR) / "sway-panel-light.png";
        std::filesystem::create_directories(kept.parent_path());
        std::filesystem::copy_file(shot + "/sway-panel.png", kept, std::filesystem::copy_options::overwrite_existing);
    } else {
        ADD_FAILURE() << "grim took no screenshot";
    }

    focus("AlphaApp");
    EXPECT_TRUE(pumpUntil([&] { return !panel(); }, 10000)) << "another window activated leaves the panel open";
    program.signal(SIGTERM);
    expectCleanExit(program);
}

TEST_F(WaylandSessionTest, TracksNativeAndX11WindowsWhenXwaylandIsThereToo)
{
    if (!findProgram("xmessage"))
        GTEST_SKIP() << "xmessage is not installed";
    startSway({ .xwayland = true, .sessionBusAddress = {} });
    ASSERT_FALSE(m_sway->x11Display().empty());
    // An X11 client, found through its class by StartupWMClass: sway names X11 windows by their class.
    writeFile(dataHome() + "/applications/org.example.Gamma.desktop",
              "[Desktop Entry]\nType=Application\nName=Gamma\nName[pt_BR]=Gama\nExec=gamma\nStartupWMClass=Xmessage\n");
    m_user.own(dataHome());
    auto alphaWindow = m_sway->openWindow("AlphaApp");
    auto x11Window = TestProcess::start(m_user.command({ *findProgram("xmessage"), "-name", "gamma", "Gama" }),
                                        m_sway->environment());
    ASSERT_TRUE(pumpUntil([&] { return m_sway->focus("[class=\"Xmessage\"]"); }, 15000)) << "no X11 window";
    ASSERT_TRUE(m_sway->command("workspace 2"));
    auto program = launch();
    ASSERT_TRUE(waitUntilReady());

    const auto alphaStart = focus("AlphaApp");
    pumpEvents(1500);
    ASSERT_TRUE(m_sway->focus("[class=\"Xmessage\"]"));
    const auto gammaStart = Clock::now();
    pumpEvents(1500);
    program.signal(SIGTERM);
    const auto ended = Clock::now();
    expectCleanExit(program);
    const auto store = readStore(storePath());
    ASSERT_TRUE(store.activities.count("app:alpha"));
    ASSERT_TRUE(store.activities.count("app:org.example.Gamma"));
    EXPECT_NEAR(store.activities.at("app:alpha"), secondsBetween(alphaStart, gammaStart), 1.0);
    EXPECT_NEAR(store.activities.at("app:org.example.Gamma"), secondsBetween(gammaStart, ended), 1.0);
    EXPECT_EQ(store.names.at("app:org.example.Gamma"), "Gama");
}

TEST_F(WaylandSessionTest, KeepsTheCountedSecondsWhenTheCompositorGoesAway)
{
    startSway({});
    // A compositor started from a console: no session type says Wayland, and no X display is there
    // for Qt to fall back on.
    auto environment = this->environment();
    environment.erase("XDG_SESSION_TYPE");
    auto program = launch(environment);
    ASSERT_TRUE(waitUntilReady());
    auto alphaWindow = m_sway->openWindow("AlphaApp");
    const auto start = focus("AlphaApp");
    pumpEvents(2500); // not yet saved by the tick, which saves every fifth second
    m_sway->kill();
    const auto ended = Clock::now();
    expectCleanExit(program); // the program ends with its session
    const auto store = readStore(storePath());
    ASSERT_TRUE(store.activities.count("app:alpha"));
    EXPECT_NEAR(store.activities.at("app:alpha"), secondsBetween(start, ended), 1.0);
}

} // namespace
} // namespace balcora::testing
