#pragma once

#include "base/Calendar.h"
#include "base/Signal.h"
#include "browser/BrowserDialect.h"
#include "browser/BrowserReading.h"
#include "model/Activity.h"
#include "model/DayActivity.h"
#include "model/Values.h"
#include "platform/ModelContext.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace balcora {

class Workspace;

// An application present on this desktop: bundle identifier and user-visible name.
struct InstalledApplication {
    std::string bundleIdentifier;
    std::string name;
    bool operator==(const InstalledApplication&) const = default;
};

// One past item: the activity as it is now and its seconds on the days asked for.
struct PastActivity {
    std::shared_ptr<Activity> activity;
    double seconds = 0;
};

// Everything the tracker is given; it keeps references, so the services outlive it.
struct TrackerServices {
    ModelContext& context;
    BrowserReading& reader;
    Preferences& defaults;
    std::function<std::optional<BrowserDialect>(const std::string& entryID)> dialect;
    std::function<double()> now;    // monotonic seconds, paused while the machine sleeps
    std::function<Date()> dateNow;  // wall clock
    const Calendar& calendar;
    std::function<std::optional<Focus>()> frontmost;
    Scheduler& scheduler;
    NotificationCenter& workspaceCenter;
    NotificationCenter& defaultCenter;
    NotificationCenter& distributedCenter;
    // The program's own bundle identifier, when known.
    std::optional<std::string> ownBundleIdentifier;
    // The bundle path of the installed application with an identifier.
    std::function<std::optional<std::string>(const std::string& entryID)> applicationPath;
    // This desktop's installed file managers, which start out unmonitored (fileManagerSource).
    std::function<std::vector<InstalledApplication>()> fileManagers = {};
};

// The frontmost source over a workspace: bare bundle identifier, name, system-component verdict.
std::function<std::optional<Focus>()> frontmostSource(Workspace& workspace);

// The file managers installed on the workspace's desktop: the default handler of folders first,
// then the common ones (GNOME's, KDE's, Xfce's, Cinnamon's, MATE's, LXDE's and LXQt's).
std::function<std::vector<InstalledApplication>()> fileManagerSource(Workspace& workspace);

// The engine: follows the application in front, credits seconds and publishes what the views show.
// Used on the main thread only.
class Tracker final : public std::enable_shared_from_this<Tracker> {
public:
    using ActivityList = std::vector<std::shared_ptr<Activity>>;
    using DayRecords = std::unordered_map<std::string, std::shared_ptr<DayActivity>>;
    using DayTotalsByDay = std::unordered_map<std::string, DayTotals>;

    // Builds the tracker and runs the start-up steps; tracking begins with start().
    static std::shared_ptr<Tracker> create(TrackerServices services);

    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;
    ~Tracker();

    // Published state.
    const Published<ActivityList>& activities() const { return m_activities; }
    const Published<bool>& showAllActivities() const { return m_showAllActivities; }
    const Published<bool>& paused() const { return m_paused; }
    const Published<std::optional<std::string>>& activeKey() const { return m_activeKey; }
    const Published<std::uint64_t>& revision() const { return m_revision; }
    const Published<std::string>& browserStatus() const { return m_browserStatus; }
    const Published<std::optional<std::string>>& storageError() const { return m_storageError; }
    const Published<Date>& resetDate() const { return m_resetDate; }
    const Published<std::set<std::string>>& disabledBrowsers() const { return m_disabledBrowsers; }

    // Followed by updateTimers().
    void setShowAllActivities(bool show);
    // Followed by writing the preference and refreshFocus().
    void setDisabledBrowsers(std::set<std::string> browsers);
    // No side effect; togglePause() is the operation that persists.
    void setPaused(bool paused) { m_paused.set(paused); }
    // Set by the shell while the panel is shown.
    void setInspecting(bool inspecting) { m_inspecting = inspecting; }
    bool inspecting() const { return m_inspecting; }

    void start();
    void stop();
    void togglePause();
    void save();
    void refreshFocus();
    // Starts one read of the frontmost browser's site, if one is due.
    void queryBrowser();

    // Reset and history.
    void reset();
    const DayTotalsByDay& dayTotals();
    std::vector<std::vector<HistoryDay>> historyWeeks(int count);
    int historyDayCount();
    void clearHistory();
    using PastList = std::vector<PastActivity>;
    // The items of one day, or the sums over several, from their day records: greatest seconds
    // first, then keys; only those today's listing would show, without the brief-item rule.
    PastList dayActivities(const std::string& day);
    PastList dayActivities(const std::vector<std::string>& days);

    // Listings and classification commands.
    double total(Category category);
    const ActivityList& sorted();
    ActivityList classifiableActivities();
    ActivityList unmonitored();
    void classify(const std::shared_ptr<Activity>& activity, Category category);
    void selectClassification(const std::shared_ptr<Activity>& activity, Category category);
    void resumeMonitoring(const std::shared_ptr<Activity>& activity);
    void setSitesEnabled(const std::string& entryID, bool enabled);

