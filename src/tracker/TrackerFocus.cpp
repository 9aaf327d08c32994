#include "tracker/Tracker.h"

#include "model/TrackingPolicy.h"
#include "tracker/Texts.h"

#include <algorithm>
#include <cmath>

namespace balcora {

namespace {

constexpr std::string_view appPrefix = "app:";
constexpr std::string_view browserPrefix = "browser:";
constexpr std::string_view sitePrefix = "site:";
constexpr double maximumBackOff = 30;

std::string prefixed(std::string_view prefix, const std::string& rest)
{
    std::string key(prefix);
    key += rest;
    return key;
}

} // namespace

std::optional<Focus> Tracker::effectiveFrontmost()
{
    auto focus = m_services.frontmost ? m_services.frontmost() : std::nullopt;
    if (!focus)
        return std::nullopt;
    if (m_services.ownBundleIdentifier && *m_services.ownBundleIdentifier == focus->key)
        return m_inspecting ? m_lastExternalApp : std::nullopt;
    // A system window makes only its own seconds untracked, never its application.
    if (focus->isSystemWindow)
        return std::nullopt;
    if (focus->isSystemComponent || TrackingPolicy::isSystemComponent(focus->key)) {
        m_excludedSystemKeys.insert(prefixed(appPrefix, focus->key));
        return std::nullopt;
    }
    focus->isSystemComponent = false;
    return focus;
}

bool Tracker::isIgnoredApplication(const Focus& focus) const
{
    if (m_services.dialect(focus.key) && !m_disabledBrowsers.get().contains(focus.key))
        return false;
    const auto found = activity(prefixed(appPrefix, focus.key));
    return found && found->categoryValue() == rawValue(Category::ignored);
}

void Tracker::refreshFocus()
{
    startNewDayIfNeeded();

    const auto front = effectiveFrontmost();
    bool ignored = false;
    if (front) {
        m_lastExternalApp = front;
        ignored = isIgnoredApplication(*front);
    }
    if (m_paused.get() || !m_inactive.empty() || !front || ignored) {
        goIdle();
        return;
    }

    const auto dialect = m_services.dialect(front->key);
    if (dialect && m_disabledBrowsers.get().contains(front->key)) {
        ++m_generation;
        m_trackingIdentity.reset();
        m_browserID.reset();
        m_browserStatus.set(std::string(texts::enableSitesInSettings));
        transition(std::nullopt);
        save();
        updateTimers();
        return;
    }

    auto identity = prefixed(dialect ? browserPrefix : appPrefix, front->key);
    if (m_trackingIdentity == identity) {
        // The tick of what is already counted: only the credit moves the totals.
        transition(m_accumulator.focus, true);
        updateTimers();
        return;
    }

    m_browserRetryAt = 0;
    m_browserFailures = 0;
    ++m_generation;
    m_trackingIdentity = std::move(identity);
    m_browserID.reset();
    clearBrowserStatus();
    if (dialect) {
        m_browserID = front->key;
        transition(std::nullopt);
        queryBrowser();
    } else {
        transition(Focus { prefixed(appPrefix, front->key), front->name, false });
    }
    save();
    updateTimers();
}

void Tracker::goIdle()
{
    const bool hadFocus = m_accumulator.focus.has_value();
    ++m_generation;
    m_trackingIdentity.reset();
    m_browserID.reset();
    clearBrowserStatus();
    transition(std::nullopt);
    if (hadFocus)
        save();
    updateTimers();
}

void Tracker::transition(std::optional<Focus> focus, bool keepTotals)
{
    auto target = std::move(focus);
    if (target) {
        if (const auto existing = activity(target->key);
            existing && existing->categoryValue() == rawValue(Category::ignored))
            target.reset();
    }

    if (keepTotals)
        m_rowsCache.reset();
    else
        clearListingCaches();
    const auto moment = m_services.dateNow();

    const auto& previous = m_accumulator.focus;
    const bool changed = (previous ? std::optional<std::string>(previous->key) : std::nullopt)
        != (target ? std::optional<std::string>(target->key) : std::nullopt);

    if (changed && previous) {
        if (const auto left = activity(previous->key))
            left->setLastUsedAt(moment);
    }

    if (target && !activity(target->key)) {
        auto created = std::make_shared<Activity>(target->key, target->name, Classification::suggested(target->key), 0);
        m_services.context.insert(created);
        appendActivity(std::move(created));
    }

    if (const auto credit = m_accumulator.advance(target, m_services.now())) {
        if (const auto credited = activity(credit->first)) {
            credited->setSeconds(credited->seconds() + credit->second);
            addToDay(credit->first, credit->second);
            if (keepTotals && m_totalsCache && isEligible(*credited))
                (*m_totalsCache)[static_cast<std::size_t>(credited->category())] += credit->second;
        }
    }

    if (changed && target) {
        if (const auto entered = activity(target->key))
            entered->setLastUsedAt(moment);
    }

    m_activeKey.set(target ? std::optional<std::string>(target->key) : std::nullopt);

    if (keepTotals)
        m_rowsCache.reset();
    else
        clearListingCaches();
    bumpRevision();
}

void Tracker::queryBrowser()
{
    if (!m_browserID || m_querying)
        return;
    if (m_paused.get() || !m_inactive.empty())
        return;
    if (m_browserRetryAt > m_services.now())
        return;

    m_querying = true;
    const auto generation = m_generation;
    const auto browser = *m_browserID;
    m_services.reader.read(browser, [weak = weak_from_this(), generation, browser](std::optional<std::string> host,
                                                                                   std::optional<std::string> message) {
        if (auto tracker = weak.lock())
            tracker->browserReplied(generation, browser, std::move(host), std::move(message));
    });
}

void Tracker::browserReplied(std::int64_t generation, const std::string& browser, std::optional<std::string> host,
                             std::optional<std::string> message)
{
    m_querying = false;
    if (m_generation != generation || m_paused.get() || !m_inactive.empty() || m_browserID != browser)
        return;
    if (const auto front = effectiveFrontmost(); !front || front->key != browser)
        return;

    if (host) {
        m_browserFailures = 0;
        m_browserRetryAt = 0;
    } else {
        ++m_browserFailures;
        const double wait = std::min(std::exp2(std::min(m_browserFailures, 5)), maximumBackOff);
        m_browserRetryAt = m_services.now() + wait;
    }

    m_browserStatus.set(std::move(message).value_or(std::string()));

    std::optional<Focus> site;
    if (host) {
        auto key = prefixed(sitePrefix, *host);
        const auto existing = activity(key);
        if (!(existing && existing->categoryValue() == rawValue(Category::ignored)))
            site = Focus { std::move(key), *host, false };
    }

    const auto& current = m_accumulator.focus;
    if ((current ? std::optional<std::string>(current->key) : std::nullopt)
        == (site ? std::optional<std::string>(site->key) : std::nullopt))
        return;
    transition(std::move(site));
    save();
}

void Tracker::clearBrowserStatus()
{
    if (!m_browserStatus.get().empty())
        m_browserStatus.set(std::string());
}

bool Tracker::isBrowserApp(const std::string& key)
{
    if (const auto it = m_browserApps.find(key); it != m_browserApps.end())
        return it->second;
    bool answer = false;
    if (key.starts_with(appPrefix)) {
        answer = key == "app:com.apple.Safari" || key == "app:com.google.Chrome"
            || m_services.dialect(key.substr(appPrefix.size())).has_value();
    }
    m_browserApps.emplace(key, answer);
    return answer;
}

const Tracker::DaySpan& Tracker::daySpan(Date moment)
{
    if (m_daySpan && !(moment < m_daySpan->start) && moment < m_daySpan->end)
        return *m_daySpan;
    const auto start = m_services.calendar.startOfDay(moment);
    // Taken from the middle of the day, as days need not all be 24 hours long. A calendar that
    // gives no later day leaves the span empty, so that the next moment asks it again.
    auto end = start;
    if (const auto later = m_services.calendar.addingDays(1, start + 12 * 3600.0)) {
        if (const auto next = m_services.calendar.startOfDay(*later); start < next && moment < next)
            end = next;
    }
    m_daySpan = DaySpan { start, end, DayActivity::day(start, m_services.calendar) };
    return *m_daySpan;
}

void Tracker::addToDay(const std::string& key, double seconds)
{
    if (!(seconds > 0))
        return;
    auto cursor = m_services.dateNow();
    // The seconds of a tick lie within today: no need to ask the calendar.
    if (const auto& today = daySpan(cursor); today.start < cursor && seconds <= cursor - today.start) {
        if (const auto record = dayRecord(today.key, key))
            record->setSeconds(record->seconds() + seconds);
        else
            addDayRecord(std::make_shared<DayActivity>(today.key, key, seconds));
        return;
    }
    double remaining = seconds;
    while (remaining > 0) {
        auto start = m_services.calendar.startOfDay(cursor);
        if (start == cursor)
            start = m_services.calendar.addingDays(-1, cursor).value_or(cursor - 86'400.0);
        const double span = cursor - start;
        // A calendar that cannot step back would loop for ever on a zero span.
        if (!(span > 0))
            break;
        const double chunk = std::min(remaining, span);
        const auto day = DayActivity::day(start, m_services.calendar);
        if (const auto record = dayRecord(day, key))
            record->setSeconds(record->seconds() + chunk);
        else
            addDayRecord(std::make_shared<DayActivity>(day, key, chunk));
        remaining -= chunk;
        cursor = start;
    }
}

void Tracker::startNewDayIfNeeded()
{
    const auto today = daySpan(m_services.dateNow()).start;
    if (!(m_resetDate.get() < today))
        return;

    transition(m_accumulator.focus);

    const auto todayKey = DayActivity::day(today, m_services.calendar);
    loadDay(todayKey);
    for (const auto& activity : m_activities.get()) {
        const auto it = m_dayRecords.find(DayActivity::makeID(todayKey, activity->key()));
        activity->setSeconds(it == m_dayRecords.end() ? 0 : it->second->seconds());
    }

    m_resetDate.set(today);
    m_services.defaults.set("resetDate", today);

    clearListingCaches();
    bumpRevision();
    save();
}

bool Tracker::isEligible(const Activity& activity)
{
    const auto& key = activity.key();
    if (key.starts_with("unknown:"))
        return false;
    if (m_excludedSystemKeys.contains(key))
        return false;
    if (key.starts_with(appPrefix) && TrackingPolicy::isSystemComponent(std::string_view(key).substr(appPrefix.size())))
        return false;
    return !isBrowserApp(key);
}

} // namespace balcora
