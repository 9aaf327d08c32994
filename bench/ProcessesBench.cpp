// What knowing a browser's processes costs with many processes on the machine: the full /proc scan
// the setup used to make every second per browser, against the workspace's known processes.
//
//   build/bench/processes_bench [--processes=N]   (default 1000 extra sleeping processes)

#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/Processes.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace balcora;
namespace fs = std::filesystem;

// Sleeping processes of another program, ended with the benchmark.
class Crowd {
public:
    explicit Crowd(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execl("/bin/sleep", "sleep", "3600", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid > 0)
                m_children.push_back(pid);
        }
    }
    ~Crowd()
    {
        for (const pid_t pid : m_children)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_children)
            ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> m_children;
};

int crowdSize = 1000;

// A desktop entry for a browser started through a launcher script that runs this very program, so
// that this process is the "browser" to find.
struct Installed {
    fs::path root;
    std::string self;
    Installed()
    {
        char pattern[] = "/tmp/balcora-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        self = *processes::executable(static_cast<int>(::getpid()));
        fs::create_directories(root / "data/applications");
        fs::create_directories(root / "lib");
        const auto launcher = root / "lib/browser-launcher";
        std::ofstream(launcher) << "#!/bin/sh\nexec " << self << " \"$@\"\n";
        fs::permissions(launcher, fs::perms::owner_all);
        std::ofstream(root / "data/applications/bench-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Bench Browser\nExec=" << launcher.string() << " %U\n";
    }
    ~Installed()
    {
        std::error_code error;
        fs::remove_all(root, error);
    }
    XdgDirectories directories() const
    {
        return XdgDirectories { (root / "data").string(), {}, (root / "config").string(), {}, {} };
    }
};

void fullScan(benchmark::State& state)
{
    Crowd crowd(crowdSize);
    const auto self = *processes::executable(static_cast<int>(::getpid()));
    for (auto _ : state)
        benchmark::DoNotOptimize(processes::running(self));
    state.counters["processes"] = crowdSize;
}

void knownProcesses(benchmark::State& state)
{
    Crowd crowd(crowdSize);
    processes::KnownProcesses known;
    known.setPrograms({ *processes::executable(static_cast<int>(::getpid())) });
    benchmark::DoNotOptimize(known.instances());
    for (auto _ : state)
        benchmark::DoNotOptimize(known.instances());
    state.counters["processes"] = crowdSize;
    state.counters["scans"] = static_cast<double>(known.scans());
}

// The setup's poll: runningInstances of an installed browser with the front window unchanged.
void workspaceRunningInstances(benchmark::State& state)
{
    Crowd crowd(crowdSize);
    Installed installed;
    LinuxWorkspace workspace(installed.directories(), nullptr);
    if (workspace.runningInstances("bench-browser").empty())
        state.SkipWithError("the browser's process was not found");
    for (auto _ : state)
        benchmark::DoNotOptimize(workspace.runningInstances("bench-browser"));
    state.counters["processes"] = crowdSize;
    state.counters["scans"] = static_cast<double>(workspace.processScans());
}

BENCHMARK(fullScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(knownProcesses)->Unit(benchmark::kMicrosecond);
BENCHMARK(workspaceRunningInstances)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--processes=", 12) == 0)
            crowdSize = std::atoi(argv[i] + 12);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
