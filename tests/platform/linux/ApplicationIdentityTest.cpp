#include "platform/linux/ApplicationIdentity.h"

#include "XdgTree.h"

#include <gtest/gtest.h>

namespace balcora {
namespace {

using testing::XdgTree;

constexpr int ownPid = 100;
constexpr int shellPid = 200;

class ApplicationIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.write("sysdata/applications/org.example.Files.desktop", XdgTree::entry("Files"));
        tree.write("sysdata/applications/mail.desktop",
                   "[Desktop Entry]\nType=Application\nName=Mail\nName[pt_BR]=Correio\nExec=/bin/true\n"
                   "StartupWMClass=Thunder\n");
        tree.write("sysdata/applications/Calculator.desktop", XdgTree::entry("Calculator"));
        tree.write("sysdata/applications/shell.desktop", "[Desktop Entry]\nType=Application\nName=Shell\nExec=sh\n");
        index = std::make_unique<DesktopEntryIndex>(tree.applicationDirectories());
        identifier = std::make_unique<ApplicationIdentifier>(
            *index, ApplicationIdentifier::Own { ownPid, "com.corvanth.balcora", "balcora" },
            [](int pid) -> std::optional<std::string> {
                if (pid == shellPid)
                    return resolveProgram("sh");
                if (pid == ownPid)
                    return std::string("/usr/bin/balcora");
                return std::string("/opt/unknown/bin/tool");
            });
    }

    XdgTree tree;
    std::unique_ptr<DesktopEntryIndex> index;
    std::unique_ptr<ApplicationIdentifier> identifier;
};

TEST_F(ApplicationIdentityTest, MapsWindowsToEntriesInOrder)
{
    const auto files = tree.systemApplications() + "/org.example.Files.desktop";
    const auto mail = tree.systemApplications() + "/mail.desktop";
    const struct {
        const char* what;
        WindowIdentity window;
        std::string identifier;
        std::string name;
        std::optional<std::string> path;
    } cases[] = {
        { "the GTK application id first",
          { shellPid, "org.example.Files", "thunder", "Thunder", false }, "org.example.Files", "Files", files },
        { "an unknown GTK id falls through to StartupWMClass",
          { 1, "org.example.Unknown", "thunder", "Thunder", false }, "mail", "Correio", mail },
        { "StartupWMClass against the instance too", { 1, {}, "Thunder", "Other", false }, "mail", "Correio", mail },
        { "an entry named like the class, whatever the case",
          { 1, {}, "calc", "calculator", false }, "Calculator", "Calculator",
          tree.systemApplications() + "/Calculator.desktop" },
        { "the process's executable", { shellPid, {}, "xterm", "XTerm", false }, "shell", "Shell",
          tree.systemApplications() + "/shell.desktop" },
        { "no entry: the class as it stands and the executable's path",
          { 1, {}, "tool", "Tool", false }, "Tool", "Tool", std::string("/opt/unknown/bin/tool") },
        { "no entry and no pid", { {}, {}, "tool", "Tool", false }, "Tool", "Tool", std::nullopt },
        { "our own window, by our pid", { ownPid, {}, "balcora", "balcora", false }, "com.corvanth.balcora", "balcora",
          std::string("/usr/bin/balcora") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto application = identifier->identify(c.window);
        ASSERT_TRUE(application.has_value());
        EXPECT_EQ(application->bundleIdentifier, c.identifier);
        EXPECT_EQ(application->localizedName, c.name);
        EXPECT_EQ(application->bundlePath, c.path);
        EXPECT_FALSE(application->systemWindow);
    }
}

TEST_F(ApplicationIdentityTest, SystemWindowsKeepTheirMarkAndEmptyWindowsAreNobody)
{
    const auto dock = identifier->identify({ 1, {}, "panel", "Panel", true });
    ASSERT_TRUE(dock.has_value());
    EXPECT_TRUE(dock->systemWindow);
    EXPECT_FALSE(identifier->identify({ 1, {}, {}, {}, false }).has_value());
}

} // namespace
} // namespace balcora
