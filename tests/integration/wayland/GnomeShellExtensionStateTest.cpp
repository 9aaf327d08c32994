// Our extension's state as a real headless gnome-shell reports it, for the setup step.

#include "FakeSessionServices.h"
#include "GnomeShellSession.h"
#include "PrivateDesktop.h"

#include "platform/linux/wayland/GnomeShellExtension.h"
#include "platform/linux/wayland/GnomeShellExtensionState.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace balcora::testing {
namespace {

class GnomeShellExtensionStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "gnome_shell_extension_state_test";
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
        m_connection = QDBusConnection::connectToBus(QString::fromStdString(m_session->address()),
                                                     QStringLiteral("extension-state-test"));
        ASSERT_TRUE(m_connection.isConnected());
    }

    void TearDown() override
    {
        m_shell.reset();
        m_services.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("extension-state-test"));
    }

    void startShell(GnomeShellSession::Options options)
    {
        m_shell = GnomeShellSession::start(m_root.path(), m_system->address(), m_session->address(), options);
        ASSERT_TRUE(m_shell) << "gnome-shell did not come up";
    }

    TemporaryDirectory m_root;
    std::unique_ptr<PrivateBus> m_system;
    std::unique_ptr<PrivateBus> m_session;
    std::unique_ptr<FakeSessionServices> m_services;
    std::unique_ptr<GnomeShellSession> m_shell;
    QDBusConnection m_connection { QString() };
};

TEST_F(GnomeShellExtensionStateTest, EnabledBeforeTheShellStarted)
{
    ASSERT_NO_FATAL_FAILURE(startShell({ .installExtension = true, .enableExtension = true }));
    GnomeShellExtensionState state(m_connection, gnomeshell::extensionUUID);
    // The shell may still be enabling its extensions; its signal brings the rest.
    EXPECT_TRUE(pumpUntil([&] { return state.status() == ShellExtensionStatus::enabled; }, 10000))
        << "status " << static_cast<int>(state.status());
}

TEST_F(GnomeShellExtensionStateTest, InstalledAfterTheShellStartedIsNotLoadedUntilTheNextLogin)
{
    ASSERT_NO_FATAL_FAILURE(startShell({ .installExtension = false, .enableExtension = false }));
    GnomeShellExtensionState state(m_connection, gnomeshell::extensionUUID);
    EXPECT_EQ(state.status(), ShellExtensionStatus::notLoaded);
    state.enable();
    pumpEvents(1000);
    EXPECT_EQ(state.status(), ShellExtensionStatus::notLoaded);
}

TEST_F(GnomeShellExtensionStateTest, DisabledIsSwitchedOnThroughTheShellAndTheSourceFollows)
{
    ASSERT_NO_FATAL_FAILURE(startShell({ .installExtension = true, .enableExtension = false }));
    GnomeShellExtensionState state(m_connection, gnomeshell::extensionUUID);
    // The shell may still be loading its extensions.
    ASSERT_TRUE(pumpUntil([&] { return state.status() == ShellExtensionStatus::disabled; }, 10000));
    auto source = connectGnomeShellSource({}, m_connection);
    pumpEvents(300);
    EXPECT_FALSE(source->isConnected());

    state.enable();
    EXPECT_TRUE(pumpUntil([&] { return state.status() == ShellExtensionStatus::enabled; }, 10000));
    EXPECT_TRUE(pumpUntil([&] { return source->isConnected(); }, 10000));

    // Switched off elsewhere (the Extensions app): the shell's signal brings the news.
    ASSERT_TRUE(m_shell->setExtensionEnabled(gnomeshell::extensionUUID, false));
    EXPECT_TRUE(pumpUntil([&] { return state.status() == ShellExtensionStatus::disabled; }, 10000));
}

} // namespace
} // namespace balcora::testing
