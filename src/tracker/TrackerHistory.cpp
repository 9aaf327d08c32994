#include "tracker/Tracker.h"

#include "tracker/Texts.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace balcora {

void Tracker::reset()
{
    m_trackingIdentity.reset();
    transition(std::nullopt);
    for (const auto& activity : m_activities.get()) {
        activity->setSeconds(0);
        activity->setLastUsedAt(std::nullopt);
    }
    clearListingCaches();
    const auto now = m_services.dateNow();
    m_resetDate.set(now);
    m_services.defaults.set("resetDate", now);
    refreshFocus();
    save();
}

namespace {

// Lets maps keyed by strings be searched with views, without a copy per lookup.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};
using NumberOf = std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>>;

std::uint32_t intern(std::string_view name, std::vector<std::string>& names, NumberOf& numbers)
{
    if (const auto it = numbers.find(name); it != numbers.end())
        return it->second;
    const auto number = static_cast<std::uint32_t>(names.size());
    names.emplace_back(name);
    numbers.emplace(names.back(), number);
    return number;
}

constexpr double DayTotals::*countedFields[] = { &DayTotals::production, &DayTotals::consumption,
                                                 &DayTotals::pending };
constexpr int notCounted = -1;

} // namespace

// Past days do not change by themselves: their totals are kept and redone only for the days whose
// records changed, or all at once when what decides where a key's seconds go may have changed.
struct Tracker::History {
    // The figures of the records of days not read as objects, by day and key number.
    struct Entry {
        std::uint32_t day;
        std::uint32_t key;
        double seconds;
    };
    std::vector<Entry> entries;
    std::vector<std::string> days;
    NumberOf dayNumbers;
    std::vector<std::string> keys;
    NumberOf keyNumbers;
    // Days whose records were read as objects after the figures: those count from the objects.
    std::vector<bool> dayRead;

    // What the kept totals were computed with.
    bool valid = false;
    bool classificationChanged = false;
    std::size_t activityCount = 0;
    std::size_t excludedCount = 0;
    std::unordered_map<const ModelObject*, std::pair<Category, std::size_t>> categories;
    std::unordered_set<std::string, StringHash, std::equal_to<>> changedDays;
    Subscription changes;

    DayTotalsByDay totals;
    std::optional<std::uint64_t> totalsRevision;
    std::optional<std::pair<std::uint64_t, int>> dayCount;

    // The cells of the grid without their totals, which only change with today and the count.
    struct Weeks {
        Date today;
        int count = 0;
        std::vector<std::vector<HistoryDay>> weeks;
    };
    std::optional<Weeks> weeks;

    void dayWasRead(const std::string& day)
    {
        if (const auto it = dayNumbers.find(day); it != dayNumbers.end())
            dayRead[it->second] = true;
        changedDays.insert(day);
    }

    static std::pair<Category, std::size_t> classOf(const Activity& activity)
    {
        return { activity.category(), std::hash<std::string> {}(activity.key()) };
    }

    void objectDidChange(const ModelObject* object)
    {
        if (!valid)
            return;
        if (const auto* record = dynamic_cast<const DayActivity*>(object)) {
            changedDays.insert(record->day());
        } else if (const auto* activity = dynamic_cast<const Activity*>(object)) {
            // Activities added since the totals are looked at by the next dayTotals().
            const auto it = categories.find(object);
            if (it != categories.end() && it->second != classOf(*activity))
                classificationChanged = true;
        }
    }
};

Tracker::History& Tracker::history()
{
    if (m_history)
        return *m_history;
    auto history = std::make_shared<History>();
    auto& h = *history;
    std::string lastDay;
    std::uint32_t lastDayNumber = 0;
    const auto error = m_services.context.visitDaySeconds([&](const ModelContext::DaySeconds& record) {
        // Records of one day mostly come together.
        if (h.days.empty() || record.day != lastDay) {
            lastDayNumber = intern(record.day, h.days, h.dayNumbers);
            if (h.dayRead.size() < h.days.size())
                h.dayRead.push_back(m_loadedDays.contains(h.days.back()));
            lastDay = record.day;
        }
        if (h.dayRead[lastDayNumber])
            return;
        h.entries.push_back({ lastDayNumber, intern(record.key, h.keys, h.keyNumbers), record.seconds });
    });
    if (error) {
        setStorageError(std::string(texts::readHistoryFailed) + error->localizedDescription());
        h.entries.clear();
    }
    h.entries.shrink_to_fit();
    h.changes = m_services.context.objectDidChange().subscribe(
        [&h](const ModelObject* const& object) { h.objectDidChange(object); });
    m_history = std::move(history);
    return *m_history;
}

