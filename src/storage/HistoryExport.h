#pragma once

#include "base/Expected.h"
#include "platform/ModelContext.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace balcora {

// One day's seconds of one item, as the export writes it.
struct HistoryRow {
    std::string day;      // local date, YYYY-MM-DD
    std::string key;
    std::string name;     // the item's name now, or its key when the item is gone
    std::string category; // the item's category now, by raw value
    double seconds = 0;
    bool operator==(const HistoryRow&) const = default;
};

// Inclusive bounds on the day; either may be open.
struct HistoryRange {
    std::optional<std::string> from;
    std::optional<std::string> to;
};

enum class HistoryFormat { csv, json };

namespace history {

// Whether the text is a real calendar date written YYYY-MM-DD.
bool isDate(std::string_view text);

// The day records of the store at the path within the range, by day, then seconds (most first),
// then key. Opens the file read-only: the running program may write beside it, nothing is
// created or changed, and a missing or foreign file is an error.
Expected<std::vector<HistoryRow>, StoreError> read(const std::string& storePath, const HistoryRange& range);

// The rows as CSV (RFC 4180: header row, CRLF, quoted where needed) or as a JSON array of
// objects. Text that is not valid UTF-8 is written with U+FFFD in its place.
std::string format(const std::vector<HistoryRow>& rows, HistoryFormat format);

} // namespace history
} // namespace balcora
