// The wlroots front-window source against headless sway with real foot windows, the focus moved
// by sway's own commands.

#include "platform/linux/FrontWindowSources.h"
#include "platform/linux/wayland/WlrForeignToplevel.h"

#include "FakeSessionServices.h"
#include "PrivateDesktop.h"
#include "SwaySession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>

namespace balcora::testing {
namespace {

class WlrForeignToplevelTest : public ::testing::Test {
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
        std::string why;
        m_sway = SwaySession::start(m_user, m_root.path(), {}, why);
        if (!m_sway)
            GTEST_SKIP() << why;
        // This process is a client of the session too.
        for (const auto& [key, value] : m_sway->environment())
            setenv(key.c_str(), value.c_str(), 1);
        unsetenv("DISPLAY");
    }

    std::unique_ptr<WlrForeignToplevel> connect()
    {
        return WlrForeignToplevel::connect([this] {
            ++m_changes;
            if (m_onChange)
                m_onChange();
        });
    }

    std::optional<std::string> frontAppID(FrontWindowSource& source)
    {
        const auto window = source.activeWindow();
        return window ? window->applicationID : std::nullopt;
    }

    bool waitForFront(FrontWindowSource& source, const std::optional<std::string>& appID)
    {
        return pumpUntil([&] { return frontAppID(source) == appID; }, 10000);
    }

    SessionUser m_user = SessionUser::choose();
    TemporaryDirectory m_root;
    std::unique_ptr<SwaySession> m_sway;
    int m_changes = 0;
    std::function<void()> m_onChange;
};

TEST_F(WlrForeignToplevelTest, FollowsTheActivatedToplevelAndReadsItsAppIDAndTitle)
{
    auto alpha = m_sway->openWindow("org.example.Alpha", "Alpha at work");
    auto source = connect();
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->isConnected());
    // What is in front when it connects is known at once.
    EXPECT_EQ(frontAppID(*source), "org.example.Alpha");
    const auto window = source->activeWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->wmClass, "org.example.Alpha");
    EXPECT_FALSE(window->pid);
    EXPECT_EQ(source->activeWindowTitle(), "Alpha at work");
    EXPECT_EQ(m_changes, 0);

    struct Step {
        const char* name;
        std::function<void()> act;
        const char* front;
    };
    std::optional<TestProcess> beta;
    const Step steps[] = {
        { "a new window takes the focus", [&] { beta = m_sway->openWindow("beta"); }, "beta" },
        { "sway moves the focus back", [&] { ASSERT_TRUE(m_sway->focus("[app_id=\"org.example.Alpha\"]")); },
          "org.example.Alpha" },
        { "and forth", [&] { ASSERT_TRUE(m_sway->focus("[app_id=\"beta\"]")); }, "beta" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = m_changes;
        step.act();
        EXPECT_TRUE(waitForFront(*source, std::string(step.front)));
        EXPECT_GT(m_changes, before) << "each change is announced";
        EXPECT_EQ(m_sway->focusedAppID(), step.front);
    }
}

TEST_F(WlrForeignToplevelTest, NoWindowWhenNoToplevelIsActivated)
{
    auto alpha = m_sway->openWindow("alpha");
    auto beta = m_sway->openWindow("beta");
    auto source = connect();
    ASSERT_TRUE(source);
    ASSERT_TRUE(waitForFront(*source, std::string("beta")));

    beta.terminate();
    EXPECT_TRUE(waitForFront(*source, std::string("alpha"))) << "sway gives the focus to the window left";

    // An empty workspace: windows exist, none is activated.
    int before = m_changes;
    ASSERT_TRUE(m_sway->command("workspace 2"));
    EXPECT_TRUE(waitForFront(*source, std::nullopt));
    EXPECT_GT(m_changes, before);
    EXPECT_FALSE(source->activeWindowTitle());
    ASSERT_TRUE(m_sway->command("workspace 1"));
    EXPECT_TRUE(waitForFront(*source, std::string("alpha")));

    before = m_changes;
    alpha.terminate();
    EXPECT_TRUE(waitForFront(*source, std::nullopt));
    EXPECT_GT(m_changes, before);
    EXPECT_TRUE(source->isConnected());
}

TEST_F(WlrForeignToplevelTest, DisconnectsWithOneLastChangeWhenTheCompositorGoesAway)
{
    auto alpha = m_sway->openWindow("alpha");
    auto source = connect();
    ASSERT_TRUE(source);
    ASSERT_TRUE(waitForFront(*source, std::string("alpha")));
    std::vector<bool> connectedAtChange;
    auto* watched = source.get();
    m_onChange = [&] { connectedAtChange.push_back(watched->isConnected()); };
    m_sway->kill();
    EXPECT_TRUE(pumpUntil([&] { return !source->isConnected(); }, 10000));
    pumpEvents(300);
    // Windows closing as sway ends may come first; the end itself is announced once, last.
    ASSERT_FALSE(connectedAtChange.empty());
    EXPECT_FALSE(connectedAtChange.back());
    EXPECT_EQ(std::count(connectedAtChange.begin(), connectedAtChange.end(), false), 1);
    EXPECT_FALSE(source->activeWindow());
    EXPECT_FALSE(source->activeWindowTitle());
}

TEST_F(WlrForeignToplevelTest, TheSessionIsChosenAsWlrootsFromTheCompositorsGlobals)
{
    auto alpha = m_sway->openWindow("alpha");
    // A desktop name borrowed from another desktop does not matter: sway offers the manager.
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    auto source = connectFrontWindowSource([] {});
    ASSERT_TRUE(source);
    EXPECT_EQ(connectedSessionKind(), SessionKind::wlroots);
    EXPECT_TRUE(waitForFront(*source, std::string("alpha")));

    // No compositor there: no source.
    setenv("XDG_CURRENT_DESKTOP", "sway", 1);
    setenv("WAYLAND_DISPLAY", "wayland-none", 1);
    EXPECT_FALSE(WlrForeignToplevel::connect([] {}));
    EXPECT_FALSE(connectFrontWindowSource([] {}));
    EXPECT_EQ(connectedSessionKind(), SessionKind::none);
}

} // namespace
} // namespace balcora::testing
