#include "platform/linux/Processes.h"

#include "XdgTree.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace balcora
