#include "platform/linux/Processes.h"

#include "XdgTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace balcora {
namespace {

TEST(ProcessesTest, FindsThisProcessByItsExecutable)
{
    const auto self = processes::executable(static_cast<int>(getpid()));
    ASSERT_TRUE(self.has_value());
    const auto instances = processes::running(*self);
    const auto found = std::find_if(instances.begin(), instances.end(),
                                    [](const RunningInstance& i) { return i.processID == getpid(); });
    ASSERT_NE(found, instances.end());
    EXPECT_FALSE(found->terminated);
    EXPECT_TRUE(processes::running("/no/such/program").empty());
    EXPECT_TRUE(processes::running("").empty());
}

TEST(ProcessesTest, ListsInPidOrderAndMarksZombiesAndReplacedExecutables)
{
    testing::XdgTree tree;
    const auto proc = tree.root() + "/proc";
    const auto process = [&](const std::string& pid, const std::string& exe, char state) {
        std::filesystem::create_directories(proc + "/" + pid);
        std::filesystem::create_symlink(exe, proc + "/" + pid + "/exe");
        tree.write("proc/" + pid + "/stat", pid + " (my (odd) name) " + state + " 1 1 1\n");
    };
    process("300", "/usr/bin/app", 'S');
    process("21", "/usr/bin/app (deleted)", 'R');
    process("1000", "/usr/bin/app", 'Z');
    process("42", "/usr/bin/other", 'S');
    std::filesystem::create_directories(proc + "/self");
    const auto instances = processes::running("/usr/bin/app", proc);
    ASSERT_EQ(instances.size(), 3u);
    EXPECT_EQ(instances[0].processID, 21);
    EXPECT_EQ(instances[1].processID, 300);
    EXPECT_EQ(instances[2].processID, 1000);
    EXPECT_FALSE(instances[0].terminated);
    EXPECT_FALSE(instances[1].terminated);
    EXPECT_TRUE(instances[2].terminated);
}

// A /proc of fixture processes, each with an executable, a state, an owner, an environment and children.
class FixtureProc {
public:
    explicit FixtureProc(testing::XdgTree& tree) : m_tree(tree), m_proc(tree.root() + "/proc")
    {
        std::filesystem::create_directories(m_proc);
    }
    const std::string& root() const { return m_proc; }

