// The real program on a private desktop: Xvfb, openbox, a session bus and a bus standing for the
// system bus with fake logind and screensaver services; checks what it writes to its store.

#include "FakeSessionServices.h"
#include "PrivateDesktop.h"
#include "StoreContents.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace balcora::testing {
namespace {

using namespace std::chrono_literals;

class DesktopSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "integration_test";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        s_display = PrivateDisplay::start(true).release();
    }

    static void TearDownTestSuite()
    {
        delete s_display;
        s_display = nullptr;
    }

    void SetUp() override
    {
        if (!s_display)
            GTEST_SKIP() << "Xvfb or openbox is not installed";
        if (!findProgram("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";
        m_system = PrivateBus::start(m_root.path(), "system");
        m_session = PrivateBus::start(m_root.path(), "session");
        if (!m_system || !m_session)
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_services = std::make_unique<FakeSessionServices>(QString::fromStdString(m_system->address()),
                                                           QString::fromStdString(m_session->address()));
        ASSERT_TRUE(m_services->registered());
        m_display = s_display;
        m_windows = std::make_unique<WindowMaker>(m_display->display());
        ASSERT_TRUE(m_windows->connected());

        writeFile(dataHome() + "/applications/alpha.desktop",
                  "[Desktop Entry]\nType=Application\nName=Alpha\nName[pt_BR]=Alfa\nExec=/bin/true\n"
                  "StartupWMClass=AlphaWindow\n");
        writeFile(m_root.path() + "/sysdata/applications/org.example.Beta.desktop",
                  "[Desktop Entry]\nType=Application\nName=Beta\nExec=beta %U\n");
        makeDirectories(m_root.path() + "/runtime");
        std::filesystem::permissions(m_root.path() + "/runtime", std::filesystem::perms::owner_all);
    }

    void TearDown() override
    {
        m_windows.reset();
        m_services.reset();
    }

    std::string dataHome() const { return m_root.path() + "/data"; }
    std::string storePath() const { return dataHome() + "/com.corvanth.balcora/Activities.store"; }

    TestProcess::Environment environment() const
    {
        TestProcess::Environment environment;
        environment["PATH"] = "/usr/local/bin:/usr/bin:/bin";
        environment["HOME"] = m_root.path() + "/home";
        environment["DISPLAY"] = m_display->display();
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = m_system->address();
        environment["DBUS_SESSION_BUS_ADDRESS"] = m_session->address();
        environment["XDG_SESSION_ID"] = "31";
        environment["XDG_RUNTIME_DIR"] = m_root.path() + "/runtime";
        environment["XDG_DATA_HOME"] = dataHome();
        environment["XDG_CONFIG_HOME"] = m_root.path() + "/config";
        environment["XDG_DATA_DIRS"] = m_root.path() + "/sysdata";
        environment["XDG_CONFIG_DIRS"] = m_root.path() + "/sysconfig";
        environment["TZ"] = "UTC";
        environment["QT_QPA_PLATFORM"] = "xcb";
        return environment;
    }

    // The program just built, or the one BALCORA_TEST_EXECUTABLE names (the installed package's).
    static std::string executable()
    {
        const char* chosen = std::getenv("BALCORA_TEST_EXECUTABLE");
        return chosen && *chosen ? std::string(chosen) : std::string(BALCORA_EXECUTABLE);
    }

    TestProcess launch(const TestProcess::Environment& environment)
    {
        return TestProcess::start({ executable() }, environment);
    }

    // The program is up once it has looked for its logind session and read its properties.
    bool waitUntilReady()
    {
        const bool found = pumpUntil([&] { return m_services->logind.sessionLookups > 0; }, 10000);
        pumpEvents(300);
        return found;
    }

    std::uint32_t window(const std::string& className, std::optional<std::string> gtkID = std::nullopt)
    {
        return m_windows->create({ className, className, static_cast<std::uint32_t>(getpid()), std::move(gtkID), {} });
    }

    // Activates the window through the window manager and returns when it is active.
    Clock::time_point activate(std::uint32_t window)
    {
        run({ *findProgram("xdotool"), "windowactivate", "--sync", std::to_string(window) },
            { { "DISPLAY", m_display->display() } });
        EXPECT_TRUE(pumpUntil([&] { return m_windows->activeWindow() == window; }, 3000));
        return Clock::now();
    }

    static PrivateDisplay* s_display;
    PrivateDisplay* m_display = nullptr;
    TemporaryDirectory m_root;
    std::unique_ptr<PrivateBus> m_system;
    std::unique_ptr<PrivateBus> m_session;
    std::unique_ptr<FakeSessionServices> m_services;
    std::unique_ptr<WindowMaker> m_windows;
};

PrivateDisplay* DesktopSessionTest::s_display = nullptr;

TEST_F(DesktopSessionTest, CreditsTheFrontmostApplicationAndNothingWhileLockedAsleepOrAway)
{
    const auto alpha = window("AlphaWindow");
    const auto beta = window("beta", "org.example.Beta");
    auto program = launch(environment());
    ASSERT_TRUE(waitUntilReady());

    const auto alphaStart = activate(alpha);
    pumpEvents(1500);
    const auto betaStart = activate(beta);
    pumpEvents(1000);
    m_services->session.lock();
    const auto locked = Clock::now();
    pumpEvents(2000);
    m_services->session.setLockedHint(false);
    const auto unlocked = Clock::now();
    pumpEvents(1000);
    m_services->logind.prepareForSleep(true);
    const auto asleep = Clock::now();
    pumpEvents(2000);
    m_services->logind.prepareForSleep(false);
    const auto awake = Clock::now();
    pumpEvents(1000);
    m_services->screenSaver.setActive(true);
    const auto screensOff = Clock::now();
    pumpEvents(2000);
    m_services->screenSaver.setActive(false);
    const auto screensOn = Clock::now();
    pumpEvents(1000);
    m_services->session.setActive(false);
    const auto away = Clock::now();
    pumpEvents(2000);
    m_services->session.setActive(true);
    const auto back = Clock::now();
    pumpEvents(1000);

    program.signal(SIGTERM);
    const auto ended = Clock::now();
    const auto status = program.wait(5s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    const auto store = readStore(storePath());
    const double alphaExpected = secondsBetween(alphaStart, betaStart);
    const double betaExpected = secondsBetween(betaStart, locked) + secondsBetween(unlocked, asleep)
        + secondsBetween(awake, screensOff) + secondsBetween(screensOn, away) + secondsBetween(back, ended);
    ASSERT_TRUE(store.activities.count("app:alpha"));
    ASSERT_TRUE(store.activities.count("app:org.example.Beta"));
    EXPECT_NEAR(store.activities.at("app:alpha"), alphaExpected, 1.0);
    EXPECT_NEAR(store.activities.at("app:org.example.Beta"), betaExpected, 1.0);
    EXPECT_EQ(store.names.at("app:alpha"), "Alfa");
    EXPECT_EQ(store.names.at("app:org.example.Beta"), "Beta");
    for (const auto& [key, seconds] : store.activities) {
        SCOPED_TRACE(key);
        const auto day = store.daySums.find(key);
        EXPECT_NEAR(day == store.daySums.end() ? 0.0 : day->second, seconds, 0.001);
    }
}

TEST_F(DesktopSessionTest, SecondLaunchHandsOverAndExits)
{
    auto first = launch(environment());
    ASSERT_TRUE(waitUntilReady());
    auto second = launch(environment());
    const auto status = second.wait(5s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(first.wait(300ms).has_value()) << "the first instance must keep running";
    const auto firstStatus = first.terminate();
    ASSERT_TRUE(firstStatus && WIFEXITED(*firstStatus));
    EXPECT_EQ(WEXITSTATUS(*firstStatus), 0);
}

TEST_F(DesktopSessionTest, TracksWithoutAnyBus)
{
    auto environment = this->environment();
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + m_root.path() + "/no-system-bus";
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + m_root.path() + "/no-session-bus";
    const auto alpha = window("AlphaWindow");
    auto program = launch(environment);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(storePath()); }, 10000));
    pumpEvents(500);
    const auto start = activate(alpha);
    pumpEvents(1500);
    program.signal(SIGINT);
    const auto ended = Clock::now();
    const auto status = program.wait(5s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const auto store = readStore(storePath());
    ASSERT_TRUE(store.activities.count("app:alpha"));
    EXPECT_NEAR(store.activities.at("app:alpha"), secondsBetween(start, ended), 1.0);
}

TEST_F(DesktopSessionTest, KeepsTheCountedSecondsWhenTheXServerGoesAway)
{
    auto own = PrivateDisplay::start(true);
    ASSERT_TRUE(own);
    m_windows = std::make_unique<WindowMaker>(own->display());
    m_display = own.get();
    const auto alpha = window("AlphaWindow");
    auto program = launch(environment());
    ASSERT_TRUE(waitUntilReady());
    const auto start = activate(alpha);
    pumpEvents(2500); // not yet saved by the tick, which saves every fifth second
    m_windows.reset();
    own->kill();
    const auto ended = Clock::now();
    ASSERT_TRUE(program.wait(5s).has_value()) << "the program must end with its session";
    const auto store = readStore(storePath());
    ASSERT_TRUE(store.activities.count("app:alpha"));
    EXPECT_NEAR(store.activities.at("app:alpha"), secondsBetween(start, ended), 1.0);
}

TEST_F(DesktopSessionTest, UnopenableStoreEndsWithAFailureStatus)
{
    // A file where the store's folder should be.
    writeFile(dataHome() + "/com.corvanth.balcora", "not a folder");
    auto program = launch(environment());
    // The program explains itself in an alert; the user's Return dismisses it and it exits.
    std::optional<int> status;
    for (int attempt = 0; attempt < 30 && !status; ++attempt) {
        status = program.wait(300ms);
        if (!status)
            run({ *findProgram("xdotool"), "key", "Return" }, { { "DISPLAY", m_display->display() } });
    }
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_NE(WEXITSTATUS(*status), 0);
}

TEST_F(DesktopSessionTest, SignalEndsTheLaunchAlertWithStatusOne)
{
    writeFile(dataHome() + "/com.corvanth.balcora", "not a folder");
    for (const int number : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(number);
        auto program = launch(environment());
        // The alert is up once the program has a visible window.
        bool shown = false;
        for (int attempt = 0; attempt < 100 && !shown && program.running(); ++attempt) {
            shown = run({ *findProgram("xdotool"), "search", "--onlyvisible", "--pid", std::to_string(program.pid()) },
                        { { "DISPLAY", m_display->display() } })
                == 0;
            if (!shown)
                std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(shown) << "no alert appeared";
        program.signal(number);
        const auto status = program.wait(5000ms);
        ASSERT_TRUE(status) << "the alert kept the program alive";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 1);
    }
}

} // namespace
} // namespace balcora::testing