int Tracker::countedField(const std::string& key)
{
    const auto found = activity(key);
    if (!found || !isEligible(*found))
        return notCounted;
    switch (found->category()) {
    case Category::production:
        return 0;
    case Category::consumption:
        return 1;
    case Category::pending:
        return 2;
    case Category::ignored:
    case Category::neutral:
        break;
    }
    return notCounted;
}

void Tracker::computeDayTotals(History& h, const std::string& day)
{
    const auto loaded = m_loadedDays.find(day);
    DayTotals sums;
    bool counted = false;
    if (loaded != m_loadedDays.end()) {
        for (const auto& record : loaded->second) {
            const int field = countedField(record->key());
            if (field == notCounted)
                continue;
            counted = true;
            sums.*countedFields[field] += record->seconds();
        }
    }
    if (counted)
        h.totals.insert_or_assign(day, sums);
    else
        h.totals.erase(day);
}

void Tracker::computeAllDayTotals(History& h)
{
    std::vector<int> fieldOfKey(h.keys.size());
    for (std::size_t k = 0; k < h.keys.size(); ++k)
        fieldOfKey[k] = countedField(h.keys[k]);

    std::vector<DayTotals> perDay(h.days.size());
    std::vector<bool> counted(h.days.size(), false);
    for (const auto& entry : h.entries) {
        const int field = fieldOfKey[entry.key];
        if (field == notCounted || h.dayRead[entry.day])
            continue;
        counted[entry.day] = true;
        perDay[entry.day].*countedFields[field] += entry.seconds;
    }

    h.totals.clear();
    h.totals.reserve(h.days.size() + m_loadedDays.size());
    for (std::size_t d = 0; d < perDay.size(); ++d) {
        if (counted[d])
            h.totals.emplace(h.days[d], perDay[d]);
    }
    for (const auto& [day, records] : m_loadedDays)
        computeDayTotals(h, day);

    h.categories.clear();
    for (const auto& activity : m_activities.get())
        h.categories.emplace(activity.get(), History::classOf(*activity));
    h.activityCount = m_activities.get().size();
    h.excludedCount = m_excludedSystemKeys.size();
    h.classificationChanged = false;
    h.changedDays.clear();
    h.valid = true;
}

const Tracker::DayTotalsByDay& Tracker::dayTotals()
{
    auto& h = history();
    if (h.totalsRevision == m_revision.get())
        return h.totals;

    // Activities are only ever added and excluded keys only ever join, so counts tell a change.
    // A new activity of a key without past figures only touches the days read as objects.
    const auto& activities = m_activities.get();
    bool newKeyWithPast = false;
    if (h.valid && !h.classificationChanged && h.activityCount < activities.size()) {
        for (auto i = h.activityCount; i < activities.size(); ++i) {
            const auto& added = *activities[i];
            newKeyWithPast = newKeyWithPast || h.keyNumbers.contains(added.key()) || m_irregularDayIDs;
            h.categories.emplace(&added, History::classOf(added));
            for (const auto& [day, records] : m_loadedDays) {
                if (m_dayRecords.contains(DayActivity::makeID(day, added.key())))
                    h.changedDays.insert(day);
            }
        }
        h.activityCount = activities.size();
    }
    if (!h.valid || h.classificationChanged || newKeyWithPast || h.activityCount != activities.size()
        || h.excludedCount != m_excludedSystemKeys.size()) {
        computeAllDayTotals(h);
    } else {
        for (const auto& day : h.changedDays)
            computeDayTotals(h, day);
        h.changedDays.clear();
    }
    h.totalsRevision = m_revision.get();
    return h.totals;
}

