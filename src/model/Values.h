#pragma once

#include "base/Date.h"

#include <optional>
#include <string>
#include <utility>

namespace balcora {

// Seconds of one day by category.
struct DayTotals {
    double production = 0;
    double consumption = 0;
    double pending = 0;
    bool operator==(const DayTotals&) const = default;
};

// One cell of the history grid.
struct HistoryDay {
    std::string id; // the day string
    Date date;      // start of that day
    DayTotals totals;
    bool operator==(const HistoryDay&) const = default;
};

// What has the user's attention.
struct Focus {
    std::string key;
    std::string name;
    bool isSystemComponent = false;
    // Only the window in front is part of the desktop (its desktop, a dock, a notification, a
    // splash screen); the application's other windows are tracked.
    bool isSystemWindow = false;
    bool operator==(const Focus&) const = default;
};

// The previous sample, turning successive samples into elapsed seconds.
struct TimeAccumulator {
    std::optional<Focus> focus;
    std::optional<double> last;

    // The previous focus's key and the seconds since the previous sample (never negative),
    // or none; then records the new sample.
    std::optional<std::pair<std::string, double>> advance(std::optional<Focus> to, double now);
};

// Seconds as "m:ss", or "h:mm:ss" from one hour on.
std::string duration(double seconds);

} // namespace balcora
