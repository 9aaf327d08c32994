// The GNOME Shell source against a real headless gnome-shell with our extension and real GTK
// windows.

#include "FakeSessionServices.h"
#include "GnomeShellSession.h"
#include "PrivateDesktop.h"

#include "platform/linux/wayland/GnomeShellExtension.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

#include <map>
#include <vector>

namespace balcora::testing {
namespace {

class GnomeShellSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "gnome_shell_source_test";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        if (!findProgram("dbus-daemon") || !findProgram("gnome-shell"))
            GTEST_SKIP() << "gnome-shell or dbus-daemon is not installed";
        m_system = PrivateBus::start(m_root.path(), "system");
        m_session = PrivateBus::start(m_root.path(), "session");
        ASSERT_TRUE(m_system && m_session);
        m_services = std::make_unique<FakeSessionServices>(QString::fromStdString(m_system->address()),
                                                           QString::fromStdString(m_session->address()));
        ASSERT_TRUE(m_services->registered());
        m_shell = GnomeShellSession::start(m_root.path(), m_system->address(), m_session->address(), {});
        ASSERT_TRUE(m_shell) << "gnome-shell did not come up";
        m_connection = QDBusConnection::connectToBus(QString::fromStdString(m_session->address()),
                                                     QStringLiteral("shell-source-test"));
        ASSERT_TRUE(m_connection.isConnected());
        m_source = connectGnomeShellSource([this] { ++m_changes; }, m_connection);
        ASSERT_TRUE(pumpUntil([&] { return m_source->isConnected(); }, 20000));
    }

    void TearDown() override
    {
        m_source.reset();
        m_windows.clear();
        m_shell.reset();
        m_services.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("shell-source-test"));
    }

    void open(const std::string& appID, const std::string& title)
    {
        m_windows.push_back(m_shell->openWindow(appID, title));
        m_pids[appID] = m_windows.back().pid();
    }

    bool frontIs(const std::string& wmClass)
    {
        return pumpUntil(
            [&] {
                const auto window = m_source->activeWindow();
                return window && window->wmClass == wmClass;
            },
            20000);
    }

    TemporaryDirectory m_root;
    std::unique_ptr<PrivateBus> m_system;
    std::unique_ptr<PrivateBus> m_session;
    std::unique_ptr<FakeSessionServices> m_services;
    std::unique_ptr<GnomeShellSession> m_shell;
    QDBusConnection m_connection { QString() };
    std::vector<TestProcess> m_windows;
    std::map<std::string, int> m_pids;
    std::unique_ptr<FrontWindowSource> m_source;
    int m_changes = 0;
};

TEST_F(GnomeShellSourceTest, FollowsTheFocusedWindowWithItsIdentity)
{
    // Each window is up before the next opens, so a late one cannot take the focus mid-way.
    open("org.example.Alpha", "Alpha at work");
    ASSERT_TRUE(m_shell->activate("org.example.Alpha"));
    open("org.example.Beta", "Beta at play");
    ASSERT_TRUE(m_shell->activate("org.example.Beta"));
    ASSERT_TRUE(m_shell->activate("org.example.Alpha"));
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
        ASSERT_TRUE(m_shell->activate(step.appID));
        ASSERT_TRUE(frontIs(step.appID));
        EXPECT_GT(m_changes, changesBefore);
        const auto window = m_source->activeWindow();
        EXPECT_EQ(window->pid, m_pids[step.appID]);
        EXPECT_FALSE(window->systemWindow);
        EXPECT_EQ(m_source->activeWindowTitle(), step.title);
    }
}

TEST_F(GnomeShellSourceTest, TheOverviewIsTheShellsOwn)
{
    open("org.example.Alpha", "Alpha");
    ASSERT_TRUE(m_shell->activate("org.example.Alpha"));
    ASSERT_TRUE(frontIs("org.example.Alpha"));

    ASSERT_TRUE(m_shell->setOverview(true));
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto window = m_source->activeWindow();
            return window && window->systemWindow;
        },
        20000));
    EXPECT_FALSE(m_source->activeWindow()->wmClass);

    ASSERT_TRUE(m_shell->setOverview(false));
    EXPECT_TRUE(frontIs("org.example.Alpha"));
    EXPECT_FALSE(m_source->activeWindow()->systemWindow);
}

TEST_F(GnomeShellSourceTest, DisconnectsWhileTheExtensionIsDisabledAndFollowsItAgain)
{
    open("org.example.Alpha", "Alpha");
    ASSERT_TRUE(m_shell->activate("org.example.Alpha"));
    ASSERT_TRUE(frontIs("org.example.Alpha"));

    const int changesBefore = m_changes;
    ASSERT_TRUE(m_shell->setExtensionEnabled(gnomeshell::extensionUUID, false));
    ASSERT_TRUE(pumpUntil([&] { return !m_source->isConnected(); }, 20000));
    EXPECT_GT(m_changes, changesBefore);
    EXPECT_FALSE(m_source->activeWindow());

    ASSERT_TRUE(m_shell->setExtensionEnabled(gnomeshell::extensionUUID, true));
    ASSERT_TRUE(pumpUntil([&] { return m_source->isConnected(); }, 20000));
    EXPECT_TRUE(frontIs("org.example.Alpha"));
    open("org.example.Beta", "Beta");
    ASSERT_TRUE(m_shell->activate("org.example.Beta"));
    EXPECT_TRUE(frontIs("org.example.Beta"));
}

TEST_F(GnomeShellSourceTest, TakesChangesOnlyFromTheExtension)
{
    open("org.example.Alpha", "Alpha");
    ASSERT_TRUE(m_shell->activate("org.example.Alpha"));
    ASSERT_TRUE(frontIs("org.example.Alpha"));

    auto other = QDBusConnection::connectToBus(QString::fromStdString(m_session->address()), QStringLiteral("forger"));
    auto forged = QDBusMessage::createSignal(QLatin1String(gnomeshell::path),
                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("PropertiesChanged"));
    QVariantMap changed;
    changed.insert(QStringLiteral("WmClass"), QStringLiteral("org.example.Forged"));
    changed.insert(QStringLiteral("Pid"), 4242);
    forged.setArguments({ QLatin1String(gnomeshell::interface), changed, QStringList() });
    ASSERT_TRUE(other.send(forged));
    pumpEvents(500);
    EXPECT_EQ(m_source->activeWindow()->wmClass, "org.example.Alpha");
    QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
}

} // namespace
} // namespace balcora::testing
