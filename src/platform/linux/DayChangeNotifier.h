#pragma once

#include "base/Calendar.h"
#include "platform/Scheduler.h"

#include <array>
#include <functional>
#include <optional>
#include <memory>

namespace balcora {

// Tells when the calendar day changes: a one-shot timer at the next day's start (midnight, or the
// end of a gap that skips it). Timers run
// on the monotonic clock, which stands still during sleep, so the owner re-arms it after a wake
// and after a time-zone change.
class DayChangeNotifier final {
public:
    DayChangeNotifier(Scheduler& scheduler, const Calendar& calendar, std::function<Date()> wallClock,
                      std::function<void()> dayChanged);
    ~DayChangeNotifier();
    DayChangeNotifier(const DayChangeNotifier&) = delete;
    DayChangeNotifier& operator=(const DayChangeNotifier&) = delete;

    // Arms the timer for the start of the coming day.
    void start();

    // Reports a day that changed unseen (asleep, clock or zone change) and arms the timer again.
    void rearm();

    // Seconds until the armed timer fires, for tests.
    double armedInterval() const { return m_interval; }

private:
    void arm();
    void check();
    Date nextDay() const;
    std::optional<std::array<int, 3>> label(Date date) const;

    Scheduler& m_scheduler;
    const Calendar& m_calendar;
    std::function<Date()> m_wallClock;
    std::function<void()> m_dayChanged;
    std::shared_ptr<Timer> m_timer;
    Date m_day;
    std::optional<std::array<int, 3>> m_label;
    double m_interval = 0;
};

} // namespace balcora
