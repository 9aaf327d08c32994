#include "tracker/Tracker.h"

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

const Tracker::DayTotalsByDay& Tracker::dayTotals()
{
    if (m_historyCache && m_historyCache->first == m_revision.get())
        return m_historyCache->second;

    // Every record needs its activity's category and eligibility; decide both once per key.
    struct Verdict {
        bool counted = false;
        Category category = Category::pending;
    };
    std::unordered_map<std::string_view, Verdict> verdicts;
    verdicts.reserve(m_activities.get().size());
    for (const auto& activity : m_activities.get()) {
        if (verdicts.contains(activity->key()))
            continue;
        verdicts.emplace(activity->key(), Verdict { isEligible(*activity), activity->category() });
    }

    DayTotalsByDay days;
    for (const auto& [id, record] : m_dayRecords) {
        const auto it = verdicts.find(record->key());
        if (it == verdicts.end() || !it->second.counted)
            continue;
        double DayTotals::*field = nullptr;
        switch (it->second.category) {
        case Category::production:
            field = &DayTotals::production;
            break;
        case Category::consumption:
            field = &DayTotals::consumption;
            break;
        case Category::pending:
            field = &DayTotals::pending;
            break;
        case Category::ignored:
        case Category::neutral:
            continue;
        }
        days[record->day()].*field += record->seconds();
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
    bumpRevision();
    save();
}

} // namespace balcora
