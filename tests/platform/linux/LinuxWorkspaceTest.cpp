#include "platform/linux/LinuxWorkspace.h"

#include "XdgTree.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace balcora {
namespace {

using testing::XdgTree;

class LinuxWorkspaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "workspace_test";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        tree.write("sysdata/applications/org.example.Browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=Browser\nName[pt_BR]=Navegador\nExec=sh %u\n"
                   "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;application/pdf;\n");
        tree.write("sysdata/applications/editor.desktop", XdgTree::entry("Editor", "MimeType=text/plain;\n"));
        tree.write("config/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/https=org.example.Browser.desktop\n");
        workspace = std::make_unique<LinuxWorkspace>(tree.directories(), nullptr);
    }

    XdgTree tree;
    std::unique_ptr<LinuxWorkspace> workspace;
};

TEST_F(LinuxWorkspaceTest, EntriesAreBundlesWithAnInfoDictionary)
{
    const auto path = workspace->applicationPath("org.example.Browser");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, tree.systemApplications() + "/org.example.Browser.desktop");
    EXPECT_EQ(workspace->displayName(*path), "Navegador");
    EXPECT_FALSE(workspace->applicationPath("org.example.Missing").has_value());

    const auto info = workspace->infoDictionary(*path);
    ASSERT_TRUE(info.has_value());
    const PlistDict expected {
        { "CFBundleIdentifier", "org.example.Browser" },
        { "CFBundleName", "Navegador" },
        { "CFBundleURLTypes", PlistArray { PlistDict { { "CFBundleURLSchemes", PlistArray { "http", "https" } } } } },
        { "CFBundleDocumentTypes",
          PlistArray { PlistDict { { "LSItemContentTypes", PlistArray { "public.html" } } } } },
    };
    EXPECT_EQ(*info, expected);

    const auto editor = workspace->infoDictionary(*workspace->applicationPath("editor"));
    ASSERT_TRUE(editor.has_value());
    EXPECT_FALSE(editor->count("CFBundleURLTypes"));
    EXPECT_FALSE(editor->count("CFBundleDocumentTypes"));
    EXPECT_FALSE(workspace->infoDictionary("/usr/bin/sh").has_value());
}

TEST_F(LinuxWorkspaceTest, HandlersOfASchemeAreEntryPaths)
{
    for (const auto* scheme : { "https", "HTTPS:", "https:" }) {
        SCOPED_TRACE(scheme);
        const auto handlers = workspace->applicationsForScheme(scheme);
        const auto browser = tree.systemApplications() + "/org.example.Browser.desktop";
        EXPECT_EQ(handlers.applications, std::vector<std::string> { browser });
        EXPECT_EQ(handlers.defaultApplication, browser);
    }
    EXPECT_TRUE(workspace->applicationsForScheme("gopher").applications.empty());
}

TEST_F(LinuxWorkspaceTest, TheApplicationsGenerationChangesWithAListAndIsOwnToTheWorkspace)
{
    const auto first = workspace->applicationsGeneration();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(workspace->applicationsGeneration(), first) << "nothing changed";

    tree.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=editor.desktop\n");
    const auto written = workspace->applicationsGeneration();
    EXPECT_NE(written, first) << "a list written";
    std::filesystem::remove(tree.root() + "/config/mimeapps.list");
    const auto removed = workspace->applicationsGeneration();
    EXPECT_NE(removed, written) << "a list removed";
    EXPECT_NE(removed, first);

    LinuxWorkspace other(tree.directories(), nullptr);
    EXPECT_NE(other.applicationsGeneration(), removed);
}

TEST_F(LinuxWorkspaceTest, TheDefaultApplicationOfAMimeTypeIsAnEntryID)
{
    tree.write("sysdata/applications/org.example.Files.desktop",
               XdgTree::entry("Files", "MimeType=inode/directory;\n"));
    tree.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=org.example.Browser.desktop\n"
                                       "inode/directory=org.example.Files.desktop\n");
    workspace = std::make_unique<LinuxWorkspace>(tree.directories(), nullptr);
    EXPECT_EQ(workspace->defaultApplication("inode/directory"), "org.example.Files");
    EXPECT_EQ(workspace->defaultApplication("x-scheme-handler/https"), "org.example.Browser");
    EXPECT_EQ(workspace->defaultApplication("application/x-unknown"), std::nullopt);
}

