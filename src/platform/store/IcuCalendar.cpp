#include "platform/store/IcuCalendar.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace balcora {

struct IcuCalendar::Impl {
    // ICU calendars keep their last computation inside, so even reads change them.
    mutable std::mutex mutex;
    std::unique_ptr<icu::Calendar> calendar;
    std::string timeZoneID;
    int firstWeekday = 1;
};

namespace {

UDate toUDate(Date date) { return date.unixSeconds() * 1000.0; }

Date fromUDate(UDate date) { return Date::fromUnix(date / 1000.0); }

std::string utf8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace

std::unique_ptr<IcuCalendar> IcuCalendar::current()
{
    // Asks the host afresh instead of ICU's cached default, so a calendar made after the
    // user changed the time zone sees the new one.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone)
        zone->getID(id);
    return std::make_unique<IcuCalendar>(utf8(id), formatsLocale());
}

std::string IcuCalendar::formatsLocale()
{
    // POSIX order of precedence for one category; an empty variable counts as unset.
    for (const char* name : { "LC_ALL", "LC_TIME", "LANG" }) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string locale(value);
        // "language_TERRITORY.codeset@modifier": ICU wants the first part only.
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale == "C" || locale == "POSIX")
            return "en_US_POSIX";
        if (!locale.empty())
            return locale;
    }
    return icu::Locale::getDefault().getName();
}

IcuCalendar::IcuCalendar(const std::string& timeZoneID, const std::string& locale, int firstWeekday)
    : m_impl(std::make_unique<Impl>())
{
    // An unknown identifier gives ICU's "Etc/Unknown", which behaves as UTC.
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID));
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale(locale.c_str()), status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(
            icu::TimeZone::getGMT()->clone(), icu::Locale::getRoot(), status);
    }
    // A day whose midnight repeats starts at the first of the two.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    if (firstWeekday >= 1 && firstWeekday <= 7)
        calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));

    icu::UnicodeString id;
    calendar->getTimeZone().getID(id);
    m_impl->timeZoneID = utf8(id);
    status = U_ZERO_ERROR;
    const auto first = calendar->getFirstDayOfWeek(status);
    m_impl->firstWeekday = U_SUCCESS(status) ? static_cast<int>(first) : 1;
    m_impl->calendar = std::move(calendar);
}

IcuCalendar::~IcuCalendar() = default;

Date IcuCalendar::startOfDay(Date date) const
{
    if (!std::isfinite(date.unixSeconds()))
        return date;
    std::lock_guard lock(m_impl->mutex);
    auto& calendar = *m_impl->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(date), status);
    const int year = calendar.get(UCAL_EXTENDED_YEAR, status);
    const int month = calendar.get(UCAL_MONTH, status);
    const int day = calendar.get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return date;
    // A day that begins inside a gap starts when the gap ends.
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, year);
    calendar.set(UCAL_MONTH, month);
    calendar.set(UCAL_DATE, day);
    const UDate start = calendar.getTime(status);
    if (U_FAILURE(status) || start > toUDate(date))
        return date;
    return fromUDate(start);
}

DateComponents IcuCalendar::components(Date date) const
{
    DateComponents parts;
    if (!std::isfinite(date.unixSeconds()))
        return parts;
    std::lock_guard lock(m_impl->mutex);
    auto& calendar = *m_impl->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(date), status);
    if (U_FAILURE(status))
        return parts;
    const auto field = [&](UCalendarDateFields name, int offset = 0) -> std::optional<int> {
        UErrorCode fieldStatus = U_ZERO_ERROR;
        const int value = calendar.get(name, fieldStatus);
        if (U_FAILURE(fieldStatus))
            return std::nullopt;
        return value + offset;
    };
    parts.year = field(UCAL_YEAR);
    parts.month = field(UCAL_MONTH, 1);
    parts.day = field(UCAL_DATE);
    parts.weekday = field(UCAL_DAY_OF_WEEK);
    parts.hour = field(UCAL_HOUR_OF_DAY);
    parts.minute = field(UCAL_MINUTE);
    parts.second = field(UCAL_SECOND);
    return parts;
}

std::optional<Date> IcuCalendar::addingDays(int days, Date date) const
{
    if (!std::isfinite(date.unixSeconds()))
        return std::nullopt;
    std::lock_guard lock(m_impl->mutex);
    auto& calendar = *m_impl->calendar;
    UErrorCode status = U_ZERO_ERROR;
    // A wall time that falls into a gap moves on by the gap's length (01:30 for a missing 00:30).
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    calendar.setTime(toUDate(date), status);
    calendar.add(UCAL_DATE, days, status);
    const UDate result = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(result);
}

int IcuCalendar::firstWeekday() const { return m_impl->firstWeekday; }

std::string IcuCalendar::timeZoneID() const { return m_impl->timeZoneID; }

} // namespace balcora
