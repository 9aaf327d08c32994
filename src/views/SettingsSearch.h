#pragma once

#include "base/Date.h"
#include "tracker/Tracker.h"

#include <QString>

#include <memory>
#include <string>

namespace balcora {

// A search text matched inside names the way the user reads them in Brazilian Portuguese:
// case does not matter, accents do, and canonically equivalent spellings match.
class SettingsSearch final {
public:
    explicit SettingsSearch(const std::string& text);
    ~SettingsSearch();
    SettingsSearch(const SettingsSearch&) = delete;
    SettingsSearch& operator=(const SettingsSearch&) = delete;

    // Whether the search text is empty, so that everything matches.
    bool isEmpty() const { return m_text.empty(); }

    // Whether the name holds the search text; an empty search holds in every name.
    bool matches(const std::string& name) const;

    // The activities whose name holds the search text, ordered by name with plain string
    // ordering; equal names keep their order.
    Tracker::ActivityList filter(Tracker::ActivityList activities) const;

private:
    struct Matcher;

    std::string m_text;
    std::unique_ptr<Matcher> m_matcher;
};

// The moment as "9 de mar. de 2024, 10:00": day, abbreviated month, year, hour and minute in
// the Brazilian Portuguese form, in the time zone with the identifier.
QString countingStartText(Date date, const std::string& timeZoneID);

} // namespace balcora
