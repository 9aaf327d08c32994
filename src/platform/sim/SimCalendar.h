#pragma once

#include "base/Calendar.h"

namespace balcora {

// A Gregorian calendar at a fixed offset from UTC, without daylight-saving changes.
class SimCalendar final : public Calendar {
public:
    explicit SimCalendar(int utcOffsetSeconds = 0, int firstWeekday = 1)
        : m_offset(utcOffsetSeconds), m_firstWeekday(firstWeekday)
    {
    }

    Date startOfDay(Date date) const override;
    DateComponents components(Date date) const override;
    std::optional<Date> addingDays(int days, Date date) const override;
    int firstWeekday() const override { return m_firstWeekday; }
    std::string timeZoneID() const override;

    // The moment of a local wall-clock time in this calendar.
    Date date(int year, int month, int day, int hour = 0, int minute = 0, double second = 0) const;

private:
    int m_offset;
    int m_firstWeekday;
};

} // namespace balcora
