#pragma once

// What a run of the real program left in its store, read back behind its back, and the seconds
// the tests scheduled.

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <string>

namespace balcora::testing {

using Clock = std::chrono::steady_clock;

inline double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

struct StoreContents {
    std::map<std::string, double> activities; // ZKEY -> ZSECONDS
    std::map<std::string, double> daySums;    // ZKEY -> sum of its day records
    std::map<std::string, std::string> names;
};

// The store's activities and day sums; empty when the file cannot be opened.
inline StoreContents readStore(const std::string& path)
{
    StoreContents contents;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return contents;
    }
    const auto query = [&](const char* sql, auto&& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK)
            return;
        while (sqlite3_step(statement) == SQLITE_ROW)
            row(statement);
        sqlite3_finalize(statement);
    };
    const auto text = [](sqlite3_stmt* statement, int column) {
        const auto* value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    query("SELECT ZKEY, ZSECONDS, ZNAME FROM ZACTIVITY", [&](sqlite3_stmt* statement) {
        contents.activities[text(statement, 0)] = sqlite3_column_double(statement, 1);
        contents.names[text(statement, 0)] = text(statement, 2);
    });
    query("SELECT ZKEY, SUM(ZSECONDS) FROM ZDAYACTIVITY GROUP BY ZKEY", [&](sqlite3_stmt* statement) {
        contents.daySums[text(statement, 0)] = sqlite3_column_double(statement, 1);
    });
    sqlite3_close(database);
    return contents;
}

} // namespace balcora::testing
