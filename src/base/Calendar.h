#pragma once

#include "base/Date.h"

#include <optional>
#include <string>

namespace balcora {

// Calendar fields of one moment; a field the calendar cannot give is empty.
struct DateComponents {
    std::optional<int> year;
    std::optional<int> month;   // 1...12
    std::optional<int> day;     // 1...31
    std::optional<int> weekday; // 1 = Sunday ... 7 = Saturday
    std::optional<int> hour;
    std::optional<int> minute;
    std::optional<int> second;
};

// The user's calendar: day boundaries, fields and week layout in one time zone.
class Calendar {
public:
    virtual ~Calendar() = default;

    // The first moment of the calendar day that contains the date.
    virtual Date startOfDay(Date date) const = 0;

    // The calendar fields of the date in the calendar's time zone.
    virtual DateComponents components(Date date) const = 0;

    // The same wall-clock time a number of calendar days later (negative: earlier), or none.
    virtual std::optional<Date> addingDays(int days, Date date) const = 0;

    // The weekday a week starts on: 1 = Sunday ... 7 = Saturday.
    virtual int firstWeekday() const = 0;

    // The time zone's identifier, such as "America/Sao_Paulo".
    virtual std::string timeZoneID() const = 0;

    bool isSameDay(Date a, Date b) const { return startOfDay(a) == startOfDay(b); }
};

} // namespace balcora
