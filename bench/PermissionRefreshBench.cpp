// Main-thread cost of the setup's once-a-second refresh while every permission query hangs for
// half a second (a silent accessibility service), with three running browsers.
#include "platform/linux/QtScheduler.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimLoginItem.h"
#include "platform/sim/SimWorkspace.h"
#include "setup/Setup.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <thread>

namespace balcora {
namespace {

class SilentTransport final : public EventTransport {
public:
    std::int32_t determinePermission(const EventDescriptor&, FourCharCode, FourCharCode, PermissionPrompt) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return permissionStatus::timedOut;
    }
    std::optional<EventDescriptor> send(const EventDescriptor&, std::uint32_t, double) override { return std::nullopt; }
};

void refreshWithSilentBus(benchmark::State& state)
{
    int argc = 1;
    char name[] = "permission_refresh_bench";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    QtScheduler scheduler;
    MemoryPreferences defaults;
    SimWorkspace workspace;
    SimLoginItem loginItem { LoginItemStatus::enabled };
    SilentTransport transport;
    std::vector<Browser> browsers;
    for (int i = 0; i < 3; ++i) {
        const auto id = "org.example.Browser" + std::to_string(i);
        workspace.install({ id, "/usr/share/applications/" + id + ".desktop", id, {}, {}, {} });
        workspace.setRunningInstances(id, { { 100 + i, false } });
        browsers.push_back({ id, id, i == 0 });
    }
    auto setup = Setup::create({ scheduler, defaults, workspace, loginItem, transport, "" }, [&] { return browsers; });
    int answers = 0;
    const auto subscription = setup->steps().subscribe([&](const auto&) { ++answers; });

    for (auto _ : state) {
        setup->refresh();
        state.PauseTiming();
        // Lets the read come back before the next refresh, as the one-second timer would.
        const QDeadlineTimer deadline(2000);
        // Unknown states change no step, so this waits out the deadline: time enough for the read.
        while (!deadline.hasExpired() && answers == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        answers = 0;
        state.ResumeTiming();
    }
    state.counters["queries per refresh"] = static_cast<double>(browsers.size());
}
BENCHMARK(refreshWithSilentBus)->Iterations(4)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace balcora

BENCHMARK_MAIN();
