#include "tracker/Tracker.h"

#include <algorithm>

namespace balcora {

void Tracker::reset()
{
    m_trackingIdentity.reset();
    transition(std::nullopt);
    for (const auto& activity : m_activities.get()) {
        activity->setSeconds(0);
        activity->setLastUsedAt(std::nullopt);
    }
    const auto now = m_services.dateNow();
    m_resetDate.set(now);
    m_defaults.set("resetDate", now);
    refreshFocus();
    save();
}

// The history as flat entries, so that a new revision costs one forward pass over the records
// instead of a walk of the map and a string lookup per record.
struct Tracker::HistoryIndex {
    struct Entry {
        std::shared_ptr<DayActivity> record;
        std::uint32_t day;
        std::uint32_t key;
    };
    std::vector<Entry> entries;
    std::vector<std::string> days;
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::uint32_t> dayNumbers;
    std::unordered_map<std::string, std::uint32_t> keyNumbers;

    void add(const std::shared_ptr<DayActivity>& record)
    {
        entries.push_back({ record, intern(record->day(), days, dayNumbers), intern(record->key(), keys, keyNumbers) });
    }

private:
    static std::uint32_t intern(const std::string& name, std::vector<std::string>& names,
                                std::unordered_map<std::string, std::uint32_t>& numbers)
    {
        const auto [it, inserted] = numbers.try_emplace(name, static_cast<std::uint32_t>(names.size()));
        if (inserted)
            names.push_back(name);
        return it->second;
    }
};

void Tracker::indexDayRecord(const std::shared_ptr<DayActivity>& record)
{
    if (m_historyIndex)
        m_historyIndex->add(record);
}

const Tracker::HistoryIndex& Tracker::historyIndex()
{
    // Records only leave the map through clearHistory(), which drops the index, and new ones are
    // indexed as they are created; a count that differs means a record came in some other way.
    if (m_historyIndex && m_historyIndex->entries.size() == m_dayRecords.size())
        return *m_historyIndex;

    auto index = std::make_shared<HistoryIndex>();
    index->entries.reserve(m_dayRecords.size());
    for (const auto& [id, record] : m_dayRecords)
        index->add(record);
    // Records were allocated as they were read, so address order makes the pass walk memory forward.
    std::sort(index->entries.begin(), index->entries.end(),
              [](const auto& a, const auto& b) { return a.record.get() < b.record.get(); });
    m_historyIndex = std::move(index);
    return *m_historyIndex;
}

const Tracker::DayTotalsByDay& Tracker::dayTotals()
{
    if (m_historyCache && m_historyCache->first == m_revision.get())
        return m_historyCache->second;

    const auto& index = historyIndex();

    // Where each key's seconds go, from its first activity's category; none when not counted.
    constexpr double DayTotals::*fields[] = { &DayTotals::production, &DayTotals::consumption, &DayTotals::pending };
    constexpr int notCounted = -1;
    std::vector<int> fieldOfKey(index.keys.size(), notCounted);
    for (std::size_t k = 0; k < index.keys.size(); ++k) {
        const auto found = activity(index.keys[k]);
        if (!found || !isEligible(*found))
            continue;
        switch (found->category()) {
        case Category::production:
            fieldOfKey[k] = 0;
            break;
        case Category::consumption:
            fieldOfKey[k] = 1;
            break;
        case Category::pending:
            fieldOfKey[k] = 2;
            break;
        case Category::ignored:
        case Category::neutral:
            break;
        }
    }

    std::vector<DayTotals> perDay(index.days.size());
    std::vector<bool> counted(index.days.size(), false);
    for (const auto& entry : index.entries) {
        const int field = fieldOfKey[entry.key];
        if (field == notCounted)
            continue;
        counted[entry.day] = true;
        perDay[entry.day].*fields[field] += entry.record->seconds();
    }

    DayTotalsByDay days;
    days.reserve(index.days.size());
    for (std::size_t d = 0; d < perDay.size(); ++d) {
        if (counted[d])
            days.emplace(index.days[d], perDay[d]);
    }
    m_historyCache.emplace(m_revision.get(), std::move(days));
    return m_historyCache->second;
}

std::vector<std::vector<HistoryDay>> Tracker::historyWeeks(int count)
{
    const auto today = m_calendar.startOfDay(m_services.dateNow());
    const int weekday = m_calendar.components(today).weekday.value_or(m_calendar.firstWeekday());
    const int offset = ((weekday - m_calendar.firstWeekday()) % 7 + 7) % 7;
    if (count < 1)
        return {};
    const auto start = m_calendar.addingDays(-(offset + 7 * (count - 1)), today);
    if (!start)
        return {};
    const auto& totals = dayTotals();

    std::vector<std::vector<HistoryDay>> weeks;
    weeks.reserve(static_cast<std::size_t>(count));
    for (int w = 0; w < count; ++w) {
        std::vector<HistoryDay> week;
        week.reserve(7);
        for (int d = 0; d < 7; ++d) {
            const auto moved = m_calendar.addingDays(w * 7 + d, *start);
            if (!moved)
                continue;
            // Where a daylight-saving change skips midnight, adding days keeps the later wall-clock
            // time on every following day, which would put today after its own start and drop it.
            const auto date = m_calendar.startOfDay(*moved);
            if (date > today)
                continue;
            auto id = DayActivity::day(date, m_calendar);
            const auto it = totals.find(id);
            week.push_back(HistoryDay { std::move(id), date, it == totals.end() ? DayTotals {} : it->second });
        }
        weeks.push_back(std::move(week));
    }
    return weeks;
}

int Tracker::historyDayCount()
{
    int count = 0;
    for (const auto& [day, totals] : dayTotals())
        count += totals.production + totals.consumption + totals.pending > 0 ? 1 : 0;
    return count;
}

void Tracker::clearHistory()
{
    transition(m_accumulator.focus);
    for (const auto& [id, record] : m_dayRecords)
        m_context.remove(record);
    m_dayRecords.clear();
    m_historyIndex.reset();
    bumpRevision();
    save();
}

} // namespace balcora
