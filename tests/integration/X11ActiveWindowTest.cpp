// The active-window watcher against a real X server with no window manager: the test plays the
// window manager by writing the root's _NET_ACTIVE_WINDOW itself.

#include "FakeSessionServices.h"
#include "PrivateDesktop.h"
#include "platform/linux/X11ActiveWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

namespace balcora::testing {
namespace {

class X11ActiveWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "x11_test";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        m_display = PrivateDisplay::start(false);
        if (!m_display)
            GTEST_SKIP() << "Xvfb is not installed";
        m_windows = std::make_unique<WindowMaker>(m_display->display());
        ASSERT_TRUE(m_windows->connected());
        const char* previous = std::getenv("DISPLAY");
        m_previousDisplay = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("DISPLAY", m_display->display().c_str(), 1);
        m_watcher = std::make_unique<X11ActiveWindow>([this] { ++m_changes; });
        ASSERT_TRUE(m_watcher->isConnected());
    }

    void TearDown() override
    {
        m_watcher.reset();
        m_windows.reset();
        m_display.reset();
        if (m_previousDisplay)
            setenv("DISPLAY", m_previousDisplay->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

    // Makes the window active and waits for the watcher to hear of it.
    void activate(std::uint32_t window)
    {
        const int before = m_changes;
        m_windows->setActiveWindow(window);
        EXPECT_TRUE(pumpUntil([&] { return m_changes > before; }, 3000));
    }

    std::unique_ptr<PrivateDisplay> m_display;
    std::unique_ptr<WindowMaker> m_windows;
    std::unique_ptr<X11ActiveWindow> m_watcher;
    std::optional<std::string> m_previousDisplay;
    int m_changes = 0;
};

TEST_F(X11ActiveWindowTest, FollowsTheActiveWindowAndReadsItsIdentity)
{
    EXPECT_FALSE(m_watcher->activeWindow().has_value());

    const auto editor = m_windows->create({ "editor", "Editor", 4242u, std::nullopt, std::nullopt });
    activate(editor);
    auto identity = m_watcher->activeWindow();
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->pid, 4242);
    EXPECT_EQ(identity->wmInstance, "editor");
    EXPECT_EQ(identity->wmClass, "Editor");
    EXPECT_FALSE(identity->applicationID.has_value());
    EXPECT_FALSE(identity->systemWindow);

    const auto gtk = m_windows->create({ "files", "Files", std::nullopt, std::string("org.example.Files"), std::nullopt });
    activate(gtk);
    identity = m_watcher->activeWindow();
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->applicationID, "org.example.Files");
    EXPECT_FALSE(identity->pid.has_value());

    activate(0);
    EXPECT_FALSE(m_watcher->activeWindow().has_value());
}

TEST_F(X11ActiveWindowTest, DesktopDockNotificationAndSplashWindowsArePartOfTheDesktop)
{
    const struct {
        const char* type;
        bool system;
    } cases[] = {
        { "_NET_WM_WINDOW_TYPE_DESKTOP", true },      { "_NET_WM_WINDOW_TYPE_DOCK", true },
        { "_NET_WM_WINDOW_TYPE_NOTIFICATION", true }, { "_NET_WM_WINDOW_TYPE_SPLASH", true },
        { "_NET_WM_WINDOW_TYPE_NORMAL", false },      { "_NET_WM_WINDOW_TYPE_DIALOG", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto window = m_windows->create({ "panel", "Panel", 7u, std::nullopt, std::string(c.type) });
        activate(window);
        const auto identity = m_watcher->activeWindow();
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(identity->systemWindow, c.system);
    }
}

TEST_F(X11ActiveWindowTest, VanishedAndSilentWindowsAreNoWindow)
{
    const auto gone = m_windows->create({ "gone", "Gone", 9u, std::nullopt, std::nullopt });
    activate(gone);
    m_windows->destroy(gone); // the property still names it, as after a crash
    // The identity was not asked for before the window went; now every request fails.
    EXPECT_FALSE(m_watcher->activeWindow().has_value());

    activate(0x00dead01); // an id no window ever had
    EXPECT_FALSE(m_watcher->activeWindow().has_value());

    const auto silent = m_windows->create({});
    activate(silent);
    EXPECT_FALSE(m_watcher->activeWindow().has_value());

    const auto editor = m_windows->create({ "editor", "Editor", 11u, std::nullopt, std::nullopt });
    activate(editor);
    EXPECT_TRUE(m_watcher->activeWindow().has_value());
}

TEST_F(X11ActiveWindowTest, AServerThatGoesAwayMeansNoWindowAndOneLastChange)
{
    const auto editor = m_windows->create({ "editor", "Editor", 11u, std::nullopt, std::nullopt });
    activate(editor);
    ASSERT_TRUE(m_watcher->activeWindow().has_value());
    m_windows.reset();
    const int before = m_changes;
    m_display->kill();
    EXPECT_TRUE(pumpUntil([&] { return m_changes > before; }, 3000));
    EXPECT_FALSE(m_watcher->isConnected());
    EXPECT_FALSE(m_watcher->activeWindow().has_value());
}

} // namespace
} // namespace balcora::testing
