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

// A client that exits frees its window ids, and the next client to connect gets the same range: its
// window must not be taken for the old application's.
TEST_F(X11ActiveWindowTest, AWindowIdTakenByANewClientIsTheNewApplication)
{
    struct Case {
        const char* name;
        bool noneBetween; // the window manager names no window between the two
    };
    for (const Case c : { Case { "active window None in between", true }, Case { "straight to the new window", false } }) {
        SCOPED_TRACE(c.name);
        auto first = std::make_unique<WindowMaker>(m_display->display());
        const auto old = first->create({ "old", "Old", 100u, std::nullopt, std::nullopt });
        activate(old);
        ASSERT_EQ(m_watcher->activeWindow()->wmClass, "Old");
        first.reset(); // the client exits; the server destroys its window
        if (c.noneBetween) {
            activate(0);
            EXPECT_FALSE(m_watcher->activeWindow().has_value());
        } else {
            pumpEvents(200);
        }
        auto second = std::make_unique<WindowMaker>(m_display->display());
        const auto reused = second->create({ "new", "New", 200u, std::nullopt, std::nullopt });
        if (reused != old)
            GTEST_SKIP() << "this server gave the new client other ids";
        m_windows->setActiveWindow(reused);
        EXPECT_TRUE(pumpUntil([&] { return m_watcher->activeWindow() && m_watcher->activeWindow()->wmClass == "New"; }, 3000))
            << "still " << m_watcher->activeWindow().value_or(WindowIdentity {}).wmClass.value_or("nothing");
        EXPECT_EQ(m_watcher->activeWindow()->pid, 200);
        activate(0);
    }
}

// The active window's title and class are followed as they change, without a change of focus.
TEST_F(X11ActiveWindowTest, TheActiveWindowsTitleAndClassStayCurrent)
{
    const auto browser = m_windows->create({ "browser", "Browser", 300u, std::nullopt, std::nullopt });
    m_windows->setTitle(browser, "First page");
    activate(browser);
    EXPECT_EQ(m_watcher->activeWindowTitle(), "First page");
    m_windows->setTitle(browser, "Segunda página");
    EXPECT_TRUE(pumpUntil([&] { return m_watcher->activeWindowTitle() == "Segunda página"; }, 3000));

    const int before = m_changes;
    m_windows->setClass(browser, "viewer", "Viewer");
    EXPECT_TRUE(pumpUntil([&] { return m_changes > before; }, 3000));
    EXPECT_EQ(m_watcher->activeWindow()->wmClass, "Viewer");

    // A window no longer in front is no longer followed.
    const auto other = m_windows->create({ "other", "Other", 301u, std::nullopt, std::nullopt });
    m_windows->setTitle(other, "Other");
    activate(other);
    EXPECT_EQ(m_watcher->activeWindowTitle(), "Other");
    const int settled = m_changes;
    m_windows->setClass(browser, "browser", "Browser");
    pumpEvents(300);
    EXPECT_EQ(m_changes, settled);

    // Unmapped (minimised) and destroyed, it is asked again.
    activate(browser);
    ASSERT_TRUE(m_watcher->activeWindow().has_value());
    const int shown = m_changes;
    m_windows->unmap(browser);
    EXPECT_TRUE(pumpUntil([&] { return m_changes > shown; }, 3000));
    EXPECT_EQ(m_watcher->activeWindow()->wmClass, "Browser");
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
