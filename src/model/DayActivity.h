#pragma once

#include "base/Calendar.h"
#include "model/ModelObject.h"

#include <string>

namespace balcora {

// Seconds of one activity key on one calendar day.
class DayActivity final : public ModelObject {
public:
    DayActivity(std::string day, std::string key, double seconds);

    // The day string of the date in the calendar: "%04d-%02d-%02d".
    static std::string day(Date date, const Calendar& calendar);
    // The record id of a day and key: day, "|", key.
    static std::string makeID(const std::string& day, const std::string& key);

    const std::string& id() const { return m_id; }
    const std::string& day() const { return m_day; }
    const std::string& key() const { return m_key; }
    double seconds() const { return m_seconds; }

    void setSeconds(double seconds);
    // Store loading only: the stored id may not be day + "|" + key in old files.
    void setStoredID(std::string id) { m_id = std::move(id); }

private:
    std::string m_id;
    std::string m_day;
    std::string m_key;
    double m_seconds = 0;
};

} // namespace balcora
