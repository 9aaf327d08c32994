#pragma once

// Store files in the persistence framework's original layout, built by the tests themselves,
// and small helpers to read any SQLite file back.

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace balcora::fixtures {

// A fresh folder per test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "balcora-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "mkdtemp failed";
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A plain connection for setting up and checking files behind the store's back.
class Database {
public:
    explicit Database(const std::filesystem::path& file, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
    {
        if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(m_db);
    }
    ~Database() { sqlite3_close_v2(m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* get() const { return m_db; }

    void exec(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << (message ? message : "?");
        sqlite3_free(message);
    }

    // Every row of the query, each column as text ("NULL" for null).
    std::vector<std::vector<std::string>> rows(const std::string& sql)
    {
        std::vector<std::vector<std::string>> result;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
            return result;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = sqlite3_column_text(stmt, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            result.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return result;
    }

    std::string value(const std::string& sql)
    {
        const auto all = rows(sql);
        return all.empty() || all.front().empty() ? std::string("<no row>") : all.front().front();
    }

    std::vector<std::uint8_t> blob(const std::string& sql)
    {
        std::vector<std::uint8_t> result;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 0));
            result.assign(bytes, bytes + sqlite3_column_bytes(stmt, 0));
        }
        sqlite3_finalize(stmt);
        return result;
    }

    void bindBlob(const std::string& sql, const std::vector<std::uint8_t>& bytes)
    {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        sqlite3_bind_blob(stmt, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(m_db);
        sqlite3_finalize(stmt);
    }

private:
    sqlite3* m_db = nullptr;
};

// A binary property list as the framework writes it: a dictionary with the entity hashes, the
// store type and identifier, and one key the store must keep when it rewrites the metadata.
inline std::vector<std::uint8_t> legacyMetadata(const std::vector<std::string>& entities, const std::string& uuid)
{
    plist_t dict = plist_new_dict();
    plist_t hashes = plist_new_dict();
    for (const auto& entity : entities) {
        const std::string hash(32, static_cast<char>(entity.size()));
        plist_dict_set_item(hashes, entity.c_str(), plist_new_data(hash.data(), hash.size()));
    }
    plist_dict_set_item(dict, "NSStoreModelVersionHashes", hashes);
    plist_dict_set_item(dict, "NSStoreModelVersionHashesVersion", plist_new_uint(3));
    plist_dict_set_item(dict, "NSPersistenceFrameworkVersion", plist_new_uint(1338));
    plist_dict_set_item(dict, "NSStoreType", plist_new_string("SQLite"));
    plist_dict_set_item(dict, "NSStoreUUID", plist_new_string(uuid.c_str()));
    plist_dict_set_item(dict, "NSAutoVacuumLevel", plist_new_string("2"));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    std::vector<std::uint8_t> result(bytes, bytes + length);
    plist_to_bin_free(bytes);
    plist_free(dict);
    return result;
}

struct LegacyActivity {
    std::string key;
    std::string name;
    std::string categoryValue;
    double seconds = 0;
    std::optional<double> lastUsedAt; // seconds since 2001-01-01
    std::optional<std::string> previousCategoryValue;
};

struct LegacyDay {
    std::string id;
    std::string day;
    std::string key;
    double seconds = 0;
};

// How the metadata of a built store looks.
enum class MetadataRow { present, absent, nullBlob };

struct LegacyStoreContents {
    std::vector<std::string> entities { "Activity" };
    std::vector<LegacyActivity> activities;
    std::vector<LegacyDay> days; // written only when "DayActivity" is among the entities
    MetadataRow metadata = MetadataRow::present;
    std::string uuid = "5D1E3A3C-8E0B-4C41-9B57-0F3C2A6E9D11";
    bool wal = true;
};

inline std::string sqlText(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

inline std::string sqlNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Writes a store file in the original layout: Z_PRIMARYKEY, Z_METADATA, Z_MODELCACHE and one table
// per entity, with Z_MAX as the framework keeps it.
inline void writeLegacyStore(const std::filesystem::path& file, const LegacyStoreContents& contents)
{
    Database db(file);
    // Small pages keep fuzz seeds and copies small.
    db.exec("PRAGMA page_size = 512");
    if (contents.wal)
        db.exec("PRAGMA journal_mode = WAL");
    db.exec("BEGIN");
    db.exec("CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER)");
    db.exec("CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB)");
    db.exec("CREATE TABLE Z_MODELCACHE (Z_CONTENT BLOB)");
    db.exec("CREATE TABLE ZACTIVITY ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZSECONDS FLOAT, "
            "ZLASTUSEDAT TIMESTAMP, ZKEY VARCHAR UNIQUE, ZNAME VARCHAR, ZCATEGORYVALUE VARCHAR, "
            "ZPREVIOUSCATEGORYVALUE VARCHAR )");
    db.exec("INSERT INTO Z_PRIMARYKEY VALUES (1, 'Activity', 0, " + std::to_string(contents.activities.size()) + ")");
    int pk = 0;
    for (const auto& a : contents.activities) {
        db.exec("INSERT INTO ZACTIVITY VALUES (" + std::to_string(++pk) + ", 1, 3, " + sqlNumber(a.seconds) + ", "
                + (a.lastUsedAt ? sqlNumber(*a.lastUsedAt) : "NULL") + ", " + sqlText(a.key) + ", " + sqlText(a.name)
                + ", " + sqlText(a.categoryValue) + ", "
                + (a.previousCategoryValue ? sqlText(*a.previousCategoryValue) : "NULL") + ")");
    }
    const bool hasDays
        = std::find(contents.entities.begin(), contents.entities.end(), "DayActivity") != contents.entities.end();
    if (hasDays) {
        db.exec("CREATE TABLE ZDAYACTIVITY ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZSECONDS FLOAT, "
                "ZID VARCHAR UNIQUE, ZDAY VARCHAR, ZKEY VARCHAR )");
        db.exec("INSERT INTO Z_PRIMARYKEY VALUES (2, 'DayActivity', 0, " + std::to_string(contents.days.size()) + ")");
        pk = 0;
        for (const auto& d : contents.days) {
            db.exec("INSERT INTO ZDAYACTIVITY VALUES (" + std::to_string(++pk) + ", 2, 1, " + sqlNumber(d.seconds) + ", "
                    + sqlText(d.id) + ", " + sqlText(d.day) + ", " + sqlText(d.key) + ")");
        }
    }
    switch (contents.metadata) {
    case MetadataRow::present:
        db.bindBlob("INSERT INTO Z_METADATA VALUES (1, " + sqlText(contents.uuid) + ", ?)", legacyMetadata(contents.entities, contents.uuid));
        break;
    case MetadataRow::nullBlob:
        db.exec("INSERT INTO Z_METADATA VALUES (1, " + sqlText(contents.uuid) + ", NULL)");
        break;
    case MetadataRow::absent:
        break;
    }
    db.exec("COMMIT");
}

} // namespace balcora::fixtures
