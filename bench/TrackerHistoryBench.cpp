// Cost of the history and listing reads the panel makes once per revision: day totals and the
// 13-week grid over three years of day records, a pinned day's or week's list, and the activity
// listing over 2,000 items.
#include "platform/sim/FakeBrowserReader.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimScheduler.h"
#include "platform/store/IcuCalendar.h"
#include "platform/store/SqliteStore.h"
#include "tracker/Tracker.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>
#include <stdlib.h>

namespace balcora {
namespace {

constexpr int historyDays = 1'100;
constexpr int historyKeys = 100;
constexpr int listedActivities = 2'000;

const Category categories[]
    = { Category::production, Category::consumption, Category::pending, Category::ignored, Category::neutral };

// A tracker on a store file filled once, with the clocks standing still.
class World {
public:
    World(int activityCount, int dayCount, int keysWithDays)
        : m_calendar("America/Sao_Paulo", "pt_BR")
        , m_scheduler(SimCalendar(-3 * 3600).date(2024, 3, 13, 15, 0, 0))
        , m_reader(m_scheduler)
    {
        auto pattern = (std::filesystem::temp_directory_path() / "balcora-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary directory");
        m_dir = pattern;
        auto opened = SqliteStore::open((m_dir / "Activities.store").string());
        if (!opened)
            throw std::runtime_error(opened.error().message);
        m_store = std::move(opened).value();

        auto& context = m_store->mainContext();
        const auto now = m_scheduler.dateNow();
        for (int i = 0; i < activityCount; ++i) {
            const auto key = "site:host" + std::to_string(i) + ".example";
            // A spread of seconds with many ties, brief and recent items among them.
            const double seconds = (i * 7919) % 5'000;
            auto activity = std::make_shared<Activity>(key, key, categories[i % 5], seconds);
            activity->setLastUsedAt(now - (i * 37) % 900);
            context.insert(activity);
        }
        for (int d = 0; d < dayCount; ++d) {
            const auto dayString = DayActivity::day(now - d * 86'400.0, m_calendar);
            for (int k = 0; k < keysWithDays; ++k) {
                const auto key = "site:host" + std::to_string(k) + ".example";
                context.insert(std::make_shared<DayActivity>(dayString, key, (d * 31 + k * 17) % 3'600));
            }
        }
        if (const auto error = context.save())
            throw std::runtime_error(error->message);
        m_defaults.set("historySeededV1", true);
        m_defaults.set("finderIgnoredV1", true);

        m_path = (m_dir / "Activities.store").string();
        m_tracker = Tracker::create(services(context));
    }

    // What a tracker of this world is given, on a context of the world's store file.
    TrackerServices services(ModelContext& context)
    {
        return TrackerServices {
            .context = context,
            .reader = m_reader,
            .defaults = m_defaults,
            .dialect = [](const std::string&) -> std::optional<BrowserDialect> { return std::nullopt; },
            .now = m_scheduler.monotonicClock(),
            .dateNow = m_scheduler.wallClock(),
            .calendar = m_calendar,
            .frontmost = [this] { return m_front; },
            .scheduler = m_scheduler,
            .workspaceCenter = m_workspaceCenter,
            .defaultCenter = m_defaultCenter,
            .distributedCenter = m_distributedCenter,
            .ownBundleIdentifier = std::string("com.corvanth.balcora"),
            .applicationPath = [](const std::string&) { return std::optional<std::string>(); },
        };
    }

    const std::string& path() const { return m_path; }

    // The day string of the day so many days back from now.
    std::string dayBack(int days) const
    {
        return DayActivity::day(m_scheduler.dateNow() - days * 86'400.0, m_calendar);
    }

    ~World()
    {
        m_tracker.reset();
        m_store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    Tracker& tracker() { return *m_tracker; }

    // Brings an application to the front a second after the previous one, which gives the
    // previous one its first record of the day.
    void nextDay() { m_scheduler.shiftWallClock(86'400); }

    // One second passes with the same application in front, sampled as the tick does.
    void tick()
    {
        m_scheduler.stall(1);
        m_tracker->refreshFocus();
    }

    void switchTo(const std::string& entryID)
    {
        m_scheduler.advance(1);
        m_front = Focus { entryID, entryID, false };
        m_tracker->refreshFocus();
    }

private:
    std::filesystem::path m_dir;
    std::string m_path;
    IcuCalendar m_calendar;
    SimScheduler m_scheduler;
    SimNotificationCenter m_workspaceCenter;
    SimNotificationCenter m_defaultCenter;
    SimNotificationCenter m_distributedCenter;
    MemoryPreferences m_defaults;
    FakeBrowserReader m_reader;
    std::unique_ptr<SqliteStore> m_store;
    std::shared_ptr<Tracker> m_tracker;
    std::optional<Focus> m_front;
};

World& history()
{
    static World world(historyKeys, historyDays, historyKeys);
    return world;
}

// A second copy of the history, which the benchmark of new records grows.
World& growingHistory()
{
    static World world(historyKeys, historyDays, historyKeys);
    return world;
}

World& listing()
{
    static World world(listedActivities, 0, 0);
    return world;
}

World& emptyHistory()
{
    static World world(historyKeys, 0, 0);
    return world;
}

// Start-up as the program does it: open the store file and build the tracker, which reads what it
// needs of the history; with no day records and with three years of 100 items a day.
void startUp(benchmark::State& state)
{
    auto& world = state.range(0) == 0 ? emptyHistory() : history();
    for (auto _ : state) {
        auto opened = SqliteStore::open(world.path());
        if (!opened) {
            state.SkipWithError("open failed");
            break;
        }
        auto store = std::move(opened).value();
        auto tracker = Tracker::create(world.services(store->mainContext()));
        benchmark::DoNotOptimize(tracker->dayRecords().size());
        if (tracker->storageError().get()) {
            state.SkipWithError("start-up failed");
            break;
        }
    }
    state.counters["records"] = static_cast<double>(state.range(0));
}
BENCHMARK(startUp)->Arg(0)->Arg(historyDays * historyKeys)->Unit(benchmark::kMillisecond);

// The first read of the history after start-up, when the panel first shows it: every past day's
// figures come from the store once.
void firstHistoryRead(benchmark::State& state)
{
    auto& world = history();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::move(SqliteStore::open(world.path())).value();
        auto tracker = Tracker::create(world.services(store->mainContext()));
        const auto heapBefore = ::mallinfo2().uordblks;
        state.ResumeTiming();
        benchmark::DoNotOptimize(tracker->historyWeeks(13));
        benchmark::DoNotOptimize(tracker->historyDayCount());
        state.PauseTiming();
        // What the history keeps in memory once shown, SQLite's page cache included.
        state.counters["kept_MB"] = static_cast<double>(::mallinfo2().uordblks - heapBefore) / 1e6;
        tracker.reset();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(firstHistoryRead)->Unit(benchmark::kMillisecond);

// One second of tracking with the history shown: the tick credits the item in front (a new
// revision) and the panel reads the grid and the day count again.
void revisionWithHistoryShown(benchmark::State& state)
{
    auto& world = history();
    world.switchTo("org.example.shown");
    auto& tracker = world.tracker();
    tracker.historyWeeks(13);
    const auto before = tracker.revision().get();
    for (auto _ : state) {
        world.tick();
        benchmark::DoNotOptimize(tracker.historyWeeks(13));
        benchmark::DoNotOptimize(tracker.historyDayCount());
    }
    if (tracker.revision().get() == before)
        state.SkipWithError("no new revision");
}
BENCHMARK(revisionWithHistoryShown)->Unit(benchmark::kMicrosecond);

// The same tick without the history reads, to tell the history's share.
void revisionWithoutHistory(benchmark::State& state)
{
    auto& world = history();
    world.switchTo("org.example.shown");
    for (auto _ : state)
        world.tick();
}
BENCHMARK(revisionWithoutHistory)->Unit(benchmark::kMicrosecond);

// A sample with nothing in front: the cheapest way to publish a new revision.
void newRevision(Tracker& tracker)
{
    tracker.refreshFocus();
}

void dayTotals(benchmark::State& state)
{
    auto& tracker = history().tracker();
    state.counters["records"] = static_cast<double>(historyDays) * historyKeys;
    static const double firstRead = [&tracker] {
        const auto start = std::chrono::steady_clock::now();
        tracker.dayTotals();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }();
    state.counters["first_ms"] = firstRead;
    for (auto _ : state) {
        state.PauseTiming();
        newRevision(tracker);
        state.ResumeTiming();
        benchmark::DoNotOptimize(tracker.dayTotals().size());
    }
}
BENCHMARK(dayTotals)->Unit(benchmark::kMillisecond);

// A revision that also brings a new day record, as the first credit of an item each day does.
void dayTotalsWithNewRecord(benchmark::State& state)
{
    auto& world = growingHistory();
    world.tracker().dayTotals();
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A hundred new items a day at most, as the history holds.
        if (++next % historyKeys == 0)
            world.nextDay();
        world.switchTo("org.example.app" + std::to_string(next));
        state.ResumeTiming();
        benchmark::DoNotOptimize(world.tracker().dayTotals().size());
    }
}
BENCHMARK(dayTotalsWithNewRecord)->Unit(benchmark::kMillisecond);

void historyWeeks13(benchmark::State& state)
{
    auto& tracker = history().tracker();
    for (auto _ : state) {
        state.PauseTiming();
        newRevision(tracker);
        state.ResumeTiming();
        benchmark::DoNotOptimize(tracker.historyWeeks(13));
    }
}
BENCHMARK(historyWeeks13)->Unit(benchmark::kMillisecond);

// The grid and the day count again within the same revision: only the calendar walk remains.
void historyWeeks13SameRevision(benchmark::State& state)
{
    auto& tracker = history().tracker();
    newRevision(tracker);
    tracker.dayTotals();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tracker.historyWeeks(13));
        benchmark::DoNotOptimize(tracker.historyDayCount());
    }
}
BENCHMARK(historyWeeks13SameRevision)->Unit(benchmark::kMicrosecond);

// The list under the grid when a day (1) or a week (7) is pinned, the first time after start-up:
// the days' records come through the index on the day, once.
void pastListFirst(benchmark::State& state)
{
    auto& world = history();
    const auto dayCount = static_cast<int>(state.range(0));
    std::vector<std::string> days;
    for (int d = 0; d < dayCount; ++d)
        days.push_back(world.dayBack(400 + d));
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::move(SqliteStore::open(world.path())).value();
        auto tracker = Tracker::create(world.services(store->mainContext()));
        state.ResumeTiming();
        rows = tracker->dayActivities(days).size();
        benchmark::DoNotOptimize(rows);
        state.PauseTiming();
        tracker.reset();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = static_cast<double>(historyDays) * historyKeys;
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(pastListFirst)->Arg(1)->Arg(7)->Iterations(40)->Unit(benchmark::kMicrosecond);

// The same list again, as each revision redraws the pinned panel: the records are held by then.
void pastListAgain(benchmark::State& state)
{
    auto& world = history();
    std::vector<std::string> days;
    for (int d = 0; d < state.range(0); ++d)
        days.push_back(world.dayBack(400 + d));
    world.tracker().dayActivities(days);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.tracker().dayActivities(days).size());
}
BENCHMARK(pastListAgain)->Arg(1)->Arg(7)->Unit(benchmark::kMicrosecond);

void sorted(benchmark::State& state)
{
    auto& tracker = listing().tracker();
    for (auto _ : state) {
        state.PauseTiming();
        newRevision(tracker);
        state.ResumeTiming();
        benchmark::DoNotOptimize(tracker.sorted().size());
    }
    state.counters["rows"] = static_cast<double>(tracker.sorted().size());
}
BENCHMARK(sorted)->Unit(benchmark::kMillisecond);

void sortedSameRevision(benchmark::State& state)
{
    auto& tracker = listing().tracker();
    newRevision(tracker);
    // A rebuilt listing would live in a new buffer.
    const auto* rows = tracker.sorted().data();
    for (auto _ : state)
        benchmark::DoNotOptimize(tracker.sorted().size());
    if (tracker.sorted().data() != rows)
        state.SkipWithError("rows were rebuilt within one revision");
}
BENCHMARK(sortedSameRevision)->Unit(benchmark::kNanosecond);

void total(benchmark::State& state)
{
    auto& tracker = listing().tracker();
    for (auto _ : state) {
        state.PauseTiming();
        newRevision(tracker);
        state.ResumeTiming();
        benchmark::DoNotOptimize(tracker.total(Category::production));
        benchmark::DoNotOptimize(tracker.total(Category::consumption));
    }
}
BENCHMARK(total)->Unit(benchmark::kMicrosecond);

void totalSameRevision(benchmark::State& state)
{
    auto& tracker = listing().tracker();
    newRevision(tracker);
    tracker.total(Category::production);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tracker.total(Category::production));
        benchmark::DoNotOptimize(tracker.total(Category::consumption));
    }
}
BENCHMARK(totalSameRevision)->Unit(benchmark::kNanosecond);

} // namespace
} // namespace balcora

BENCHMARK_MAIN();