    // Read-only views of the internal state, for the shell, tests and benchmarks.
    // The day records of the days read as objects so far: today's and any day credited since start-up.
    const DayRecords& dayRecords() const { return m_dayRecords; }
    const TimeAccumulator& accumulator() const { return m_accumulator; }
    const std::set<InactivityReason>& inactive() const { return m_inactive; }
    const std::set<std::string>& excludedSystemKeys() const { return m_excludedSystemKeys; }
    const std::optional<std::string>& trackingIdentity() const { return m_trackingIdentity; }
    const std::optional<std::string>& browserID() const { return m_browserID; }
    const std::optional<Focus>& lastExternalApp() const { return m_lastExternalApp; }
    double browserRetryAt() const { return m_browserRetryAt; }
    int browserFailures() const { return m_browserFailures; }
    std::int64_t generation() const { return m_generation; }
    bool querying() const { return m_querying; }
    std::int64_t ticks() const { return m_ticks; }
    bool started() const { return m_started; }
    bool hasTickTimer() const { return m_timer != nullptr; }
    bool hasVisibilityTimer() const { return m_visibilityTimer != nullptr; }
    std::shared_ptr<Activity> activity(const std::string& key) const;

private:
    // The figures of the whole history and the totals kept per day (TrackerHistory.cpp).
    struct History;

    explicit Tracker(TrackerServices services);
    void initialise();
    void applyFileManagerRule();

    using Handler = void (*)(Tracker&);
    void observe(NotificationCenter& center, std::string_view name, Handler handler);
    void updateTimers();
    std::shared_ptr<Timer> addTimer(double interval, TimerRepeat repeat, double tolerance,
                                    std::function<void(Tracker&)> block);
    void tick();
    void visibilityTimerFired();
    void setStorageError(std::optional<std::string> message);
    void bumpRevision();
    void clearListingCaches();
    History& history();
    void computeAllDayTotals(History& history);
    void computeDayTotals(History& history, const std::string& day);
    int countedField(const std::string& key);
    // Reads the day's records as objects, once; crediting and the day change need them.
    void loadDay(const std::string& day);
    // The record of the key on the day, read first if need be, or none.
    std::shared_ptr<DayActivity> dayRecord(const std::string& day, const std::string& key);
    // Registers a new day record with the context and the tracker.
    void addDayRecord(std::shared_ptr<DayActivity> record);
    void appendActivity(std::shared_ptr<Activity> activity);
    void replaceActivities(ActivityList activities);
    void writeDisabledBrowsers();

    std::optional<Focus> effectiveFrontmost();
    bool isIgnoredApplication(const Focus& focus) const;
    void goIdle();
    // keepTotals: the focus stays and nothing else changed since the last transition, so the
    // totals kept take the credit instead of being summed again on the next read.
    void transition(std::optional<Focus> focus, bool keepTotals = false);
    void browserReplied(std::int64_t generation, const std::string& browser, std::optional<std::string> host,
                        std::optional<std::string> message);
    void clearBrowserStatus();
    bool isBrowserApp(const std::string& key);
    void addToDay(const std::string& key, double seconds);
    void startNewDayIfNeeded();
    // The day the moment falls in: its start, the start of the next one and its key. Every tick
    // asks; the calendar is asked once a day.
    struct DaySpan {
        Date start;
        Date end;
        std::string key;
    };
    const DaySpan& daySpan(Date moment);
    bool isEligible(const Activity& activity);
    bool passesBriefItemFilter(const Activity& activity, Date now);

    // Published.
    Published<ActivityList> m_activities;
    Published<bool> m_showAllActivities { false };
    Published<bool> m_paused { false };
    Published<std::optional<std::string>> m_activeKey;
    Published<std::uint64_t> m_revision { 0 };
    Published<std::string> m_browserStatus;
    Published<std::optional<std::string>> m_storageError;
    Published<Date> m_resetDate;
    Published<std::set<std::string>> m_disabledBrowsers;

    // Injected.
    TrackerServices m_services;

    DayRecords m_dayRecords;
    // The records of each day read as objects; past days stay in the store until needed.
    std::unordered_map<std::string, std::vector<std::shared_ptr<DayActivity>>> m_loadedDays;
    std::shared_ptr<History> m_history;
    bool m_irregularDayIDs = false;
    TimeAccumulator m_accumulator;
    std::shared_ptr<Timer> m_timer;
    bool m_started = false;
    std::shared_ptr<Timer> m_visibilityTimer;
    double m_browserRetryAt = 0;
    int m_browserFailures = 0;
    std::vector<std::pair<NotificationCenter*, ObserverToken>> m_observers;
    std::set<InactivityReason> m_inactive;
    bool m_inspecting = false;
    std::optional<Focus> m_lastExternalApp;
    std::optional<std::string> m_trackingIdentity;
    std::optional<std::string> m_browserID;
    std::int64_t m_generation = 0;
    bool m_querying = false;
    std::set<std::string> m_excludedSystemKeys;
    std::optional<std::array<double, allCategories.size()>> m_totalsCache;
    struct RowsCache {
        std::uint64_t revision = 0;
        bool all = false;
        std::int64_t second = 0;
        ActivityList rows;
    };
    std::optional<RowsCache> m_rowsCache;
    std::int64_t m_ticks = 0;
    std::optional<DaySpan> m_daySpan;
    std::unordered_map<std::string, bool> m_browserApps;

    // Position of the first activity with each key, so lookups by key stay O(1).
    std::unordered_map<std::string, std::size_t> m_activityIndex;
};

} // namespace balcora
