#pragma once

#include "platform/sim/FakeBrowserReader.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/store/SqliteStore.h"
#include "support/TempDir.h"
#include "tracker/Tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace balcora::test {

// A tracker on a real store file, virtual time and a scriptable desktop.
// The wall clock starts at 2024-03-09 10:00:00 in a UTC calendar unless a test moves it.
class TrackerFixture : public ::testing::Test {
public:
    TrackerFixture() : scheduler(calendar.date(2024, 3, 9, 10, 0, 0)), reader(scheduler) {}

    void SetUp() override { openStore(); }

    void openStore()
    {
        tracker.reset();
        store.reset();
        auto opened = SqliteStore::open(storePath());
        ASSERT_TRUE(opened) << opened.error().message;
        store = std::move(opened).value();
    }

    std::string storePath() const { return dir.file("Activities.store"); }

    ModelContext& context() { return store->mainContext(); }

    std::shared_ptr<Tracker> makeTracker()
    {
        TrackerServices services {
            .context = context(),
            .reader = reader,
            .defaults = defaults,
            .dialect = [this](const std::string& id) -> std::optional<BrowserDialect> {
                const auto it = dialects.find(id);
                if (it == dialects.end())
                    return std::nullopt;
                return it->second;
            },
            .now = scheduler.monotonicClock(),
            .dateNow = scheduler.wallClock(),
            .calendar = *calendarInUse,
            .frontmost = frontmostSource(workspace),
            .scheduler = scheduler,
            .workspaceCenter = workspaceCenter,
            .defaultCenter = defaultCenter,
            .distributedCenter = distributedCenter,
            .ownBundleIdentifier = std::string("com.corvanth.balcora"),
            .applicationPath = [this](const std::string& id) { return workspace.applicationPath(id); },
        };
        tracker = Tracker::create(std::move(services));
        return tracker;
    }

    std::shared_ptr<Tracker> startTracker()
    {
        makeTracker();
        tracker->start();
        return tracker;
    }

    // Puts an application in front and tells the tracker, as the desktop does.
    void activate(const std::string& bundleID, const std::string& name = {})
    {
        workspace.setFrontmost(FrontmostApplication { bundleID, name.empty() ? bundleID : name, std::nullopt, false });
        workspaceCenter.post(notifications::didActivateApplication);
        scheduler.runMainQueue();
    }

    void activateNothing()
    {
        workspace.setFrontmost(std::nullopt);
        workspaceCenter.post(notifications::didActivateApplication);
    }

    void makeBrowser(const std::string& bundleID, BrowserDialect dialect = BrowserDialect::chromium)
    {
        dialects[bundleID] = dialect;
    }

    double secondsOf(const std::string& key) const
    {
        const auto activity = tracker->activity(key);
        return activity ? activity->seconds() : -1;
    }

    double daySeconds(const std::string& day, const std::string& key) const
    {
        const auto& records = tracker->dayRecords();
        const auto it = records.find(DayActivity::makeID(day, key));
        return it == records.end() ? -1 : it->second->seconds();
    }

    TempDir dir;
    SimCalendar calendar;
    const Calendar* calendarInUse = &calendar;
    SimScheduler scheduler;
    SimNotificationCenter workspaceCenter;
    SimNotificationCenter defaultCenter;
    SimNotificationCenter distributedCenter;
    SimWorkspace workspace;
    MemoryPreferences defaults;
    FakeBrowserReader reader;
    std::map<std::string, BrowserDialect> dialects;
    std::unique_ptr<SqliteStore> store;
    std::shared_ptr<Tracker> tracker;
};

} // namespace balcora::test
