#include "tracker/Tracker.h"

#include "model/TrackingPolicy.h"
#include "platform/Workspace.h"
#include "tracker/Texts.h"

#include <algorithm>

namespace balcora {

namespace {

constexpr std::string_view pausedKey = "paused";
constexpr std::string_view resetDateKey = "resetDate";
constexpr std::string_view disabledBrowsersKey = "disabledBrowsers";
// Set once the file-manager rule is saved; the key predates this desktop.
constexpr std::string_view finderIgnoredKey = "finderIgnoredV1";
constexpr std::string_view appPrefixText = "app:";
constexpr std::string_view historySeededKey = "historySeededV1";
// The other platform's file manager, found only in imported stores.
constexpr std::string_view finderKey = "app:com.apple.finder";

// Desktop-entry ids of the common file managers.
constexpr std::string_view commonFileManagers[] = {
    "org.gnome.Nautilus", "org.kde.dolphin", "thunar", "org.xfce.thunar", "nemo", "caja", "pcmanfm", "pcmanfm-qt",
};

// Legacy per-browser switches and the browsers they stood for.
constexpr std::pair<std::string_view, std::string_view> legacyBrowserKeys[] = {
    { "safari", "com.apple.Safari" },
    { "chrome", "com.google.Chrome" },
};

constexpr double tickInterval = 1.0;
constexpr double tickTolerance = 0.05;
constexpr double briefSeconds = 60;
constexpr double briefVisibleSeconds = 300;

std::string withDescription(std::string_view prefix, const StoreError& error)
{
    std::string text(prefix);
    text += error.localizedDescription();
    return text;
}

} // namespace

std::function<std::optional<Focus>()> frontmostSource(Workspace& workspace)
{
    return [&workspace]() -> std::optional<Focus> {
        const auto application = workspace.frontmostApplication();
        if (!application || application->bundleIdentifier.empty())
            return std::nullopt;
        Focus focus;
        focus.key = application->bundleIdentifier;
        focus.name = application->localizedName.value_or(application->bundleIdentifier);
        std::optional<std::string_view> path;
        if (application->bundlePath)
            path = *application->bundlePath;
        focus.isSystemComponent = TrackingPolicy::isSystemComponent(application->bundleIdentifier, path);
        focus.isSystemWindow = application->systemWindow;
        return focus;
    };
}

std::function<std::vector<InstalledApplication>()> fileManagerSource(Workspace& workspace)
{
    return [&workspace] {
        std::vector<InstalledApplication> found;
        auto add = [&](const std::string& id) {
            if (std::any_of(found.begin(), found.end(), [&](const auto& a) { return a.bundleIdentifier == id; }))
                return;
            if (const auto path = workspace.applicationPath(id)) {
                auto name = workspace.displayName(*path);
                if (name.empty())
                    name = id;
                found.push_back({ id, std::move(name) });
            }
        };
        if (const auto preferred = workspace.defaultApplication("inode/directory"))
            add(*preferred);
        for (const auto id : commonFileManagers)
            add(std::string(id));
        return found;
    };
}

std::shared_ptr<Tracker> Tracker::create(TrackerServices services)
{
    std::shared_ptr<Tracker> tracker(new Tracker(std::move(services)));
    tracker->initialise();
    return tracker;
}

Tracker::Tracker(TrackerServices services)
    : m_services(std::move(services))
{
}

Tracker::~Tracker()
{
    // Timers and observers hold the tracker weakly; dropping them here only frees them early.
    if (m_timer)
        m_timer->invalidate();
    if (m_visibilityTimer)
        m_visibilityTimer->invalidate();
}

void Tracker::initialise()
{
    const auto now = m_services.dateNow();
    m_resetDate.set(m_services.defaults.date(resetDateKey).value_or(now));

    if (const auto stored = m_services.defaults.stringArray(disabledBrowsersKey)) {
        m_disabledBrowsers.set(std::set<std::string>(stored->begin(), stored->end()));
    } else {
        std::set<std::string> derived;
        for (const auto& [legacyKey, entryID] : legacyBrowserKeys) {
            const auto value = m_services.defaults.object(legacyKey);
            if (value && !m_services.defaults.boolValue(legacyKey))
                derived.emplace(entryID);
        }
        m_disabledBrowsers.set(std::move(derived));
    }

    m_paused.set(m_services.defaults.boolValue(pausedKey));

    if (auto fetched = m_services.context.fetchActivities())
        replaceActivities(std::move(fetched).value());
    else
        setStorageError(withDescription(texts::readActivitiesFailed, fetched.error()));

    // Only today's records are read as objects; the history is read when it is shown.
    loadDay(DayActivity::day(now, m_services.calendar));

    for (const auto& activity : m_activities.get()) {
        if (activity->categoryValue() == rawValue(Category::neutral)) {
            activity->setCategoryValue(std::string(rawValue(Category::ignored)));
            activity->setPreviousCategoryValue(std::string(rawValue(Category::pending)));
        } else if (activity->previousCategoryValue() == rawValue(Category::neutral)) {
            activity->setPreviousCategoryValue(std::string(rawValue(Category::pending)));
        }
    }

    for (const auto& activity : m_activities.get()) {
        if (activity->seconds() > 0 && !activity->lastUsedAt())
            activity->setLastUsedAt(now);
    }

    if (m_services.context.hasChanges()) {
        if (const auto error = m_services.context.save())
            setStorageError(withDescription(texts::saveFailed, *error));
    }

    for (const auto& activity : m_activities.get()) {
        const auto& key = activity->key();
        if (!key.starts_with("app:"))
            continue;
        const auto entryID = key.substr(4);
        const auto path = m_services.applicationPath ? m_services.applicationPath(entryID) : std::nullopt;
        std::optional<std::string_view> pathView;
        if (path)
            pathView = *path;
        if (TrackingPolicy::isSystemComponent(entryID, pathView))
            m_excludedSystemKeys.insert(key);
    }

    if (!m_services.defaults.contains(resetDateKey))
        m_services.defaults.set(resetDateKey, m_resetDate.get());

    applyFileManagerRule();

    if (!m_services.defaults.boolValue(historySeededKey)) {
        if (m_services.calendar.isSameDay(m_resetDate.get(), now)) {
            const auto today = DayActivity::day(now, m_services.calendar);
            for (const auto& activity : m_activities.get()) {
                if (activity->seconds() <= 0)
                    continue;
                if (const auto record = dayRecord(today, activity->key()))
                    record->setSeconds(std::max(record->seconds(), activity->seconds()));
                else
                    addDayRecord(std::make_shared<DayActivity>(today, activity->key(), activity->seconds()));
            }
        }
        if (const auto error = m_services.context.save())
            setStorageError(withDescription(texts::saveHistoryFailed, *error));
        else
            m_services.defaults.set(historySeededKey, true);
    }
}

// The desktop's file managers start out unmonitored, once: a file manager the user set to another
// category keeps it. One that is missing from the store (a new store, or one installed since) is
// created again. The other platform's file manager is only ever found in an imported store: it
// keeps its rule but is never created, since no such application exists here.
void Tracker::applyFileManagerRule()
{
    const bool applied = m_services.defaults.boolValue(finderIgnoredKey);
    const auto ignored = std::string(rawValue(Category::ignored));
    const auto installed = m_services.fileManagers ? m_services.fileManagers() : std::vector<InstalledApplication>();

    bool needed = !applied;
    for (const auto& manager : installed)
        needed = needed || !activity(std::string(appPrefixText) + manager.bundleIdentifier);
    if (!needed)
        return;

    if (const auto finder = activity(std::string(finderKey)); finder && !applied)
        finder->setCategoryValue(ignored);
    for (const auto& manager : installed) {
        const auto key = std::string(appPrefixText) + manager.bundleIdentifier;
        if (const auto existing = activity(key)) {
            if (!applied)
                existing->setCategoryValue(ignored);
            continue;
        }
        auto created = std::make_shared<Activity>(key, manager.name, Category::ignored, 0);
        m_services.context.insert(created);
        appendActivity(std::move(created));
    }
    if (const auto error = m_services.context.save())
        setStorageError(withDescription(texts::saveFinderRuleFailed, *error));
    else
        m_services.defaults.set(finderIgnoredKey, true);
}

void Tracker::setShowAllActivities(bool show)
{
    m_showAllActivities.set(show);
    updateTimers();
}

void Tracker::setDisabledBrowsers(std::set<std::string> browsers)
{
    m_disabledBrowsers.set(std::move(browsers));
    writeDisabledBrowsers();
    refreshFocus();
}

void Tracker::writeDisabledBrowsers()
{
    // std::set iterates in ascending order.
    const auto& set = m_disabledBrowsers.get();
    m_services.defaults.setStringArray(disabledBrowsersKey, std::vector<std::string>(set.begin(), set.end()));
}

void Tracker::start()
{
    if (m_started)
        return;
    m_started = true;

    auto& workspace = m_services.workspaceCenter;
    observe(workspace, notifications::didActivateApplication, [](Tracker& t) { t.refreshFocus(); });
    // A read now, whatever the back-off after failed reads; a failure still lengthens it.
    observe(workspace, notifications::browserPageChanged, [](Tracker& t) {
        t.m_browserRetryAt = 0;
        t.queryBrowser();
    });
    observe(m_services.defaultCenter, notifications::calendarDayChanged, [](Tracker& t) { t.refreshFocus(); });
    observe(workspace, notifications::willSleep, [](Tracker& t) {
        t.m_inactive.insert(InactivityReason::sleep);
        t.refreshFocus();
    });
    observe(workspace, notifications::didWake, [](Tracker& t) {
        t.m_inactive.erase(InactivityReason::sleep);
        t.refreshFocus();
    });
    observe(workspace, notifications::screensDidSleep, [](Tracker& t) {
        t.m_inactive.insert(InactivityReason::display);
        t.refreshFocus();
    });
    observe(workspace, notifications::screensDidWake, [](Tracker& t) {
        t.m_inactive.erase(InactivityReason::display);
        t.refreshFocus();
    });
    observe(workspace, notifications::sessionDidResignActive, [](Tracker& t) {
        t.m_inactive.insert(InactivityReason::session);
        t.refreshFocus();
    });
    observe(workspace, notifications::sessionDidBecomeActive, [](Tracker& t) {
        t.m_inactive.erase(InactivityReason::session);
        t.refreshFocus();
    });
    observe(m_services.distributedCenter, notifications::screenIsLocked, [](Tracker& t) {
        t.m_inactive.insert(InactivityReason::lock);
        t.refreshFocus();
    });
    observe(m_services.distributedCenter, notifications::screenIsUnlocked, [](Tracker& t) {
        t.m_inactive.erase(InactivityReason::lock);
        t.refreshFocus();
    });

    refreshFocus();
}

void Tracker::observe(NotificationCenter& center, std::string_view name, Handler handler)
{
    const auto token = center.addObserver(name, [weak = weak_from_this(), handler] {
        if (auto tracker = weak.lock())
            handler(*tracker);
    });
    m_observers.emplace_back(&center, token);
}

void Tracker::stop()
{
    m_started = false;
    if (m_visibilityTimer) {
        m_visibilityTimer->invalidate();
        m_visibilityTimer.reset();
    }
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
    ++m_generation;
    m_trackingIdentity.reset();
    m_browserID.reset();
    transition(std::nullopt);
    save();
    for (const auto& [center, token] : m_observers)
        center->removeObserver(token);
    m_observers.clear();
}

void Tracker::togglePause()
{
    m_paused.set(!m_paused.get());
    m_services.defaults.set(pausedKey, m_paused.get());
    refreshFocus();
}

std::shared_ptr<Timer> Tracker::addTimer(double interval, TimerRepeat repeat, double tolerance,
                                         std::function<void(Tracker&)> block)
{
    return m_services.scheduler.scheduleTimer(interval, repeat, tolerance,
                                              [weak = weak_from_this(), block = std::move(block)] {
                                                  if (auto tracker = weak.lock())
                                                      block(*tracker);
                                              });
}

void Tracker::updateTimers()
{
    if (!m_started)
        return;

    const bool needed = !m_paused.get() && m_inactive.empty() && (m_accumulator.focus || m_browserID);
    if (needed && !m_timer) {
        m_timer = addTimer(tickInterval, TimerRepeat::repeating, tickTolerance, [](Tracker& t) { t.tick(); });
    } else if (!needed && m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }

    if (m_visibilityTimer) {
        m_visibilityTimer->invalidate();
        m_visibilityTimer.reset();
    }
    if (m_timer || !m_inspecting || m_showAllActivities.get())
        return;

    const auto now = m_services.dateNow();
    std::optional<Date> earliest;
    for (const auto& activity : m_activities.get()) {
        if (!isEligible(*activity) || activity->categoryValue() == rawValue(Category::ignored))
            continue;
        const double seconds = activity->seconds();
        if (!(seconds > 0 && seconds < briefSeconds) || !activity->lastUsedAt())
            continue;
        const auto expiry = *activity->lastUsedAt() + briefVisibleSeconds;
        if (expiry > now && (!earliest || expiry < *earliest))
            earliest = expiry;
    }
    if (!earliest)
        return;
    m_visibilityTimer = addTimer(*earliest - now, TimerRepeat::once, 0, [](Tracker& t) { t.visibilityTimerFired(); });
}

void Tracker::visibilityTimerFired()
{
    bumpRevision();
    updateTimers();
}

void Tracker::tick()
{
    refreshFocus();
    queryBrowser();
    ++m_ticks;
    if (m_ticks % 5 == 0)
        save();
}

void Tracker::save()
{
    if (m_accumulator.focus) {
        if (const auto focused = activity(m_accumulator.focus->key))
            focused->setLastUsedAt(m_services.dateNow());
    }
    if (!m_services.context.hasChanges())
        return;
    if (const auto error = m_services.context.save())
        setStorageError(withDescription(texts::saveFailed, *error));
    else
        setStorageError(std::nullopt);
}

void Tracker::setStorageError(std::optional<std::string> message) { m_storageError.set(std::move(message)); }

void Tracker::bumpRevision() { m_revision.touch(m_revision.get() + 1); }

void Tracker::clearListingCaches()
{
    m_totalsCache.reset();
    m_rowsCache.reset();
}

std::shared_ptr<Activity> Tracker::activity(const std::string& key) const
{
    const auto it = m_activityIndex.find(key);
    return it == m_activityIndex.end() ? nullptr : m_activities.get()[it->second];
}

void Tracker::appendActivity(std::shared_ptr<Activity> activity)
{
    const auto index = m_activities.get().size();
    m_activityIndex.try_emplace(activity->key(), index);
    m_activities.mutate([&](ActivityList& list) { list.push_back(std::move(activity)); });
    clearListingCaches();
}

void Tracker::replaceActivities(ActivityList activities)
{
    m_activityIndex.clear();
    for (std::size_t i = 0; i < activities.size(); ++i)
        m_activityIndex.try_emplace(activities[i]->key(), i);
    m_activities.touch(std::move(activities));
    clearListingCaches();
}

} // namespace balcora
