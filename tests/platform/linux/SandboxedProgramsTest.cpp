// Snap and flatpak applications, from their desktop entries to the programs their processes run, in
// fixture trees laid out as snapd and flatpak install them.

#include "platform/linux/DesktopEntry.h"
#include "platform/linux/Processes.h"

#include "XdgTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace balcora {
namespace {

namespace fs = std::filesystem;

class SandboxedProgramsTest : public ::testing::Test {
protected:
    std::string elf(const std::string& relative)
    {
        const auto path = tree.root() + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file("/bin/true", path, fs::copy_options::overwrite_existing);
        return path;
    }
    std::string script(const std::string& relative, const std::string& text)
    {
        const auto path = tree.write(relative, text);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    void link(const std::string& target, const std::string& relative)
    {
        const auto path = tree.root() + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        fs::create_symlink(target, path);
    }
    processes::Sandboxes sandboxes() const
    {
        return { tree.root() + "/snap", { tree.root() + "/home/.local/share/flatpak", tree.root() + "/var/lib/flatpak" } };
    }

    testing::XdgTree tree;
};

TEST_F(SandboxedProgramsTest, EntriesNameTheirSandboxAndItsCommand)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> flatpak, snap, command;
    };
    const Case cases[] = {
        { "snap, as snapd exports it",
          "[Desktop Entry]\nType=Application\nName=Firefox\nX-SnapInstanceName=firefox\n"
          "Exec=env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop /snap/bin/firefox %u\n",
          std::nullopt, "firefox", "firefox" },
        { "snap app of another name, no key", "[Desktop Entry]\nType=Application\nName=Chromium\nExec=/snap/bin/chromium.browser %U\n", std::nullopt,
          "chromium", "browser" },
        { "flatpak, as flatpak exports it",
          "[Desktop Entry]\nType=Application\nName=Firefox\nX-Flatpak=org.mozilla.firefox\nExec=/usr/bin/flatpak run --branch=stable --arch=x86_64 "
          "--command=firefox --file-forwarding org.mozilla.firefox @@u %u @@\n",
          "org.mozilla.firefox", std::nullopt, "firefox" },
        { "flatpak without the key or a command", "[Desktop Entry]\nType=Application\nName=Chromium\nExec=flatpak run org.chromium.Chromium %U\n",
          "org.chromium.Chromium", std::nullopt, std::nullopt },
        { "neither", "[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %U\n", std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = DesktopEntry::parse(c.text, "browser", "/apps/browser.desktop");
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->flatpakID, c.flatpak);
        EXPECT_EQ(entry->snapName, c.snap);
        EXPECT_EQ(entry->sandboxCommand, c.command);
    }
}

