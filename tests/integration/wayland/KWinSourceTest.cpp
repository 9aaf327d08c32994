// The KWin source against a real headless kwin_wayland with real GTK windows.

#include "FakeSessionServices.h"
#include "KWinSession.h"
#include "PrivateDesktop.h"

#include "platform/linux/wayland/KWinScript.h"
#include "platform/linux/wayland/PanelPlacement.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <filesystem>
#include <map>
#include <vector>

namespace balcora::testing {
namespace {

class KWinSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "kwin_source_test";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        if (!findProgram("dbus-daemon") || !std::filesystem::exists("/usr/bin/kwin_wayland"))
            GTEST_SKIP() << "kwin_wayland or dbus-daemon is not installed";
        m_bus = PrivateBus::start(m_root.path(), "session");
        ASSERT_TRUE(m_bus);
        m_kwin = KWinSession::start(m_root.path(), m_bus->address());
        ASSERT_TRUE(m_kwin) << "kwin_wayland did not come up";
        m_connection = QDBusConnection::connectToBus(QString::fromStdString(m_bus->address()),
                                                     QStringLiteral("kwin-source-test"));
        ASSERT_TRUE(m_connection.isConnected());
    }

    void TearDown() override
    {
        m_source.reset();
        m_windows.clear();
        m_kwin.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("kwin-source-test"));
    }

    void connectSource()
    {
        m_source = connectKWinSource([this] { ++m_changes; }, m_connection,
                                     BALCORA_STAGED_DATA "/" + std::string(kwin::scriptFile));
    }

    bool frontIs(const std::string& appID, int milliseconds = 20000)
    {
        return pumpUntil(
            [&] {
                const auto window = m_source->activeWindow();
                return window && window->applicationID == appID;
            },
            milliseconds);
    }

    bool scriptLoaded()
    {
        auto message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                      QStringLiteral("org.kde.kwin.Scripting"),
                                                      QStringLiteral("isScriptLoaded"));
        message.setArguments({ QLatin1String(kwin::pluginName) });
        const QDBusReply<bool> reply = m_connection.call(message, QDBus::Block, 10000);
        return reply.isValid() && reply.value();
    }

    void open(const std::string& appID, const std::string& title)
    {
        m_windows.push_back(m_kwin->openWindow(appID, title));
        m_pids[appID] = m_windows.back().pid();
    }

    TemporaryDirectory m_root;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<KWinSession> m_kwin;
    QDBusConnection m_connection { QString() };
    std::vector<TestProcess> m_windows;
    std::map<std::string, int> m_pids;
    std::unique_ptr<FrontWindowSource> m_source;
    int m_changes = 0;
};

TEST_F(KWinSourceTest, FollowsEachActivatedWindowWithItsIdentity)
{
    connectSource();
    ASSERT_TRUE(pumpUntil([&] { return m_source->isConnected(); }, 20000));
    EXPECT_TRUE(scriptLoaded());
    // Each window is up before the next opens, so a late one cannot take the focus mid-way.
    open("org.example.Alpha", "Alpha at work");
    ASSERT_TRUE(m_kwin->activate("org.example.Alpha"));
    open("org.example.Beta", "Beta at play");
    ASSERT_TRUE(m_kwin->activate("org.example.Beta"));
    ASSERT_TRUE(m_kwin->activate("org.example.Alpha"));
    ASSERT_TRUE(frontIs("org.example.Alpha"));

    struct Step {
        const char* appID;
        const char* title;
    };
    const Step steps[] = {
        { "org.example.Beta", "Beta at play" },
        { "org.example.Alpha", "Alpha at work" },
        { "org.example.Beta", "Beta at play" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.appID);
        const int changesBefore = m_changes;
        ASSERT_TRUE(m_kwin->activate(step.appID));
        ASSERT_TRUE(frontIs(step.appID));
        EXPECT_GT(m_changes, changesBefore);
        const auto window = m_source->activeWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->pid, m_pids[step.appID]);
        EXPECT_EQ(window->wmClass, step.appID); // KWin's resource class for a Wayland client is its app id
        EXPECT_TRUE(window->wmInstance.has_value());
        EXPECT_FALSE(window->systemWindow);
        EXPECT_EQ(m_source->activeWindowTitle(), step.title);
    }
}

TEST_F(KWinSourceTest, ReportsTheWindowAlreadyActiveAtStart)
{
    open("org.example.Early", "Early window");
    ASSERT_TRUE(m_kwin->activate("org.example.Early"));
    connectSource();
    EXPECT_TRUE(frontIs("org.example.Early"));
    EXPECT_TRUE(m_source->isConnected());
}

