#pragma once

#include "platform/sim/FakeBrowserReader.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimWorkspace.h"
#include "tracker/Tracker.h"

#include <map>
#include <string>

namespace balcora::test {

// The simulated services a tracker runs on: virtual clocks, the three notification centres, a
// scriptable desktop and browser reader, and in-memory preferences.
struct SimDesktop {
    explicit SimDesktop(Date wallStart) : scheduler(wallStart), reader(scheduler) {}
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    // The tracker's services over these simulations; browsers are the entries of `dialects`.
    TrackerServices trackerServices(ModelContext& context, const Calendar& calendar)
    {
        return TrackerServices {
            .context = context,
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
            .calendar = calendar,
            .frontmost = frontmostSource(workspace),
            .scheduler = scheduler,
            .workspaceCenter = workspaceCenter,
            .defaultCenter = defaultCenter,
            .distributedCenter = distributedCenter,
            .ownBundleIdentifier = std::string("com.corvanth.balcora"),
            .applicationPath = [this](const std::string& id) { return workspace.applicationPath(id); },
            .fileManagers = fileManagerSource(workspace),
        };
    }

    SimScheduler scheduler;
    SimNotificationCenter workspaceCenter;
    SimNotificationCenter defaultCenter;
    SimNotificationCenter distributedCenter;
    SimWorkspace workspace;
    MemoryPreferences defaults;
    FakeBrowserReader reader;
    std::map<std::string, BrowserDialect> dialects;
};

} // namespace balcora::test