std::vector<std::vector<HistoryDay>> Tracker::historyWeeks(int count)
{
    const auto today = m_services.calendar.startOfDay(m_services.dateNow());
    if (count < 1)
        return {};
    auto& h = history();
    if (!h.weeks || h.weeks->today != today || h.weeks->count != count) {
        h.weeks.reset();
        const int weekday = m_services.calendar.components(today).weekday.value_or(m_services.calendar.firstWeekday());
        const int offset = ((weekday - m_services.calendar.firstWeekday()) % 7 + 7) % 7;
        const auto start = m_services.calendar.addingDays(-(offset + 7 * (count - 1)), today);
        if (!start)
            return {};
        History::Weeks cells { today, count, {} };
        cells.weeks.reserve(static_cast<std::size_t>(count));
        for (int w = 0; w < count; ++w) {
            std::vector<HistoryDay> week;
            week.reserve(7);
            for (int d = 0; d < 7; ++d) {
                const auto moved = m_services.calendar.addingDays(w * 7 + d, *start);
                if (!moved)
                    continue;
                // Where a daylight-saving change skips midnight, adding days keeps the later wall-clock
                // time on every following day, which would put today after its own start and drop it.
                const auto date = m_services.calendar.startOfDay(*moved);
                if (date > today)
                    continue;
                week.push_back(HistoryDay { DayActivity::day(date, m_services.calendar), date, DayTotals {} });
            }
            cells.weeks.push_back(std::move(week));
        }
        h.weeks = std::move(cells);
    }

    const auto& totals = dayTotals();
    auto weeks = h.weeks->weeks;
    for (auto& week : weeks) {
        for (auto& day : week) {
            if (const auto it = totals.find(day.id); it != totals.end())
                day.totals = it->second;
        }
    }
    return weeks;
}

int Tracker::historyDayCount()
{
    const auto& totals = dayTotals();
    auto& h = *m_history;
    if (!h.dayCount || h.dayCount->first != m_revision.get()) {
        int count = 0;
        for (const auto& [day, sums] : totals)
            count += sums.production + sums.consumption + sums.pending > 0 ? 1 : 0;
        h.dayCount.emplace(m_revision.get(), count);
    }
    return h.dayCount->second;
}

void Tracker::clearHistory()
{
    transition(m_accumulator.focus);
    // Every record goes, also those of days never read as objects.
    if (auto all = m_services.context.fetchDayActivities()) {
        for (const auto& record : all.value())
            m_services.context.remove(record);
    } else {
        setStorageError(std::string(texts::readHistoryFailed) + all.error().localizedDescription());
        for (const auto& [id, record] : m_dayRecords)
            m_services.context.remove(record);
    }
    m_dayRecords.clear();
    // The days read so far are known to be empty now.
    for (auto& [day, records] : m_loadedDays)
        records.clear();
    m_history.reset();
    bumpRevision();
    save();
}

void Tracker::loadDay(const std::string& day)
{
    const auto [loaded, inserted] = m_loadedDays.try_emplace(day);
    if (!inserted)
        return;
    if (auto fetched = m_services.context.fetchDayActivities(day)) {
        for (auto& record : fetched.value()) {
            // Old files may hold ids that are not day and key; such records are not found by key.
            m_irregularDayIDs = m_irregularDayIDs || record->id() != DayActivity::makeID(day, record->key());
            if (m_dayRecords.try_emplace(record->id(), record).second)
                loaded->second.push_back(std::move(record));
        }
    } else {
        setStorageError(std::string(texts::readHistoryFailed) + fetched.error().localizedDescription());
    }
    if (m_history)
        m_history->dayWasRead(day);
}

std::shared_ptr<DayActivity> Tracker::dayRecord(const std::string& day, const std::string& key)
{
    loadDay(day);
    const auto it = m_dayRecords.find(DayActivity::makeID(day, key));
    return it == m_dayRecords.end() ? nullptr : it->second;
}

void Tracker::addDayRecord(std::shared_ptr<DayActivity> record)
{
    loadDay(record->day());
    m_services.context.insert(record);
    if (m_history)
        m_history->changedDays.insert(record->day());
    m_loadedDays[record->day()].push_back(record);
    m_dayRecords.emplace(record->id(), std::move(record));
}

Tracker::PastList Tracker::dayActivities(const std::string& day)
{
    return dayActivities(std::vector<std::string> { day });
}

Tracker::PastList Tracker::dayActivities(const std::vector<std::string>& days)
{
    PastList list;
    std::unordered_map<const Activity*, std::size_t> position;
    for (const auto& day : days) {
        // Read through the index on the day, once; the records then stay with the tracker.
        loadDay(day);
        const auto loaded = m_loadedDays.find(day);
        if (loaded == m_loadedDays.end())
            continue;
        for (const auto& record : loaded->second) {
            if (!(record->seconds() > 0))
                continue;
            auto found = activity(record->key());
            if (!found || !isEligible(*found) || found->categoryValue() == rawValue(Category::ignored))
                continue;
            const auto [it, added] = position.try_emplace(found.get(), list.size());
            if (added)
                list.push_back(PastActivity { std::move(found), record->seconds() });
            else
                list[it->second].seconds += record->seconds();
        }
    }
    std::sort(list.begin(), list.end(), [](const PastActivity& a, const PastActivity& b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        return a.activity->key() < b.activity->key();
    });
    return list;
}

} // namespace balcora
