// Measures the real program in headless sway with the kernel's accounting: CPU time and wakeups
// (context switches) per minute while tracking one native window, with nothing in front, and while
// the session is locked (fake logind), and the resident memory afterwards. Everything runs as the
// tests' unprivileged session user, on private buses.
//
//   build/bench/wayland_session_measure [path/to/balcora]      (DURATION=seconds per phase, default 60;
//                                                               PER_THREAD=1 lists the threads; FIRST_RUN=1
//                                                               starts on a new profile)

#include "FakeSessionServices.h"
#include "PrivateDesktop.h"
#include "SwaySession.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace balcora::testing;

namespace {

struct ThreadSample {
    double scheduledNanoseconds = 0; // run time from schedstat
    long switches = 0;               // voluntary and involuntary context switches
};

struct Sample {
    double statMilliseconds = 0; // utime + stime of the process
    std::map<std::string, ThreadSample> threads;
};

Sample sample(pid_t pid)
{
    Sample result;
    const auto process = "/proc/" + std::to_string(pid);
    {
        std::ifstream stat(process + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0;
        long stime = 0;
        for (int index = 3; fields >> field; ++index) {
            if (index == 14)
                utime = std::stol(field);
            if (index == 15) {
                stime = std::stol(field);
                break;
            }
        }
        result.statMilliseconds = double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    for (const auto& task : std::filesystem::directory_iterator(process + "/task")) {
        ThreadSample thread;
        std::ifstream schedstat(task.path() / "schedstat");
        schedstat >> thread.scheduledNanoseconds;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                thread.switches += std::stol(line.substr(line.find(':') + 1));
        }
        result.threads[task.path().filename().string()] = thread;
    }
    return result;
}

// What every thread did between the samples; a thread that ended in between is not counted.
ThreadSample difference(const Sample& before, const Sample& after)
{
    ThreadSample total;
    for (const auto& [tid, thread] : after.threads) {
        const auto earlier = before.threads.find(tid);
        const auto base = earlier == before.threads.end() ? ThreadSample {} : earlier->second;
        total.scheduledNanoseconds += thread.scheduledNanoseconds - base.scheduledNanoseconds;
        total.switches += thread.switches - base.switches;
    }
    return total;
}

std::string residentMemory(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", 6));
    }
    return "?";
}

// Each thread's name, run time and context switches, with PER_THREAD set.
void listThreads(pid_t pid)
{
    if (!std::getenv("PER_THREAD"))
        return;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream schedstat(task.path() / "schedstat");
        double runtime = 0;
        schedstat >> runtime;
        std::ifstream status(task.path() / "status");
        std::string line;
        long switches = 0;
        while (std::getline(status, line)) {
            if (line.find("ctxt_switches:") != std::string::npos)
                switches += std::stol(line.substr(line.find(':') + 1));
        }
        std::printf("  %-16s %.1f ms, %ld switches\n", name.c_str(), runtime / 1e6, switches);
    }
}

void measure(const char* label, pid_t pid, int seconds)
{
    const auto before = sample(pid);
    listThreads(pid);
    pumpEvents(seconds * 1000);
    const auto after = sample(pid);
    listThreads(pid);
    const double perMinute = 60.0 / seconds;
    const auto done = difference(before, after);
    std::printf("%-10s CPU %.2f ms/min (stat: %.0f ms/min), wakeups %.1f/min\n", label,
                done.scheduledNanoseconds / 1e6 * perMinute, (after.statMilliseconds - before.statMilliseconds) * perMinute,
                double(done.switches) * perMinute);
    std::fflush(stdout);
}

int fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::string program = argc > 1 ? argv[1] : BALCORA_EXECUTABLE;
    const int duration = std::getenv("DURATION") ? std::atoi(std::getenv("DURATION")) : 60;

    const auto user = SessionUser::choose();
    TemporaryDirectory root;
    chmod(root.path().c_str(), 0755);
    auto system = UserBus::start(user, root.path(), "system");
    auto session = UserBus::start(user, root.path(), "session");
    if (!system || !session)
        return fail("dbus-daemon does not start");
    FakeSessionServices services(QString::fromStdString(system->address()), QString::fromStdString(session->address()));
    if (!services.registered())
        return fail("the fake session services are not on their buses");
    std::string why;
    auto sway = SwaySession::start(user, root.path(), { .xwayland = false, .bar = false,
                                                        .sessionBusAddress = session->address() }, why);
    if (!sway)
        return fail(why);
    // A returning user's profile: the first-run setup, which checks its steps every second until it
    // is done, is behind them (FIRST_RUN=1 measures with it pending).
    if (!std::getenv("FIRST_RUN"))
        writeFile(root.path() + "/config/com.corvanth.balcora.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                  "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                  "<plist version=\"1.0\"><dict><key>setupDoneV1</key><true/></dict></plist>\n");
    for (const auto* folder : { "/data", "/config", "/home" })
        user.makeOwnedDirectory(root.path() + folder);
    user.own(root.path() + "/config");
    if (!user.canExecute(program)) {
        const auto copy = root.path() + "/balcora";
        std::filesystem::copy_file(program, copy);
        chmod(copy.c_str(), 0755);
        program = copy;
    }

    auto environment = sway->environment();
    environment["HOME"] = root.path() + "/home";
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = system->address();
    environment["DBUS_SESSION_BUS_ADDRESS"] = session->address();
    environment["XDG_SESSION_ID"] = "31";
    environment["XDG_DATA_HOME"] = root.path() + "/data";
    environment["XDG_CONFIG_HOME"] = root.path() + "/config";
    environment["XDG_DATA_DIRS"] = "/usr/share";
    environment["TZ"] = "UTC";

    auto window = sway->openWindow("measured");
    sway->command("workspace 2");
    auto balcora = TestProcess::start(user.command({ program }), environment);
    if (!pumpUntil([&] { return services.logind.sessionLookups > 0; }, 15000))
        return fail("the program did not start");
    pumpEvents(3000);

    measure("idle", balcora.pid(), duration);
    if (!sway->focus("[app_id=\"measured\"]"))
        return fail("sway did not focus the window");
    pumpEvents(2000);
    measure("tracking", balcora.pid(), duration);
    services.session.lock();
    services.session.setLockedHint(true);
    pumpEvents(2000);
    measure("locked", balcora.pid(), duration);
    if (const auto ended = balcora.wait(std::chrono::milliseconds(0))) {
        std::printf("the program ended during the measurement (status %d)\n", *ended);
        return EXIT_FAILURE;
    }
    std::printf("RSS        %s after %d s\n", residentMemory(balcora.pid()).c_str(), 3 + 3 * duration + 4);

    balcora.signal(SIGTERM);
    const auto status = balcora.wait(std::chrono::seconds(10));
    if (status && WIFEXITED(*status))
        std::printf("exit       %d after SIGTERM\n", WEXITSTATUS(*status));
    else
        std::printf("exit       none after SIGTERM\n");
    return EXIT_SUCCESS;
}
