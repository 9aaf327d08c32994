// Where each Chromium-family browser keeps its session files, found from fixture /proc entries.

#include "platform/linux/browser/LinuxEventTransport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace balcora {
namespace {

namespace fs = std::filesystem;

class SessionDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/balcora-sessions-XXXXXX";
        root = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root); }

    // A process with the executable, command line and environment; its fd folder holds the open files.
    int process(const std::string& exe, const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const std::vector<std::string>& openFiles = {})
    {
        const int pid = ++lastPid;
        const auto base = root / "proc" / std::to_string(pid);
        fs::create_directories(base / "fd");
        fs::create_symlink(exe, base / "exe");
        std::ofstream commandLine(base / "cmdline", std::ios::binary);
        commandLine << exe << '\0';
        for (const auto& argument : arguments)
            commandLine << argument << '\0';
        std::ofstream environ(base / "environ", std::ios::binary);
        for (const auto& variable : environment)
            environ << variable << '\0';
        int fd = 3;
        for (const auto& file : openFiles)
            fs::create_symlink(file, base / "fd" / std::to_string(fd++));
        return pid;
    }

    std::string sessions(const std::string& relative)
    {
        fs::create_directories(root / relative);
        return (root / relative).string();
    }

    fs::path root;
    int lastPid = 100;
};

TEST_F(SessionDirectoryTest, EachBrowserHasItsOwnFolder)
{
    const auto home = (root / "home").string();
    struct Case {
        const char* name;
        std::string exe;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string expected; // relative to the root; empty for none
    };
    const Case cases[] = {
        { "Chromium", "/usr/lib64/chromium/chromium", {}, { "HOME=" + home }, "home/.config/chromium/Default/Sessions" },
        { "the XDG config dir", "/usr/lib64/chromium/chromium", {}, { "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/cfg" },
          "home/cfg/chromium/Default/Sessions" },
        { "Google Chrome", "/opt/google/chrome/chrome", {}, { "HOME=" + home }, "home/.config/google-chrome/Default/Sessions" },
        { "Brave", "/opt/brave.com/brave/brave", {}, { "HOME=" + home },
          "home/.config/BraveSoftware/Brave-Browser/Default/Sessions" },
        { "Vivaldi", "/opt/vivaldi/vivaldi-bin", {}, { "HOME=" + home }, "home/.config/vivaldi/Default/Sessions" },
        { "Edge", "/opt/microsoft/msedge/msedge", {}, { "HOME=" + home }, "home/.config/microsoft-edge/Default/Sessions" },
        { "Opera", "/usr/lib/x86_64-linux-gnu/opera/opera", {}, { "HOME=" + home }, "home/.config/opera/Default/Sessions" },
        { "user data dir and profile", "/usr/lib64/chromium/chromium",
          { "--user-data-dir=" + home + "/data", "--profile-directory=Profile 2" }, { "HOME=" + home },
          "home/data/Profile 2/Sessions" },
        { "user data dir as two arguments", "/opt/google/chrome/chrome", { "--user-data-dir", home + "/data2" },
          { "HOME=" + home }, "home/data2/Default/Sessions" },
        { "a profile name that leaves the folder", "/usr/lib64/chromium/chromium",
          { "--user-data-dir=" + home + "/data3", "--profile-directory=../../etc" }, { "HOME=" + home },
          "home/data3/Default/Sessions" },
        { "the snap, whose HOME is in the sandbox", "/snap/chromium/2345/usr/lib/chromium-browser/chrome", {},
          { "HOME=" + home + "/snap/chromium/2345", "SNAP_NAME=chromium" }, "home/snap/chromium/2345/.config/chromium/Default/Sessions" },
        { "the flatpak, whose config dir is in the sandbox", "/app/chromium/chromium", {},
          { "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.var/app/org.chromium.Chromium/config", "FLATPAK_ID=org.chromium.Chromium" },
          "home/.var/app/org.chromium.Chromium/config/chromium/Default/Sessions" },
        { "no such folder", "/opt/unknown/browser", {}, { "HOME=" + home }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.expected.empty())
            sessions(c.expected);
        const int pid = process(c.exe, c.arguments, c.environment);
        const auto found = LinuxEventTransport::sessionDirectory(pid, (root / "proc").string());
        EXPECT_EQ(found, c.expected.empty() ? std::nullopt : std::optional((root / c.expected).string()));
    }
}

TEST_F(SessionDirectoryTest, TheOpenSessionFileDecides)
{
    const auto open = sessions("elsewhere/Profile 9/Sessions");
    sessions("home/.config/chromium/Default/Sessions");
    const int pid = process("/usr/lib64/chromium/chromium", {}, { "HOME=" + (root / "home").string() },
                            { "/dev/null", open + "/Session_13350000000000000" });
    EXPECT_EQ(LinuxEventTransport::sessionDirectory(pid, (root / "proc").string()), open);
}

} // namespace
} // namespace balcora
