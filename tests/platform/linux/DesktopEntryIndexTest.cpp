#include "platform/linux/DesktopEntryIndex.h"

#include "XdgTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace balcora {
namespace {

using testing::XdgTree;

class DesktopEntryIndexTest : public ::testing::Test {
protected:
    XdgTree tree;
};

TEST_F(DesktopEntryIndexTest, TheFirstDirectoryDecidesAnID)
{
    tree.write("data/applications/editor.desktop", XdgTree::entry("User Editor"));
    tree.write("sysdata/applications/editor.desktop", XdgTree::entry("System Editor"));
    tree.write("sysdata/applications/viewer.desktop", XdgTree::entry("Viewer"));
    tree.write("sysdata/applications/kde/writer.desktop", XdgTree::entry("Writer"));
    tree.write("sysdata/applications/readme.txt", "not an entry");
    DesktopEntryIndex index(tree.applicationDirectories());

    ASSERT_NE(index.byID("editor"), nullptr);
    EXPECT_EQ(index.byID("editor")->name, "User Editor");
    EXPECT_EQ(index.directoryOf(*index.byID("editor")), 0u);
    ASSERT_NE(index.byID("viewer"), nullptr);
    EXPECT_EQ(index.directoryOf(*index.byID("viewer")), 1u);
    ASSERT_NE(index.byID("kde-writer"), nullptr) << "subdirectories become part of the id";
    EXPECT_EQ(index.byPath(tree.systemApplications() + "/viewer.desktop"), index.byID("viewer"));
    EXPECT_EQ(index.byID("readme"), nullptr);
}

TEST_F(DesktopEntryIndexTest, HiddenDeletesTheIDTryExecMustExistMalformedFilesAreSkipped)
{
    tree.write("data/applications/removed.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n");
    tree.write("sysdata/applications/removed.desktop", XdgTree::entry("Removed"));
    tree.write("data/applications/broken.desktop", "[Desktop Entry]\nType=Application\nName=Broken\ngarbage\n");
    tree.write("sysdata/applications/broken.desktop", XdgTree::entry("Intact"));
    tree.write("sysdata/applications/missing.desktop", XdgTree::entry("Missing", "TryExec=no-such-program-xyz\n"));
    tree.write("sysdata/applications/present.desktop", XdgTree::entry("Present", "TryExec=sh\n"));
    tree.write("sysdata/applications/latin1.desktop", "[Desktop Entry]\nType=Application\nName=Caf\xe9\n");
    DesktopEntryIndex index(tree.applicationDirectories());

    EXPECT_EQ(index.byID("removed"), nullptr);
    ASSERT_NE(index.byID("broken"), nullptr);
    EXPECT_EQ(index.byID("broken")->name, "Intact");
    EXPECT_EQ(index.byID("missing"), nullptr);
    EXPECT_NE(index.byID("present"), nullptr);
    EXPECT_EQ(index.byID("latin1"), nullptr);
}

TEST_F(DesktopEntryIndexTest, FindsEntriesByClassNameAndExecutable)
{
    tree.write("sysdata/applications/org.example.Mail.desktop", XdgTree::entry("Mail", "StartupWMClass=MailWindow\n"));
    tree.write("sysdata/applications/Terminal.desktop", "[Desktop Entry]\nType=Application\nName=Terminal\nExec=sh -l\n");
    DesktopEntryIndex index(tree.applicationDirectories());

    ASSERT_NE(index.byStartupWMClass("MailWindow"), nullptr);
    EXPECT_EQ(index.byStartupWMClass("MailWindow")->id, "org.example.Mail");
    EXPECT_EQ(index.byStartupWMClass("mailwindow"), nullptr);
    ASSERT_NE(index.byIDIgnoringCase("terminal"), nullptr);
    EXPECT_EQ(index.byIDIgnoringCase("terminal")->id, "Terminal");
    const auto sh = resolveProgram("sh");
    ASSERT_TRUE(sh.has_value());
    ASSERT_NE(index.byExecutable(*sh), nullptr);
    EXPECT_EQ(index.byExecutable(*sh)->id, "Terminal");
}

TEST_F(DesktopEntryIndexTest, SeesEntriesInstalledAfterTheScanAtMostOncePerSecond)
{
    auto now = std::chrono::steady_clock::time_point {} + std::chrono::hours(1);
    DesktopEntryIndex index(tree.applicationDirectories(), [&now] { return now; });
    now += std::chrono::seconds(1);
    EXPECT_FALSE(index.refreshIfChanged());
    EXPECT_EQ(index.byID("late"), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a distinct modification time
    tree.write("sysdata/applications/late.desktop", XdgTree::entry("Late"));

    // Asked per activity, the index looks at the directories once a second only.
    now += std::chrono::milliseconds(900);
    EXPECT_FALSE(index.refreshIfChanged());
    EXPECT_EQ(index.byID("late"), nullptr);
    now += std::chrono::milliseconds(100);
    EXPECT_TRUE(index.refreshIfChanged());
    EXPECT_NE(index.byID("late"), nullptr);
}

TEST_F(DesktopEntryIndexTest, ProgramsAreLookedForAgainAfterARescanOrAChangeOfPath)
{
    const auto* saved = std::getenv("PATH");
    const std::string savedPath = saved ? saved : "";
    const auto first = tree.root() + "/bin1";
    const auto second = tree.root() + "/bin2";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    const auto install = [](const std::string& path) {
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return std::filesystem::canonical(path).string();
    };
    setenv("PATH", first.c_str(), 1);
    tree.write("sysdata/applications/tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool %u\n");
    DesktopEntryIndex index(tree.applicationDirectories());
    const auto* entry = index.byID("tool");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(index.executableOf(*entry), std::nullopt);

    const auto installed = install(first + "/tool");
    index.rescan(); // as when the program's package adds or changes an entry
    entry = index.byID("tool");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(index.executableOf(*entry), installed) << "seen after the rescan";

    const auto other = install(second + "/tool");
    setenv("PATH", (second + ":" + first).c_str(), 1);
    EXPECT_EQ(index.executableOf(*entry), other) << "seen with the new PATH, without a rescan";

    std::filesystem::remove(second + "/tool");
    index.rescan();
    entry = index.byID("tool");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(index.executableOf(*entry), installed) << "a removed program is not kept";
    setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(DesktopEntryIndexTest, LinkedDirectoriesAreScannedOnce)
{
    tree.write("data/applications/editor.desktop", XdgTree::entry("Editor"));
    tree.write("sysdata/applications/viewer.desktop", XdgTree::entry("Viewer"));
    const auto user = tree.userApplications();
    // Five links to the folder itself: 5^8 paths down to the nesting limit when followed.
    for (const char* name : { "a", "b", "c", "d", "e" })
        std::filesystem::create_symlink(".", user + "/" + name);
    std::filesystem::create_symlink(tree.systemApplications(), user + "/system");
    std::filesystem::create_symlink(user, tree.systemApplications() + "/back");

    DesktopEntryIndex index(tree.applicationDirectories());
    ASSERT_NE(index.byID("editor"), nullptr);
    EXPECT_EQ(index.byID("a-editor"), nullptr);
    EXPECT_EQ(index.byID("a-b-editor"), nullptr);
    // A link to another listed folder is not followed: that folder's entries keep their place.
    ASSERT_NE(index.byID("viewer"), nullptr);
    EXPECT_EQ(index.directoryOf(*index.byID("viewer")), 1u);
    EXPECT_EQ(index.byID("system-viewer"), nullptr);
    EXPECT_EQ(index.byID("back-editor"), nullptr);
}

} // namespace
} // namespace balcora
