#include "platform/store/SqliteStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace balcora {
namespace {

// A store of `count` day records in a fresh folder, removed afterwards.
class StoreOnDisk {
public:
    explicit StoreOnDisk(int count)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "balcora-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_folder = pattern;
        auto opened = SqliteStore::open((m_folder / "Activities.store").string());
        if (!opened)
            std::abort();
        m_store = std::move(opened).value();
        auto& context = m_store->mainContext();
        for (int i = 0; i < count; ++i) {
            const std::string day = "2024-" + std::to_string(1 + i % 12) + "-" + std::to_string(i / 12);
            context.insert(std::make_shared<DayActivity>(day, "app:bench." + std::to_string(i % 40), i));
        }
        if (context.save())
            std::abort();
    }
    ~StoreOnDisk()
    {
        m_store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    ModelContext& context() { return m_store->mainContext(); }
    std::string path() const { return (m_folder / "Activities.store").string(); }
    void close() { m_store.reset(); }

private:
    std::filesystem::path m_folder;
    std::unique_ptr<SqliteStore> m_store;
};

// The tracker's periodic save: one day record changed among all of them.
void saveOneDirtyRecord(benchmark::State& state)
{
    StoreOnDisk store(static_cast<int>(state.range(0)));
    const auto days = store.context().fetchDayActivities().value();
    auto& record = *days[days.size() / 2];
    for (auto _ : state) {
        record.setSeconds(record.seconds() + 1);
        if (store.context().save())
            state.SkipWithError("save failed");
    }
}
BENCHMARK(saveOneDirtyRecord)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same save while another process holds the store's write lock: how long the main thread is
// kept from its events before the save gives up and keeps the change pending.
void saveWhileLockedElsewhere(benchmark::State& state)
{
    StoreOnDisk store(100);
    const auto days = store.context().fetchDayActivities().value();
    auto& record = *days.front();
    sqlite3* other = nullptr;
    if (sqlite3_open(store.path().c_str(), &other) != SQLITE_OK
        || sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        state.SkipWithError("no second connection");
    for (auto _ : state) {
        record.setSeconds(record.seconds() + 1);
        if (!store.context().save())
            state.SkipWithError("the save went through a held lock");
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}
BENCHMARK(saveWhileLockedElsewhere)->Unit(benchmark::kMicrosecond);

// Start-up: opening the store and reading every day record into memory.
void openAndFetchAllDays(benchmark::State& state)
{
    StoreOnDisk seeded(static_cast<int>(state.range(0)));
    seeded.close();
    for (auto _ : state) {
        auto opened = SqliteStore::open(seeded.path());
        if (!opened || !opened.value()->mainContext().fetchDayActivities()) {
            state.SkipWithError("open or fetch failed");
            break;
        }
    }
}
BENCHMARK(openAndFetchAllDays)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

// Start-up as the tracker does it now: opening the store and reading one day's records by the index.
void openAndFetchOneDay(benchmark::State& state)
{
    StoreOnDisk seeded(static_cast<int>(state.range(0)));
    seeded.close();
    for (auto _ : state) {
        auto opened = SqliteStore::open(seeded.path());
        if (!opened || !opened.value()->mainContext().fetchDayActivities("2024-6-3")) {
            state.SkipWithError("open or fetch failed");
            break;
        }
    }
}
BENCHMARK(openAndFetchOneDay)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first showing of the history: every day record's figures, without objects.
void visitAllDaySeconds(benchmark::State& state)
{
    StoreOnDisk store(static_cast<int>(state.range(0)));
    double sum = 0;
    for (auto _ : state) {
        if (store.context().visitDaySeconds([&](const ModelContext::DaySeconds& record) { sum += record.seconds; })) {
            state.SkipWithError("visit failed");
            break;
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(visitAllDaySeconds)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace balcora

BENCHMARK_MAIN();
