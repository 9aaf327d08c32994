// The session monitor on private buses, with the fake logind, timedated and screensaver.

#include "FakeSessionServices.h"
#include "PrivateDesktop.h"
#include "platform/linux/SessionMonitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace balcora::testing {
namespace {

using namespace std::string_literals;

class SessionMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "session_monitor_test";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        m_system = PrivateBus::start(m_root.path(), "system");
        m_session = PrivateBus::start(m_root.path(), "session");
        if (!m_system || !m_session)
            GTEST_SKIP() << "dbus-daemon is not installed";
        services = std::make_unique<FakeSessionServices>(QString::fromStdString(m_system->address()),
                                                         QString::fromStdString(m_session->address()));
        ASSERT_TRUE(services->registered());
        for (const auto name : { notifications::willSleep, notifications::didWake, notifications::screensDidSleep,
                                 notifications::screensDidWake, notifications::sessionDidResignActive,
                                 notifications::sessionDidBecomeActive }) {
            workspace.addObserver(name, [this, name] { posted.emplace_back(name); });
        }
        for (const auto name : { notifications::screenIsLocked, notifications::screenIsUnlocked })
            distributed.addObserver(name, [this, name] { posted.emplace_back(name); });
    }

    void TearDown() override
    {
        monitor.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("monitor-system"));
        QDBusConnection::disconnectFromBus(QStringLiteral("monitor-session"));
        services.reset();
    }

    void startMonitor(const std::string& systemAddress, const std::string& sessionAddress)
    {
        monitor = std::make_unique<SessionMonitor>(
            SessionMonitor::Handlers { workspace, distributed, [this] { ++clockJumps; } },
            QDBusConnection::connectToBus(QString::fromStdString(systemAddress), QStringLiteral("monitor-system")),
            QDBusConnection::connectToBus(QString::fromStdString(sessionAddress), QStringLiteral("monitor-session")));
    }

    void startMonitor() { startMonitor(m_system->address(), m_session->address()); }

    bool sessionFound()
    {
        return pumpUntil([&] { return monitor && !monitor->sessionPath().isEmpty(); }, 3000);
    }

    // Lets signals and replies travel.
    std::vector<std::string> settle()
    {
        pumpEvents(150);
        return std::exchange(posted, {});
    }

    TemporaryDirectory m_root;
    std::unique_ptr<PrivateBus> m_system;
    std::unique_ptr<PrivateBus> m_session;
    std::unique_ptr<FakeSessionServices> services;
    DesktopNotificationCenter workspace;
    DesktopNotificationCenter distributed;
    std::unique_ptr<SessionMonitor> monitor;
    std::vector<std::string> posted;
    int clockJumps = 0;
};

TEST_F(SessionMonitorTest, EachSessionEventBecomesOneNotification)
{
    startMonitor();
    ASSERT_TRUE(sessionFound());
    EXPECT_EQ(monitor->sessionPath(), QString::fromLatin1(FakeLogindSession::path));
    EXPECT_TRUE(settle().empty()) << "an unlocked, active session says nothing at start";

    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
    } steps[] = {
        { "sleep", [&] { services->logind.prepareForSleep(true); }, { "willSleep" } },
        { "wake", [&] { services->logind.prepareForSleep(false); }, { "didWake" } },
        { "lock", [&] { services->session.lock(); }, { "screenIsLocked" } },
        { "the locker confirms", [&] { services->session.setLockedHint(true); }, {} },
        { "unlocked by the hint", [&] { services->session.setLockedHint(false); }, { "screenIsUnlocked" } },
        { "and by the signal, once", [&] { services->session.unlock(); }, {} },
        { "switched away", [&] { services->session.setActive(false); }, { "sessionDidResignActive" } },
        { "back", [&] { services->session.setActive(true); }, { "sessionDidBecomeActive" } },
        { "screens asleep", [&] { services->screenSaver.setActive(true); }, { "screensDidSleep" } },
        { "screens awake", [&] { services->screenSaver.setActive(false); }, { "screensDidWake" } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(settle(), step.expected);
    }
    EXPECT_EQ(clockJumps, 1) << "a wake re-arms the day timer";
    services->changeTimeZone();
    settle();
    EXPECT_EQ(clockJumps, 2) << "so does a new time zone";
}

TEST_F(SessionMonitorTest, ASessionLockedAndSwitchedAwayAtStartIsReportedAtOnce)
{
    services->session.setLockedHint(true);
    services->session.setActive(false);
    services->screenSaver.setActive(true);
    settle();
    startMonitor();
    ASSERT_TRUE(sessionFound());
    auto first = settle();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string> { "screenIsLocked", "screensDidSleep", "sessionDidResignActive" }));
}

TEST_F(SessionMonitorTest, ServicesThatAreMissingSendNothingAndAreFoundWhenTheyAppear)
{
    services->withdraw();
    settle();
    QElapsedTimer clock;
    clock.start();
    startMonitor();
    EXPECT_LT(clock.elapsed(), 1000) << "nothing waits for a service that is not there";
    EXPECT_FALSE(sessionFound());
    services->publish();
    ASSERT_TRUE(sessionFound()) << "logind is looked up when it appears";
    settle();
    services->session.lock();
    EXPECT_EQ(settle(), std::vector<std::string> { "screenIsLocked" });
}

TEST_F(SessionMonitorTest, NoBusAtAllIsNoFailure)
{
    QElapsedTimer clock;
    clock.start();
    startMonitor("unix:path=" + m_root.path() + "/none", "unix:path=" + m_root.path() + "/none");
    EXPECT_LT(clock.elapsed(), 1000);
    services->logind.prepareForSleep(true);
    EXPECT_TRUE(settle().empty());
}

} // namespace
} // namespace balcora::testing
