// Cost of the engine's per-second work and of a save in a store with years of history.
#include "platform/sim/SimCalendar.h"
#include "platform/store/SqliteStore.h"
#include "support/SimDesktop.h"
#include "support/TempDir.h"
#include "tracker/Tracker.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace balcora {
namespace {

// A running tracker on a real store with a number of day records and activities.
struct Bench : test::SimDesktop {
    explicit Bench(int dayRecords, int activities = 100) : SimDesktop(SimCalendar().date(2024, 3, 9, 10))
    {
        auto opened = SqliteStore::open(dir.file("Activities.store"));
        if (!opened)
            std::abort();
        store = std::move(opened).value();
        auto& context = store->mainContext();
        for (int a = 0; a < activities; ++a) {
            auto activity = std::make_shared<Activity>("app:org.example.app" + std::to_string(a), "App",
                                                       Category::production, 100);
            context.insert(activity);
        }
        // Consecutive days back from today, a key per record.
        const int days = std::max(1, dayRecords / activities);
        for (int i = 0; i < dayRecords; ++i) {
            const auto day = DayActivity::day(scheduler.dateNow() - 86'400.0 * (i / activities % days), calendar);
            auto record = std::make_shared<DayActivity>(
                day, "app:org.example.app" + std::to_string(i % activities) + (i / activities >= days ? "x" : ""), 60);
            context.insert(record);
        }
        if (context.save())
            std::abort();

        tracker = Tracker::create(trackerServices(context, calendar));
        tracker->start();
        workspace.setFrontmost(FrontmostApplication { "org.example.app0", "App", std::nullopt, false });
        tracker->refreshFocus();
        tracker->save();
    }

    test::TempDir dir;
    SimCalendar calendar;
    std::unique_ptr<SqliteStore> store;
    std::shared_ptr<Tracker> tracker;
};

// One sample while an application is in front: day check, frontmost, transition, credit.
void sampleWhileTracking(benchmark::State& state)
{
    Bench bench(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bench.scheduler.stall(1);
        bench.tracker->refreshFocus();
    }
    bench.tracker->stop();
}
BENCHMARK(sampleWhileTracking)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The whole tick as the timer runs it, one save in five included.
void tickWhileTracking(benchmark::State& state)
{
    Bench bench(1000);
    for (auto _ : state)
        bench.scheduler.advance(1);
    state.counters["saves"] = static_cast<double>(bench.tracker->ticks() / 5);
}
BENCHMARK(tickWhileTracking)->Unit(benchmark::kMicrosecond);

// One save with one dirty activity and one dirty day record, by size of the history.
void saveOneDirtyRecord(benchmark::State& state)
{
    Bench bench(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        bench.scheduler.stall(1);
        bench.tracker->refreshFocus();
        state.ResumeTiming();
        bench.tracker->save();
    }
    if (bench.tracker->storageError().get())
        state.SkipWithError("save failed");
}
BENCHMARK(saveOneDirtyRecord)->Arg(100)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace balcora

BENCHMARK_MAIN();