TEST_F(LinuxWorkspaceTest, RunningInstancesAreTheProcessesOfTheEntrysProgram)
{
    EXPECT_TRUE(workspace->runningInstances("org.example.Missing").empty());
    const auto own = workspace->runningInstances(workspace->ownBundleIdentifier());
    EXPECT_TRUE(std::any_of(own.begin(), own.end(), [](const RunningInstance& i) { return i.processID == getpid(); }));
}

// A browser whose entry runs a launcher script, as Debian's and the /opt packages' are: its processes run
// the binary the script starts. Asking again costs no scan of /proc until something changes.
TEST_F(LinuxWorkspaceTest, RunningInstancesOfALauncherScriptAreWhatItStarts)
{
    const auto self = processes::executable(static_cast<int>(getpid()));
    ASSERT_TRUE(self);
    const auto launcher = tree.write("lib/own-launcher", "#!/bin/sh\nexec " + *self + " \"$@\"\n");
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    tree.write("sysdata/applications/own.desktop", "[Desktop Entry]\nType=Application\nName=Own\nExec=" + launcher + " %U\n");
    // A wrapper that starts its binary as a child, from a folder of its own.
    const auto binary = tree.root() + "/opt/sleeper/sleeper-bin";
    std::filesystem::create_directories(tree.root() + "/opt/sleeper");
    std::filesystem::copy_file("/bin/sleep", binary);
    const auto wrapper = tree.write("opt/sleeper/sleeper", "#!/bin/sh\n\"" + binary + "\" 30\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    tree.write("sysdata/applications/sleeper.desktop", "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=" + wrapper + "\n");
    // The index looks at its folders at most once a second; a new workspace reads the new entries now.
    workspace = std::make_unique<LinuxWorkspace>(tree.directories(), nullptr);

    auto own = workspace->runningInstances("own");
    EXPECT_TRUE(std::any_of(own.begin(), own.end(), [](const RunningInstance& i) { return i.processID == getpid(); }));
    const auto scans = workspace->processScans();
    for (int i = 0; i < 100; ++i)
        own = workspace->runningInstances("own");
    EXPECT_EQ(workspace->processScans(), scans);
    EXPECT_TRUE(std::any_of(own.begin(), own.end(), [](const RunningInstance& i) { return i.processID == getpid(); }));

    EXPECT_TRUE(workspace->runningInstances("sleeper").empty());
    bool launched = false;
    workspace->launchHidden(tree.systemApplications() + "/sleeper.desktop", [&] { launched = true; });
    std::vector<RunningInstance> sleeping;
    for (int i = 0; i < 500 && sleeping.empty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        sleeping = workspace->runningInstances("sleeper");
    }
    EXPECT_TRUE(launched);
    ASSERT_EQ(sleeping.size(), 1u);
    EXPECT_EQ(processes::executable(sleeping[0].processID), binary);
    ::kill(sleeping[0].processID, SIGKILL);
    for (int i = 0; i < 500 && !sleeping.empty() && !sleeping[0].terminated; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        sleeping = workspace->runningInstances("sleeper");
    }
    EXPECT_TRUE(sleeping.empty() || sleeping[0].terminated);
}

TEST_F(LinuxWorkspaceTest, LaunchHiddenCallsBackOnceWhateverHappens)
{
    int calls = 0;
    workspace->launchHidden(tree.systemApplications() + "/editor.desktop", [&] { ++calls; });
    workspace->launchHidden("/no/such/entry.desktop", [&] { ++calls; });
    EXPECT_EQ(calls, 0) << "the completion comes later, on the main thread";
    for (int i = 0; i < 50 && calls < 2; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(calls, 2);
}

TEST_F(LinuxWorkspaceTest, WithoutADisplayNothingIsInFront)
{
    EXPECT_FALSE(workspace->frontmostApplication().has_value());
    EXPECT_FALSE(workspace->isWatchingDisplay());
}

} // namespace
} // namespace balcora
