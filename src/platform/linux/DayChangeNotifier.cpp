#include "platform/linux/DayChangeNotifier.h"

#include <algorithm>

namespace balcora {

DayChangeNotifier::DayChangeNotifier(Scheduler& scheduler, const Calendar& calendar, std::function<Date()> wallClock,
                                     std::function<void()> dayChanged)
    : m_scheduler(scheduler), m_calendar(calendar), m_wallClock(std::move(wallClock)),
      m_dayChanged(std::move(dayChanged))
{
}

DayChangeNotifier::~DayChangeNotifier()
{
    if (m_timer)
        m_timer->invalidate();
}

void DayChangeNotifier::start()
{
    const auto now = m_wallClock();
    m_day = m_calendar.startOfDay(now);
    m_label = label(now);
    arm();
}

// The calendar date, so that a zone change that keeps the date is no day change.
std::optional<std::array<int, 3>> DayChangeNotifier::label(Date date) const
{
    const auto parts = m_calendar.components(date);
    if (!parts.year || !parts.month || !parts.day)
        return std::nullopt;
    return std::array<int, 3> { *parts.year, *parts.month, *parts.day };
}

void DayChangeNotifier::rearm() { check(); }

void DayChangeNotifier::check()
{
    const auto now = m_wallClock();
    const auto today = m_calendar.startOfDay(now);
    const auto todayLabel = label(now);
    const bool changed = todayLabel && m_label ? *todayLabel != *m_label : today != m_day;
    m_day = today;
    m_label = todayLabel;
    arm();
    if (changed && m_dayChanged)
        m_dayChanged();
}

// The start of the following day as the calendar gives it. Days do not all start at the same
// wall-clock time (one whose midnight is skipped starts at 01:00), so the day after is found from
// the middle of this one and taken back to its own start.
Date DayChangeNotifier::nextDay() const
{
    constexpr double halfDay = 12 * 3600.0;
    if (const auto later = m_calendar.addingDays(1, m_day + halfDay)) {
        const auto start = m_calendar.startOfDay(*later);
        if (start > m_day)
            return start;
    }
    return m_day + 86400.0;
}

void DayChangeNotifier::arm()
{
    if (m_timer)
        m_timer->invalidate();
    const auto now = m_wallClock();
    const auto next = nextDay();
    // A little past midnight, so the day has surely turned when the timer fires; if it fires
    // early all the same, check() arms it again for the rest.
    m_interval = std::max(0.0, next - now) + 0.05;
    m_timer = m_scheduler.scheduleTimer(m_interval, TimerRepeat::once, 0.5, [this] { check(); });
}

} // namespace balcora
