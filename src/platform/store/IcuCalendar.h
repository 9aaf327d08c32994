#pragma once

#include "base/Calendar.h"

#include <memory>
#include <string>

namespace balcora {

// The Gregorian calendar of a time zone and locale, computed with ICU.
class IcuCalendar final : public Calendar {
public:
    // The user's calendar: the process's default time zone, and the week of the user's formats
    // (formatsLocale()).
    static std::unique_ptr<IcuCalendar> current();

    // The locale of dates and times in the environment: LC_ALL, else LC_TIME, else LANG, as an
    // ICU locale identifier ("de_DE.UTF-8" gives "de_DE"); the language of messages
    // (LC_MESSAGES) plays no part.
    static std::string formatsLocale();

    // A calendar in the time zone ("Europe/Berlin") whose week starts as the locale says
    // ("pt_BR"), unless firstWeekday (1 = Sunday ... 7 = Saturday) is given.
    IcuCalendar(const std::string& timeZoneID, const std::string& locale, int firstWeekday = 0);
    ~IcuCalendar() override;

    Date startOfDay(Date date) const override;
    DateComponents components(Date date) const override;
    std::optional<Date> addingDays(int days, Date date) const override;
    int firstWeekday() const override;
    std::string timeZoneID() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace balcora