TEST_F(KWinSourceTest, MarksTheShellsOwnSurfacesAsSystemWindows)
{
    // A desktop window, as Plasma's shell draws the desktop, on KWin's Xwayland.
    m_kwin.reset();
    m_kwin = KWinSession::start(m_root.path(), m_bus->address(), true);
    ASSERT_TRUE(m_kwin) << "kwin_wayland with Xwayland did not come up";
    connectSource();
    open("org.example.Alpha", "Alpha");
    ASSERT_TRUE(m_kwin->activate("org.example.Alpha"));
    ASSERT_TRUE(frontIs("org.example.Alpha"));
    m_windows.push_back(m_kwin->openDesktopWindow("org.example.Desktop"));
    const int desktopPid = m_windows.back().pid();

    ASSERT_TRUE(m_kwin->activate("org.example.Desktop"));
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto window = m_source->activeWindow();
            return window && window->pid == desktopPid;
        },
        20000));
    EXPECT_TRUE(m_source->activeWindow()->systemWindow);

    ASSERT_TRUE(m_kwin->activate("org.example.Alpha"));
    ASSERT_TRUE(frontIs("org.example.Alpha"));
    EXPECT_FALSE(m_source->activeWindow()->systemWindow);
}

TEST_F(KWinSourceTest, TakesReportsOnlyFromKWin)
{
    connectSource();
    open("org.example.Alpha", "Alpha");
    ASSERT_TRUE(m_kwin->activate("org.example.Alpha"));
    ASSERT_TRUE(frontIs("org.example.Alpha"));

    // Neither a window report nor a question about our panel, which would tell where it goes.
    PanelPlacement placement;
    placement.willShow(PanelWindow { QStringLiteral("balcora"), QSize(320, 352), QRect(400, 10, 1, 1),
                                     [](const QRect&, const QRect&, const QRect&) { return QPoint(240, 14); } });
    auto activated = QDBusMessage::createMethodCall(QLatin1String(kwin::receiverService), QLatin1String(kwin::receiverPath),
                                                    QLatin1String(kwin::receiverInterface), QStringLiteral("Activated"));
    activated.setArguments({ QStringLiteral("org.example.Forged"), QStringLiteral("Forged"), QStringLiteral("forged"),
                             4242, QStringLiteral("Forged"), false });
    auto question = QDBusMessage::createMethodCall(QLatin1String(kwin::receiverService), QLatin1String(kwin::receiverPath),
                                                   QLatin1String(kwin::receiverInterface), QStringLiteral("PanelPlacement"));
    question.setArguments({ static_cast<int>(getpid()), QStringLiteral("balcora"),
                            QVariant::fromValue(QVariantList { 0, 0, 1280, 800, 0, 0, 1280, 800 }), 10, 10 });
    auto other = QDBusConnection::connectToBus(QString::fromStdString(m_bus->address()), QStringLiteral("forger"));
    for (const auto& forged : { activated, question }) {
        SCOPED_TRACE(forged.member().toStdString());
        // The reply comes from this process's own event loop, so the call is asynchronous.
        auto pending = other.asyncCall(forged);
        ASSERT_TRUE(pumpUntil([&] { return pending.isFinished(); }, 10000));
        const auto reply = pending.reply();
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    }
    pumpEvents(200);
    EXPECT_EQ(m_source->activeWindow()->applicationID, "org.example.Alpha");
    QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
}

TEST_F(KWinSourceTest, DisconnectsWhenKWinLeavesAndReloadsWhenItReturns)
{
    connectSource();
    open("org.example.Alpha", "Alpha");
    ASSERT_TRUE(m_kwin->activate("org.example.Alpha"));
    ASSERT_TRUE(frontIs("org.example.Alpha"));

    const int changesBefore = m_changes;
    m_windows.clear();
    m_kwin->stop();
    ASSERT_TRUE(pumpUntil([&] { return !m_source->isConnected(); }, 20000));
    EXPECT_GT(m_changes, changesBefore);
    EXPECT_FALSE(m_source->activeWindow());

    m_kwin = KWinSession::start(m_root.path(), m_bus->address());
    ASSERT_TRUE(m_kwin);
    ASSERT_TRUE(pumpUntil([&] { return m_source->isConnected(); }, 20000));
    open("org.example.Beta", "Beta");
    ASSERT_TRUE(m_kwin->activate("org.example.Beta"));
    EXPECT_TRUE(frontIs("org.example.Beta"));
}

TEST_F(KWinSourceTest, UnloadsItsScriptWhenItGoesAway)
{
    connectSource();
    ASSERT_TRUE(pumpUntil([&] { return m_source->isConnected(); }, 20000));
    ASSERT_TRUE(scriptLoaded());
    m_source.reset();
    EXPECT_FALSE(scriptLoaded());
    // The name is free again for the next start.
    EXPECT_FALSE(m_connection.interface()->isServiceRegistered(QLatin1String(kwin::receiverService)).value());
}

} // namespace
} // namespace balcora::testing