TEST_F(SandboxedProgramsTest, ProgramsInsideTheSandboxAsTheirProcessesShowThem)
{
    const auto root = tree.root();
    // Ubuntu's Firefox snap: a launcher script in the snap runs $SNAP/usr/lib/firefox/firefox.
    tree.write("snap/firefox/4567/meta/snap.yaml", "name: firefox\napps:\n  geckodriver:\n    command: usr/lib/firefox/geckodriver\n"
                                                   "  firefox:\n    command: firefox.launcher\n    plugs: [x11]\n");
    script("snap/firefox/4567/firefox.launcher", "#!/bin/sh\nexec \"$SNAP/usr/lib/firefox/firefox\" \"$@\"\n");
    const auto snapFirefox = elf("snap/firefox/4567/usr/lib/firefox/firefox");
    elf("snap/firefox/4567/usr/lib/firefox/geckodriver");
    link("4567", "snap/firefox/current");
    // The Chromium snap: bin/chromium.launcher runs usr/lib/chromium-browser/chrome.
    tree.write("snap/chromium/2900/meta/snap.yaml", "name: chromium\napps:\n  chromium:\n    command: bin/chromium.launcher\n");
    script("snap/chromium/2900/bin/chromium.launcher",
           "#!/bin/bash\nCHROME=$SNAP/usr/lib/chromium-browser/chrome\nexec $CHROME \"$@\"\n");
    const auto snapChrome = elf("snap/chromium/2900/usr/lib/chromium-browser/chrome");
    link("2900", "snap/chromium/current");
    // Flathub's Firefox in the user's installation: bin/firefox links into lib.
    const auto firefoxFiles = "home/.local/share/flatpak/app/org.mozilla.firefox/current/active/files";
    elf(std::string(firefoxFiles) + "/lib/firefox/firefox");
    link("/app/lib/firefox/firefox", std::string(firefoxFiles) + "/bin/firefox");
    tree.write("home/.local/share/flatpak/app/org.mozilla.firefox/current/active/metadata",
               "[Application]\nname=org.mozilla.firefox\ncommand=firefox\n");
    // Flathub's Chromium in the system's: a script runs /app/chromium/chromium.
    const auto chromiumFiles = "var/lib/flatpak/app/org.chromium.Chromium/current/active/files";
    script(std::string(chromiumFiles) + "/bin/chromium", "#!/bin/sh\nexec /app/chromium/chromium \"$@\"\n");
    const auto flatpakChromium = elf(std::string(chromiumFiles) + "/chromium/chromium");
    tree.write("var/lib/flatpak/app/org.chromium.Chromium/current/active/metadata", "[Application]\ncommand=chromium\n");

    struct Case {
        const char* name;
        DesktopEntry entry;
        std::map<std::string, std::string> programs;
    };
    auto entry = [](std::optional<std::string> flatpak, std::optional<std::string> snap, std::optional<std::string> command) {
        DesktopEntry e;
        e.flatpakID = std::move(flatpak);
        e.snapName = std::move(snap);
        e.sandboxCommand = std::move(command);
        return e;
    };
    const Case cases[] = {
        { "Firefox snap", entry(std::nullopt, "firefox", "firefox"), { { snapFirefox, snapFirefox } } },
        { "Chromium snap, app named as the snap", entry(std::nullopt, "chromium", std::nullopt), { { snapChrome, snapChrome } } },
        { "Firefox flatpak", entry("org.mozilla.firefox", std::nullopt, "firefox"),
          { { "/app/lib/firefox/firefox", root + "/" + firefoxFiles + "/lib/firefox/firefox" } } },
        { "Chromium flatpak, command from its metadata", entry("org.chromium.Chromium", std::nullopt, std::nullopt),
          { { "/app/chromium/chromium", flatpakChromium } } },
        { "a snap not installed", entry(std::nullopt, "brave", std::nullopt), {} },
        { "a snap name that leaves the folder", entry(std::nullopt, "../firefox", std::nullopt), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(processes::sandboxedPrograms(c.entry, sandboxes()), c.programs);
    }

    // Their processes, in fixture /proc entries, are found by those programs.
    const auto proc = root + "/proc";
    for (const auto& [pid, exe] : { std::pair { 40, snapFirefox }, std::pair { 41, std::string("/app/lib/firefox/firefox") },
                                    std::pair { 42, std::string("/usr/bin/snap") } }) {
        fs::create_directories(proc + "/" + std::to_string(pid));
        fs::create_symlink(exe, proc + "/" + std::to_string(pid) + "/exe");
        tree.write("proc/" + std::to_string(pid) + "/stat", std::to_string(pid) + " (p) S 1 1 1\n");
    }
    for (const auto& [entryCase, expected] : { std::pair { 0, 40 }, std::pair { 2, 41 } }) {
        processes::KnownProcesses known({ ::getuid(), std::nullopt, std::nullopt }, proc);
        std::set<std::string> programs;
        for (const auto& [shown, file] : cases[entryCase].programs)
            programs.insert(shown);
        known.setPrograms(programs);
        const auto instances = known.instances();
        ASSERT_EQ(instances.size(), 1u);
        EXPECT_EQ(instances[0].processID, expected);
    }
}

} // namespace
} // namespace balcora
