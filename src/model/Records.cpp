#include "model/Activity.h"
#include "model/DayActivity.h"
#include "model/Values.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace balcora {

Activity::Activity(std::string key, std::string name, Category category, double seconds)
    : m_key(std::move(key))
    , m_name(std::move(name))
    , m_categoryValue(rawValue(category))
    , m_seconds(seconds)
{
}

Category Activity::category() const { return categoryFromRaw(m_categoryValue).value_or(Category::pending); }

void Activity::setKey(std::string key)
{
    if (key == m_key)
        return;
    m_key = std::move(key);
    didChange();
}

void Activity::setName(std::string name)
{
    if (name == m_name)
        return;
    m_name = std::move(name);
    didChange();
}

void Activity::setCategoryValue(std::string value)
{
    if (value == m_categoryValue)
        return;
    m_categoryValue = std::move(value);
    didChange();
}

void Activity::setSeconds(double seconds)
{
    if (seconds == m_seconds)
        return;
    m_seconds = seconds;
    didChange();
}

void Activity::setLastUsedAt(std::optional<Date> date)
{
    if (date == m_lastUsedAt)
        return;
    m_lastUsedAt = date;
    didChange();
}

void Activity::setPreviousCategoryValue(std::optional<std::string> value)
{
    if (value == m_previousCategoryValue)
        return;
    m_previousCategoryValue = std::move(value);
    didChange();
}

void Activity::setCategory(Category category) { setCategoryValue(std::string(rawValue(category))); }

DayActivity::DayActivity(std::string day, std::string key, double seconds)
    : m_id(makeID(day, key))
    , m_day(std::move(day))
    , m_key(std::move(key))
    , m_seconds(seconds)
{
}

std::string DayActivity::makeID(const std::string& day, const std::string& key)
{
    std::string id;
    id.reserve(day.size() + 1 + key.size());
    id += day;
    id += '|';
    id += key;
    return id;
}

std::string DayActivity::day(Date date, const Calendar& calendar)
{
    const auto parts = calendar.components(date);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.year.value_or(0), parts.month.value_or(0),
                  parts.day.value_or(0));
    return text;
}

void DayActivity::setSeconds(double seconds)
{
    if (seconds == m_seconds)
        return;
    m_seconds = seconds;
    didChange();
}

std::optional<std::pair<std::string, double>> TimeAccumulator::advance(std::optional<Focus> to, double now)
{
    std::optional<std::pair<std::string, double>> result;
    if (focus && last) {
        const double elapsed = now - *last;
        // NaN fails the comparison and becomes 0 as well.
        result.emplace(focus->key, elapsed > 0 ? elapsed : 0.0);
    }
    focus = std::move(to);
    last = now;
    return result;
}

std::string duration(double seconds)
{
    // Non-finite or huge inputs show as 0:00 or the largest representable count.
    long long n = 0;
    if (seconds > 0) {
        constexpr auto limit = static_cast<double>(std::numeric_limits<long long>::max()) / 2;
        n = seconds >= limit ? static_cast<long long>(limit) : static_cast<long long>(std::trunc(seconds));
    }
    char text[64];
    if (n >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", n / 3600, (n / 60) % 60, n % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", n / 60, n % 60);
    return text;
}

} // namespace balcora
