#include "platform/linux/XdgAutostart.h"

#include "platform/linux/DesktopEntry.h"

#include "XdgTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace balcora {
namespace {

using testing::XdgTree;

class XdgAutostartTest : public ::testing::Test {
protected:
    XdgAutostart item(const std::string& executable = "/usr/bin/balcora")
    {
        return XdgAutostart(tree.directories(), "com.corvanth.balcora", "balcora", executable,
                            [this](const std::string& url) { opened.push_back(url); });
    }
    std::string userEntry() const { return tree.root() + "/config/autostart/com.corvanth.balcora.desktop"; }

    XdgTree tree;
    std::vector<std::string> opened;
};

TEST_F(XdgAutostartTest, RegisterWritesAnEntryThatStartsTheProgramAndUnregisterRemovesIt)
{
    auto login = item("/opt/my apps/balcora");
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(login.registerItem().has_value());
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);
    const auto entry = DesktopEntry::load(userEntry(), "com.corvanth.balcora");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->commandLine(), std::vector<std::string> { "/opt/my apps/balcora" });
    EXPECT_EQ(entry->name, "balcora");

    EXPECT_FALSE(login.unregisterItem().has_value());
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(std::filesystem::exists(userEntry()));
    EXPECT_FALSE(login.unregisterItem().has_value()) << "nothing to remove is no failure";
}

TEST_F(XdgAutostartTest, UserEntriesOverrideTheSystemsAndCanBeSwitchedOff)
{
    const struct {
        const char* what;
        std::optional<std::string> user;
        std::optional<std::string> system;
        LoginItemStatus status;
    } cases[] = {
        { "system entry only", std::nullopt, XdgTree::entry("balcora"), LoginItemStatus::enabled },
        { "user entry hides the system's", XdgTree::entry("balcora", "Hidden=true\n"), XdgTree::entry("balcora"),
          LoginItemStatus::notRegistered },
        { "switched off the GNOME way", XdgTree::entry("balcora", "X-GNOME-Autostart-enabled=false\n"), std::nullopt,
          LoginItemStatus::notRegistered },
        { "system entry switched off", std::nullopt, XdgTree::entry("balcora", "Hidden=true\n"),
          LoginItemStatus::notRegistered },
        { "an unreadable user entry still starts", std::string("garbage without group"), std::nullopt,
          LoginItemStatus::enabled },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(tree.root() + "/config/autostart");
        std::filesystem::remove_all(tree.root() + "/sysconfig/autostart");
        if (c.user)
            tree.write("config/autostart/com.corvanth.balcora.desktop", *c.user);
        if (c.system)
            tree.write("sysconfig/autostart/com.corvanth.balcora.desktop", *c.system);
        EXPECT_EQ(item().status(), c.status);
    }
}

TEST_F(XdgAutostartTest, TheSameItemSeesEveryChangeOfTheEntriesAtItsNextStatus)
{
    // One item asked again after each change, as the setup asks once a second.
    const struct {
        const char* what;
        std::optional<std::string> user; // none removes the user entry
        LoginItemStatus status;
    } steps[] = {
        { "no entry", std::nullopt, LoginItemStatus::notRegistered },
        { "entry written", XdgTree::entry("balcora", "Hidden=false"), LoginItemStatus::enabled },
        { "rewritten in place, same size", XdgTree::entry("balcora", "Hidden=true\n"), LoginItemStatus::notRegistered },
        { "rewritten again", XdgTree::entry("balcora", "X-GNOME-Autostart-enabled=true\n"), LoginItemStatus::enabled },
        { "removed, the system's decides", std::nullopt, LoginItemStatus::notRegistered },
    };
    static_assert(sizeof("Hidden=false") == sizeof("Hidden=true\n"));
    // Old files, each of another hour: readings of them are kept, and only the stamp tells a change.
    int hours = 100;
    const auto write = [&](const std::string& relative, const std::string& contents) {
        const auto path = tree.write(relative, contents);
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours--));
    };
    write("sysconfig/autostart/com.corvanth.balcora.desktop", XdgTree::entry("balcora", "Hidden=true\n"));
    const auto login = item();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.user)
            write("config/autostart/com.corvanth.balcora.desktop", *step.user);
        else
            std::filesystem::remove(userEntry());
        EXPECT_EQ(login.status(), step.status);
        EXPECT_EQ(login.status(), step.status) << "asked again unchanged";
    }
    tree.write("sysconfig/autostart/com.corvanth.balcora.desktop", XdgTree::entry("balcora"));
    EXPECT_EQ(login.status(), LoginItemStatus::enabled) << "the system's entry switched on";
}

TEST_F(XdgAutostartTest, UnregisteringASystemEntryWritesAHiddenUserEntry)
{
    tree.write("sysconfig/autostart/com.corvanth.balcora.desktop", XdgTree::entry("balcora"));
    auto login = item();
    ASSERT_EQ(login.status(), LoginItemStatus::enabled);
    EXPECT_FALSE(login.unregisterItem().has_value());
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(std::filesystem::exists(userEntry()));
    EXPECT_FALSE(login.registerItem().has_value());
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartTest, ExecArgumentsQuoteWhatTheShellWouldReadAndDoublePercentSigns)
{
    EXPECT_EQ(XdgAutostart::execArgument("/usr/bin/balcora"), "/usr/bin/balcora");
    EXPECT_EQ(XdgAutostart::execArgument("/opt/a b/balcora"), "\"/opt/a b/balcora\"");
    EXPECT_EQ(XdgAutostart::execArgument("/opt/$x\"y/b"), "\"/opt/\\$x\\\"y/b\"");
    EXPECT_EQ(XdgAutostart::execArgument("/opt/100%/b"), "/opt/100%%/b");
}

TEST_F(XdgAutostartTest, SettingsOpenTheAutostartFolder)
{
    item().openSettings();
    EXPECT_EQ(opened, std::vector<std::string> { "file://" + tree.root() + "/config/autostart" });
}

TEST_F(XdgAutostartTest, AFailedWriteIsReported)
{
    tree.write("config/autostart", "a file where the folder should be");
    EXPECT_TRUE(item().registerItem().has_value());
}

} // namespace
} // namespace balcora
