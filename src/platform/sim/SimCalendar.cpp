#include "platform/sim/SimCalendar.h"

#include <cmath>
#include <cstdio>

namespace balcora {

namespace {

constexpr double daySeconds = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard Hinnant's algorithms).
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

} // namespace

Date SimCalendar::startOfDay(Date date) const
{
    const double local = date.unixSeconds() + m_offset;
    return Date::fromUnix(std::floor(local / daySeconds) * daySeconds - m_offset);
}

DateComponents SimCalendar::components(Date date) const
{
    const double local = date.unixSeconds() + m_offset;
    if (!std::isfinite(local))
        return {};
    const auto days = static_cast<long long>(std::floor(local / daySeconds));
    const double inDay = local - static_cast<double>(days) * daySeconds;
    long long y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    DateComponents parts;
    parts.year = static_cast<int>(y);
    parts.month = static_cast<int>(m);
    parts.day = static_cast<int>(d);
    // 1970-01-01 was a Thursday (weekday 5).
    parts.weekday = static_cast<int>(((days + 4) % 7 + 7) % 7) + 1;
    const auto whole = static_cast<int>(std::floor(inDay));
    parts.hour = whole / 3600;
    parts.minute = whole / 60 % 60;
    parts.second = whole % 60;
    return parts;
}

std::optional<Date> SimCalendar::addingDays(int days, Date date) const { return date + days * daySeconds; }

std::string SimCalendar::timeZoneID() const
{
    char text[32];
    std::snprintf(text, sizeof text, "UTC%+03d:%02d", m_offset / 3600, std::abs(m_offset) / 60 % 60);
    return text;
}

Date SimCalendar::date(int year, int month, int day, int hour, int minute, double second) const
{
    const auto days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return Date::fromUnix(static_cast<double>(days) * daySeconds + hour * 3600.0 + minute * 60.0 + second - m_offset);
}

} // namespace balcora
