#pragma once

#include "platform/sim/SimCalendar.h"
#include "platform/store/SqliteStore.h"
#include "support/SimDesktop.h"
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
class TrackerFixture : public ::testing::Test, public SimDesktop {
public:
    TrackerFixture() : SimDesktop(SimCalendar().date(2024, 3, 9, 10, 0, 0)) {}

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
        tracker = Tracker::create(trackerServices(context(), *calendarInUse));
        return tracker;
    }

    std::shared_ptr<Tracker> startTracker()
    {
        makeTracker();
        tracker->start();
        return tracker;
    }

    // Puts an application in front and tells the tracker, as the desktop does.
    void activate(const std::string& entryID, const std::string& name = {})
    {
        workspace.setFrontmost(FrontmostApplication { entryID, name.empty() ? entryID : name, std::nullopt, false });
        workspaceCenter.post(notifications::didActivateApplication);
        scheduler.runMainQueue();
    }

    void activateNothing()
    {
        workspace.setFrontmost(std::nullopt);
        workspaceCenter.post(notifications::didActivateApplication);
    }

    void makeBrowser(const std::string& entryID, BrowserDialect dialect = BrowserDialect::chromium)
    {
        dialects[entryID] = dialect;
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
    std::unique_ptr<SqliteStore> store;
    std::shared_ptr<Tracker> tracker;
};

} // namespace balcora::test
