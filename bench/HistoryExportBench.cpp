// Export of three years of history: 1,100 days × 100 items, read from a real store file and
// written as CSV and as JSON.
#include "platform/store/SqliteStore.h"
#include "storage/HistoryExport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace balcora {
namespace {

const std::string& storeWithThreeYears()
{
    static const std::string path = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "balcora-export-bench-XXXXXX").string();
        if (!mkdtemp(folder.data()))
            std::abort();
        const auto file = folder + "/Activities.store";
        auto store = std::move(SqliteStore::open(file)).value();
        auto& context = store->mainContext();
        for (int item = 0; item < 100; ++item) {
            context.insert(std::make_shared<Activity>("app:item" + std::to_string(item), "Item, \"" + std::to_string(item) + "\"",
                                                      item % 2 ? Category::production : Category::consumption, 0));
        }
        char day[16];
        for (int d = 0; d < 1100; ++d) {
            std::snprintf(day, sizeof day, "%04d-%02d-%02d", 2022 + d / 336, 1 + (d / 28) % 12, 1 + d % 28);
            for (int item = 0; item < 100; ++item)
                context.insert(std::make_shared<DayActivity>(day, "app:item" + std::to_string(item), 60.5 + item));
        }
        if (context.save())
            std::abort();
        return file;
    }();
    return path;
}

void exportAll(benchmark::State& state, HistoryFormat format)
{
    const auto& path = storeWithThreeYears();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto rows = history::read(path, {});
        if (!rows)
            state.SkipWithError("unreadable store");
        const auto text = history::format(rows.value(), format);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["records"] = 110000;
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ExportCsv(benchmark::State& state) { exportAll(state, HistoryFormat::csv); }
void BM_ExportJson(benchmark::State& state) { exportAll(state, HistoryFormat::json); }
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace balcora

BENCHMARK_MAIN();