    void add(int pid, const std::string& exe, std::string environment = "DISPLAY=:5", char state = 'S',
             std::vector<int> children = {})
    {
        const auto base = m_proc + "/" + std::to_string(pid);
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/task/" + std::to_string(pid));
        std::filesystem::create_symlink(exe, base + "/exe");
        m_tree.write("proc/" + std::to_string(pid) + "/stat", std::to_string(pid) + " (p) " + state + " 1 1 1\n");
        std::replace(environment.begin(), environment.end(), ' ', '\0');
        m_tree.write("proc/" + std::to_string(pid) + "/environ", environment);
        std::string list;
        for (const int child : children)
            list += std::to_string(child) + " ";
        m_tree.write("proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children", list);
    }
    void remove(int pid) { std::filesystem::remove_all(m_proc + "/" + std::to_string(pid)); }
    void own(int pid, uid_t uid) { ASSERT_EQ(::chown((m_proc + "/" + std::to_string(pid)).c_str(), uid, uid), 0); }

private:
    testing::XdgTree& m_tree;
    std::string m_proc;
};

std::vector<std::int32_t> pids(const std::vector<RunningInstance>& instances)
{
    std::vector<std::int32_t> result;
    for (const auto& instance : instances)
        result.push_back(instance.processID);
    return result;
}

TEST(ProcessesTest, KnownProcessesScanOnlyAfterAChange)
{
    testing::XdgTree tree;
    FixtureProc proc(tree);
    const processes::Session session { ::getuid(), ":5", std::nullopt };
    proc.add(300, "/usr/lib/browser/browser");
    proc.add(21, "/usr/lib/browser/browser (deleted)");
    proc.add(42, "/usr/bin/other");
    proc.add(50, "/usr/lib/browser/browser", "DISPLAY=:7");               // another session's display
    proc.add(51, "/usr/lib/browser/browser", "WAYLAND_DISPLAY=wayland-0"); // names no display we name
    processes::KnownProcesses known(session, proc.root());
    known.setPrograms({ "/usr/lib/browser/browser" });
    EXPECT_EQ(pids(known.instances()), (std::vector<std::int32_t> { 21, 51, 300 }));
    EXPECT_EQ(known.scans(), 1);

    // A process appearing between changes is not looked for; ending ones and a zombie are seen at once.
    proc.add(400, "/usr/lib/browser/browser");
    proc.remove(21);
    proc.add(300, "/usr/lib/browser/browser", "DISPLAY=:5", 'Z');
    auto instances = known.instances();
    EXPECT_EQ(pids(instances), (std::vector<std::int32_t> { 51, 300 }));
    EXPECT_TRUE(instances.back().terminated);
    EXPECT_EQ(known.scans(), 1);

    // The pid taken by another program is no longer the application's.
    proc.add(51, "/usr/bin/other");
    known.invalidate();
    EXPECT_EQ(pids(known.instances()), (std::vector<std::int32_t> { 300, 400 }));
    EXPECT_EQ(known.scans(), 2);

    // Another user's processes are not ours.
    processes::KnownProcesses stranger({ ::getuid() + 1, ":5", std::nullopt }, proc.root());
    stranger.setPrograms({ "/usr/lib/browser/browser" });
    stranger.addProcess(400);
    EXPECT_TRUE(stranger.instances().empty());
}

TEST(ProcessesTest, TheFrontWindowsProcessAndOurLaunchesAreTheApplications)
{
    testing::XdgTree tree;
    FixtureProc proc(tree);
    const processes::Session session { ::getuid(), ":5", std::nullopt };
    processes::KnownProcesses known(session, proc.root());
    known.setPrograms({ "/usr/bin/browser-launcher" });
    // A sandboxed browser runs an executable of its own; its window's process teaches it.
    proc.add(700, "/snap/browser/12/usr/lib/browser/browser");
    proc.add(710, "/snap/browser/12/usr/lib/browser/browser");
    EXPECT_TRUE(known.instances().empty());
    known.addProcess(700);
    EXPECT_EQ(pids(known.instances()), (std::vector<std::int32_t> { 700, 710 }));

    // A launch through a script that starts the browser as its child, and the child's own helpers.
    proc.add(800, "/bin/sh", "DISPLAY=:5", 'S', { 801 });
    proc.add(801, "/snap/browser/12/usr/lib/browser/browser", "DISPLAY=:5", 'S', { 802 });
    proc.add(802, "/snap/browser/12/usr/lib/browser/browser");
    known.addLaunch(800);
    const auto scans = known.scans();
    EXPECT_EQ(pids(known.instances()), (std::vector<std::int32_t> { 700, 710, 801 }));
    EXPECT_EQ(known.scans(), scans);
}

TEST(ProcessesTest, ProgramsALauncherStarts)
{
    testing::XdgTree tree;
    const auto root = tree.root();
    const auto elf = [&](const std::string& relative) {
        const auto path = root + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file("/bin/true", path, std::filesystem::copy_options::overwrite_existing);
        return path;
    };
    const auto script = [&](const std::string& relative, const std::string& text) {
        const auto path = tree.write(relative, text);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    const auto binary = elf("lib/browser/browser");
    const auto tool = elf("bin/helper-tool");
    const auto optBinary = elf("opt/vendor/browser/vendor-bin");
    elf("opt/vendor/browser/crash-handler");
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    ::setenv("PATH", (root + "/bin:" + savedPath).c_str(), 1);

    struct Case {
        const char* name;
        std::string program;
        std::set<std::string> programs;
    };
    const Case cases[] = {
        { "a program runs itself", binary, { binary } },
        { "Debian's form: variables naming a library folder; tools in PATH do not count",
          script("bin/debian-browser", "#!/bin/sh\nAPPNAME=browser\nLIBDIR=" + root + "/lib/$APPNAME\nGDB=" + tool
                                           + "\nexec $LIBDIR/$APPNAME \"$@\"\n"),
          { root + "/bin/debian-browser", binary } },
        { "the /opt form: the binary next to its script",
          script("opt/vendor/browser/vendor-browser",
                 "#!/bin/bash\nHERE=\"`dirname \"$0\"`\"\nexec -a \"$0\" \"$HERE/vendor-bin\" \"$@\"\n"),
          { root + "/opt/vendor/browser/vendor-browser", optBinary } },
        { "the Arch form: exec of the absolute path",
          script("bin/arch-firefox", "#!/bin/sh\nexec " + root + "/lib/browser/browser \"$@\"\n"),
          { root + "/bin/arch-firefox", binary } },
        { "the Fedora form: the folder chosen by architecture, then the program in it",
          script("bin/fedora-firefox", "#!/usr/bin/bash\nMOZ_ARCH=$(uname -m)\ncase $MOZ_ARCH in\n"
                                       "        x86_64 | s390x | sparc64)\n                MOZ_LIB_DIR=\"" + root + "/lib\"\n"
                                       "                ;;\nesac\nMOZ_DIST_BIN=\"$MOZ_LIB_DIR/browser\"\n"
                                       "MOZ_PROGRAM=\"$MOZ_DIST_BIN/browser\"\nexec $MOZ_PROGRAM \"$@\"\n"),
          { root + "/bin/fedora-firefox", binary } },
        { "a script naming nothing runs only itself", script("bin/plain", "#!/bin/sh\necho hi\n"), { root + "/bin/plain" } },
        { "a missing program runs nothing", root + "/bin/missing", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(processes::programsRunBy(c.program), c.programs);
    }
    ::setenv("PATH", savedPath.c_str(), 1);
}

} // namespace
} // namespace balcora
