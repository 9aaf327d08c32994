// One full redraw of the panel: a tracker tick publishes a new revision, the panel brings its
// bands up to date, and the whole 320 × 352 block is painted.
#include "platform/sim/SimCalendar.h"
#include "platform/store/SqliteStore.h"
#include "support/SimDesktop.h"
#include "support/TempDir.h"
#include "tracker/Tracker.h"
#include "views/Alerts.h"
#include "views/PanelBands.h"
#include "views/PanelView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace balcora {
namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "views_bench";
    static char* argv[] = { name, nullptr };
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A tracker with 200 activities counted today and 13 weeks of history, one of them in front.
class World : public test::SimDesktop {
public:
    static constexpr int activityCount = 200;

    // The day starts just after midnight, so that a benchmark's ticks never cross into the next day.
    World() : SimDesktop(SimCalendar().date(2024, 3, 9, 0, 10, 0))
    {
        store = std::move(SqliteStore::open(dir.file("Activities.store"))).value();
        const Date today = scheduler.dateNow();
        scheduler.shiftWallClock(-91 * 86'400.0);
        tracker = Tracker::create(trackerServices(store->mainContext(), calendar));
        tracker->start();
        for (int day = 0; day < 91; ++day) {
            scheduler.shiftWallClock((today - (91 - day) * 86'400.0) - scheduler.dateNow());
            for (int j = 0; j < 6; ++j)
                spend((day * 7 + j * 13) % activityCount, 600);
        }
        scheduler.shiftWallClock(today - scheduler.dateNow());
        for (int i = 0; i < activityCount; ++i)
            spend(i, 61 + i);
        for (const auto& activity : tracker->activities().get()) {
            const auto at = activity->key().rfind("App");
            if (at == std::string::npos)
                continue;
            const auto index = std::stoi(activity->key().substr(at + 3));
            tracker->classify(activity, index % 3 == 0 ? Category::consumption
                                            : index % 3 == 1 ? Category::production
                                                             : Category::pending);
        }
        activate(0);
    }

    void activate(int index)
    {
        const auto id = "org.example.App" + std::to_string(index);
        workspace.setFrontmost(FrontmostApplication { id, "Aplicativo " + std::to_string(index), std::nullopt, false });
        workspaceCenter.post(notifications::didActivateApplication);
        scheduler.runMainQueue();
    }

    void spend(int index, double seconds)
    {
        activate(index);
        scheduler.stall(seconds);
        scheduler.advance(0.001);
    }

    test::TempDir dir;
    SimCalendar calendar;
    std::unique_ptr<SqliteStore> store;
    std::shared_ptr<Tracker> tracker;
};

std::unique_ptr<World> makeWorld()
{
    application();
    return std::make_unique<World>();
}

constexpr int iterations = 1000;

// Baseline: the tick alone, without a panel.
void BM_TrackerTick(benchmark::State& state)
{
    auto world = makeWorld();
    for (auto _ : state)
        world->scheduler.advance(1);
}
BENCHMARK(BM_TrackerTick)->Unit(benchmark::kMicrosecond)->Iterations(iterations);

void panelRedraw(benchmark::State& state, PanelView::Listing listing)
{
    auto world = makeWorld();
    auto& w = *world;
    ScriptedAlerts alerts;
    PanelView panel(PanelView::Services { *w.tracker, w.calendar, w.scheduler, alerts, {}, {} });
    panel.show();
    if (listing != PanelView::Listing::activities)
        panel.listingButtonClicked(listing);
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    const auto renders = panel.refreshCount();
    const auto revision = w.tracker->revision().get();
    for (auto _ : state) {
        w.scheduler.advance(1);
        QPainter painter(&image);
        panel.render(&painter);
    }
    QCoreApplication::processEvents();
    state.counters["rendersPerRevision"]
        = static_cast<double>(panel.refreshCount() - renders) / static_cast<double>(w.tracker->revision().get() - revision);
    state.counters["rows"] = static_cast<double>(w.tracker->sorted().size());
}

void BM_PanelRedrawActivities(benchmark::State& state) { panelRedraw(state, PanelView::Listing::activities); }
BENCHMARK(BM_PanelRedrawActivities)->Unit(benchmark::kMicrosecond)->Iterations(iterations);

void BM_PanelRedrawHistory(benchmark::State& state) { panelRedraw(state, PanelView::Listing::history); }
BENCHMARK(BM_PanelRedrawHistory)->Unit(benchmark::kMicrosecond)->Iterations(iterations);

// The view's part alone: bring the bands up to date and paint, on an unchanged revision.
void viewOnly(benchmark::State& state, PanelView::Listing listing)
{
    auto world = makeWorld();
    auto& w = *world;
    ScriptedAlerts alerts;
    PanelView panel(PanelView::Services { *w.tracker, w.calendar, w.scheduler, alerts, {}, {} });
    panel.show();
    if (listing != PanelView::Listing::activities)
        panel.listingButtonClicked(listing);
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        panel.refresh();
        QPainter painter(&image);
        panel.render(&painter);
    }
}

void BM_PanelViewOnlyActivities(benchmark::State& state) { viewOnly(state, PanelView::Listing::activities); }
BENCHMARK(BM_PanelViewOnlyActivities)->Unit(benchmark::kMicrosecond)->Iterations(iterations);

void BM_PanelViewOnlyHistory(benchmark::State& state) { viewOnly(state, PanelView::Listing::history); }
BENCHMARK(BM_PanelViewOnlyHistory)->Unit(benchmark::kMicrosecond)->Iterations(iterations);

} // namespace
} // namespace balcora

BENCHMARK_MAIN();
