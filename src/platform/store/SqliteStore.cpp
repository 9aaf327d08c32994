#include "platform/store/SqliteStore.h"

#include "platform/store/PrivateFiles.h"
#include "platform/store/SqliteMetadata.h"
#include "platform/store/SqliteTexts.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace balcora {

namespace {

// Opening at launch may wait for another process; a save on the main thread never does.
constexpr int busyTimeoutMilliseconds = 2000;
// One save in so many waits for the disk: with a save every five seconds, a minute of tracking.
constexpr int savesPerDurableSave = 12;

constexpr const char* createActivityTable =
    "CREATE TABLE ZACTIVITY ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZSECONDS FLOAT, "
    "ZLASTUSEDAT TIMESTAMP, ZKEY VARCHAR UNIQUE, ZNAME VARCHAR, ZCATEGORYVALUE VARCHAR, "
    "ZPREVIOUSCATEGORYVALUE VARCHAR );";
constexpr const char* createDayActivityTable =
    "CREATE TABLE ZDAYACTIVITY ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZSECONDS FLOAT, "
    "ZID VARCHAR UNIQUE, ZDAY VARCHAR, ZKEY VARCHAR );";
constexpr const char* createBookkeepingTables =
    "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);"
    "CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);"
    "CREATE TABLE Z_MODELCACHE (Z_CONTENT BLOB);";

const std::set<std::string> activityColumns {
    "Z_PK", "Z_ENT", "Z_OPT", "ZSECONDS", "ZKEY", "ZNAME", "ZCATEGORYVALUE",
};
// Attributes of later model versions: a store without them gets them, empty, when it is upgraded.
const std::pair<const char*, const char*> optionalActivityColumns[] = {
    { "ZLASTUSEDAT", "TIMESTAMP" },
    { "ZPREVIOUSCATEGORYVALUE", "VARCHAR" },
};
const std::set<std::string> dayActivityColumns { "Z_PK", "Z_ENT", "Z_OPT", "ZSECONDS", "ZID", "ZDAY", "ZKEY" };

StoreError errorOf(sqlite3* db)
{
    if (!db)
        return StoreError { SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM) };
    return StoreError { sqlite3_errcode(db), sqlite3_errmsg(db) };
}

// Problems of a file that SQLite reads fine but that is not a store of this layout.
StoreError layoutError(const char* text, const std::string& detail = {})
{
    std::string message = text;
    if (!detail.empty()) {
        message += ' ';
        message += detail;
        message += '.';
    }
    return StoreError { SQLITE_CORRUPT, std::move(message) };
}

struct ConnectionClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionClose>;

// A prepared statement, reset after every use so that none keeps a read transaction open.
class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept
    {
        std::swap(m_stmt, other.m_stmt);
        return *this;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }

    // Prepares the SQL; false leaves the connection's error in place.
    bool prepare(sqlite3* db, const char* sql)
    {
        sqlite3_finalize(std::exchange(m_stmt, nullptr));
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) == SQLITE_OK;
    }

    sqlite3_stmt* get() const { return m_stmt; }

    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, double value) { sqlite3_bind_double(m_stmt, index, value); }
    void bind(int index, const std::string& value)
    {
        sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    void bind(int index, const std::vector<std::uint8_t>& value)
    {
        sqlite3_bind_blob64(m_stmt, index, value.data(), value.size(), SQLITE_STATIC);
    }
    void bind(int index, const std::optional<std::string>& value)
    {
        if (value)
            bind(index, *value);
        else
            sqlite3_bind_null(m_stmt, index);
    }
    void bind(int index, const std::optional<Date>& value)
    {
        if (value)
            bind(index, value->referenceSeconds());
        else
            sqlite3_bind_null(m_stmt, index);
    }

    int step() { return sqlite3_step(m_stmt); }

    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

    // Runs a statement that returns no rows; the error is taken before the reset.
    std::optional<StoreError> run(sqlite3* db)
    {
        const int rc = step();
        std::optional<StoreError> error;
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            error = errorOf(db);
        reset();
        return error;
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

std::string columnText(sqlite3_stmt* stmt, int column)
{
    const auto* text = sqlite3_column_text(stmt, column);
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

std::optional<std::string> optionalText(sqlite3_stmt* stmt, int column)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return std::nullopt;
    return columnText(stmt, column);
}

std::optional<Date> optionalDate(sqlite3_stmt* stmt, int column)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return std::nullopt;
    return Date::fromReference(sqlite3_column_double(stmt, column));
}

std::optional<StoreError> exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return errorOf(db);
    return std::nullopt;
}

// The SQL and the row mapping of one record type. Parameters: ?1 Z_PK, ?2 Z_ENT, ?3 Z_OPT, then
// the attributes; select columns: Z_PK, Z_OPT, then the attributes.
struct ActivityRows {
    using Record = Activity;
    static constexpr const char* insertSQL =
        "INSERT INTO ZACTIVITY (Z_PK, Z_ENT, Z_OPT, ZSECONDS, ZLASTUSEDAT, ZKEY, ZNAME, ZCATEGORYVALUE, "
        "ZPREVIOUSCATEGORYVALUE) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
    static constexpr const char* updateSQL =
        "UPDATE ZACTIVITY SET Z_ENT = ?2, Z_OPT = ?3, ZSECONDS = ?4, ZLASTUSEDAT = ?5, ZKEY = ?6, ZNAME = ?7, "
        "ZCATEGORYVALUE = ?8, ZPREVIOUSCATEGORYVALUE = ?9 WHERE Z_PK = ?1";
    static constexpr const char* deleteSQL = "DELETE FROM ZACTIVITY WHERE Z_PK = ?1";
    static constexpr const char* selectSQL =
        "SELECT Z_PK, Z_OPT, ZSECONDS, ZLASTUSEDAT, ZKEY, ZNAME, ZCATEGORYVALUE, ZPREVIOUSCATEGORYVALUE "
        "FROM ZACTIVITY ORDER BY Z_PK";
    static constexpr const char* selectUniqueSQL =
        "SELECT Z_PK, Z_OPT, ZSECONDS, ZLASTUSEDAT, ZKEY, ZNAME, ZCATEGORYVALUE, ZPREVIOUSCATEGORYVALUE "
        "FROM ZACTIVITY WHERE ZKEY = ?1";

    static const std::string& unique(const Activity& activity) { return activity.key(); }

    // A stored row that the context never fetched takes in a new record of the same key: the
    // time adds up, the stored classification stays, the newer name and use win.
    static void absorb(Activity& stored, const Activity& fresh)
    {
        stored.setSeconds(stored.seconds() + fresh.seconds());
        stored.setName(fresh.name());
        if (fresh.lastUsedAt() && (!stored.lastUsedAt() || *stored.lastUsedAt() < *fresh.lastUsedAt()))
            stored.setLastUsedAt(fresh.lastUsedAt());
    }

    static void assign(Activity& record, const Activity& from)
    {
        record.setSeconds(from.seconds());
        record.setName(from.name());
        record.setCategoryValue(from.categoryValue());
        record.setLastUsedAt(from.lastUsedAt());
        record.setPreviousCategoryValue(from.previousCategoryValue());
    }

    static void bindAttributes(Statement& statement, const Activity& activity)
    {
        statement.bind(4, activity.seconds());
        statement.bind(5, activity.lastUsedAt());
        statement.bind(6, activity.key());
        statement.bind(7, activity.name());
        statement.bind(8, activity.categoryValue());
        statement.bind(9, activity.previousCategoryValue());
    }

    static std::shared_ptr<Activity> read(sqlite3_stmt* row)
    {
        auto activity = std::make_shared<Activity>(columnText(row, 4), columnText(row, 5), Category::pending,
                                                   sqlite3_column_double(row, 2));
        activity->setCategoryValue(columnText(row, 6));
        activity->setLastUsedAt(optionalDate(row, 3));
        activity->setPreviousCategoryValue(optionalText(row, 7));
        return activity;
    }
};

struct DayActivityRows {
    using Record = DayActivity;
    static constexpr const char* insertSQL =
        "INSERT INTO ZDAYACTIVITY (Z_PK, Z_ENT, Z_OPT, ZSECONDS, ZID, ZDAY, ZKEY) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
    static constexpr const char* updateSQL =
        "UPDATE ZDAYACTIVITY SET Z_ENT = ?2, Z_OPT = ?3, ZSECONDS = ?4, ZID = ?5, ZDAY = ?6, ZKEY = ?7 "
        "WHERE Z_PK = ?1";
    static constexpr const char* deleteSQL = "DELETE FROM ZDAYACTIVITY WHERE Z_PK = ?1";
    static constexpr const char* selectSQL =
        "SELECT Z_PK, Z_OPT, ZSECONDS, ZID, ZDAY, ZKEY FROM ZDAYACTIVITY ORDER BY Z_PK";
    static constexpr const char* selectUniqueSQL =
        "SELECT Z_PK, Z_OPT, ZSECONDS, ZID, ZDAY, ZKEY FROM ZDAYACTIVITY WHERE ZID = ?1";

    static const std::string& unique(const DayActivity& day) { return day.id(); }

    static void absorb(DayActivity& stored, const DayActivity& fresh)
    {
        stored.setSeconds(stored.seconds() + fresh.seconds());
    }

    static void assign(DayActivity& record, const DayActivity& from) { record.setSeconds(from.seconds()); }

    static void bindAttributes(Statement& statement, const DayActivity& day)
    {
        statement.bind(4, day.seconds());
        statement.bind(5, day.id());
        statement.bind(6, day.day());
        statement.bind(7, day.key());
    }

    static std::shared_ptr<DayActivity> read(sqlite3_stmt* row)
    {
        auto day = std::make_shared<DayActivity>(columnText(row, 4), columnText(row, 5), sqlite3_column_double(row, 2));
        if (sqlite3_column_type(row, 3) != SQLITE_NULL) {
            auto id = columnText(row, 3);
            if (id != day->id())
                day->setStoredID(std::move(id));
        }
        return day;
    }
};

// The records of one type that the context knows, and its pending changes.
template <typename T>
struct Registry {
    std::unordered_map<std::int64_t, std::shared_ptr<T>> byKey; // every fetched or saved record
    std::vector<std::shared_ptr<T>> inserted;
    std::vector<T*> changed; // registered records with unsaved attribute changes
    std::vector<std::shared_ptr<T>> removed;

    bool hasChanges() const { return !inserted.empty() || !changed.empty() || !removed.empty(); }
};

// What one save wrote of one record type, applied to memory once the transaction commits.
template <typename T>
struct Written {
    struct Placed {
        std::shared_ptr<T> record;
        std::int64_t primaryKey;
        std::int64_t version;
        std::shared_ptr<T> stored; // the values of a stored row the record took over, if any
    };
    std::vector<Placed> placed;
    std::unordered_set<const ModelObject*> failed;
    std::optional<StoreError> firstError;
};

struct EntityStatements {
    Statement insert;
    Statement update;
    Statement remove;
    Statement select;
    Statement selectUnique;
};

// Failures that belong to one record (its key already taken, a value SQLite refuses): the record
// stays pending and the others are saved. Anything else fails the whole save.
bool failsOneRecord(const StoreError& error)
{
    const int primary = error.code & 0xFF;
    return primary == SQLITE_CONSTRAINT || primary == SQLITE_TOOBIG || primary == SQLITE_MISMATCH;
}

// What open() found in the file.
struct Layout {
    enum class Kind { empty, current, activityOnly };
    Kind kind = Kind::empty;
    std::int64_t activityEntity = 1;
    std::int64_t dayActivityEntity = 2;
    std::int64_t metadataVersion = 1;
    std::vector<std::uint8_t> metadata;
    std::vector<std::pair<const char*, const char*>> missingActivityColumns; // name, type
};

Expected<std::set<std::string>, StoreError> names(sqlite3* db, const char* sql)
{
    Statement statement;
    if (!statement.prepare(db, sql))
        return errorOf(db);
    std::set<std::string> result;
    int rc = SQLITE_OK;
    while ((rc = statement.step()) == SQLITE_ROW)
        result.insert(columnText(statement.get(), 0));
    if (rc != SQLITE_DONE)
        return errorOf(db);
    return result;
}

// The table names are our own constants, never outside input.
Expected<std::set<std::string>, StoreError> columnsOf(sqlite3* db, const std::string& table)
{
    return names(db, ("SELECT name FROM pragma_table_info('" + table + "')").c_str());
}

std::optional<StoreError> checkColumns(sqlite3* db, const std::string& table, const std::set<std::string>& required)
{
    const auto columns = columnsOf(db, table);
    if (!columns)
        return columns.error();
    for (const auto& column : required) {
        if (!columns.value().count(column))
            return layoutError(sqlitetexts::missingColumn, std::string(table).append(1, '.').append(column));
    }
    return std::nullopt;
}

Expected<std::int64_t, StoreError> entityNumber(sqlite3* db, const char* entity)
{
    Statement statement;
    if (!statement.prepare(db, "SELECT Z_ENT FROM Z_PRIMARYKEY WHERE Z_NAME = ?1"))
        return errorOf(db);
    const std::string name(entity); // bound without a copy, so it must outlive the step
    statement.bind(1, name);
    const int rc = statement.step();
    if (rc == SQLITE_ROW && sqlite3_column_type(statement.get(), 0) != SQLITE_NULL)
        return sqlite3_column_int64(statement.get(), 0);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return layoutError(sqlitetexts::missingEntity, entity);
    return errorOf(db);
}

// Reads the layout without writing anything, so that a file we cannot use stays as it is.
Expected<Layout, StoreError> inspect(sqlite3* db)
{
    const auto objects = names(db, "SELECT name FROM sqlite_master");
    if (!objects)
        return objects.error();
    Layout layout;
    if (objects.value().empty())
        return layout;

    const auto tables = names(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!tables)
        return tables.error();
    for (const char* table : { "Z_PRIMARYKEY", "Z_METADATA", "ZACTIVITY" }) {
        if (!tables.value().count(table))
            return layoutError(sqlitetexts::missingTable, table);
    }
    if (auto error = checkColumns(db, "ZACTIVITY", activityColumns))
        return *error;
    const auto present = columnsOf(db, "ZACTIVITY");
    if (!present)
        return present.error();
    for (const auto& column : optionalActivityColumns) {
        if (!present.value().count(column.first))
            layout.missingActivityColumns.push_back(column);
    }

    Statement metadata;
    if (!metadata.prepare(db, "SELECT Z_VERSION, Z_PLIST FROM Z_METADATA ORDER BY Z_VERSION LIMIT 1"))
        return errorOf(db);
    const int rc = metadata.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return errorOf(db);
    if (rc == SQLITE_DONE || sqlite3_column_type(metadata.get(), 1) == SQLITE_NULL)
        return layoutError(sqlitetexts::missingMetadata);
    layout.metadataVersion = sqlite3_column_int64(metadata.get(), 0);
    const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(metadata.get(), 1));
    layout.metadata.assign(blob, blob + sqlite3_column_bytes(metadata.get(), 1));
    const auto entities = SqliteMetadata::entityNames(layout.metadata.data(), layout.metadata.size());
    if (!entities)
        return layoutError(sqlitetexts::unreadableMetadata);

    const std::set<std::string> current { SqliteMetadata::activityEntity, SqliteMetadata::dayActivityEntity };
    const std::set<std::string> activityOnly { SqliteMetadata::activityEntity };
    if (*entities == current) {
        if (!tables.value().count("ZDAYACTIVITY"))
            return layoutError(sqlitetexts::missingTable, "ZDAYACTIVITY");
        if (auto error = checkColumns(db, "ZDAYACTIVITY", dayActivityColumns))
            return *error;
        layout.kind = Layout::Kind::current;
    } else if (*entities == activityOnly) {
        if (tables.value().count("ZDAYACTIVITY"))
            return layoutError(sqlitetexts::unexpectedTable, "ZDAYACTIVITY");
        layout.kind = Layout::Kind::activityOnly;
    } else {
        return layoutError(sqlitetexts::unknownEntities);
    }

    const auto activity = entityNumber(db, SqliteMetadata::activityEntity);
    if (!activity)
        return activity.error();
    layout.activityEntity = activity.value();
    if (layout.kind == Layout::Kind::current) {
        const auto day = entityNumber(db, SqliteMetadata::dayActivityEntity);
        if (!day)
            return day.error();
        layout.dayActivityEntity = day.value();
    }
    return layout;
}

// Runs the statements in one transaction, rolled back on any failure.
template <typename F>
std::optional<StoreError> inTransaction(sqlite3* db, F&& body)
{
    if (auto error = exec(db, "BEGIN IMMEDIATE"))
        return error;
    auto error = body();
    if (!error)
        error = exec(db, "COMMIT");
    if (error && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return error;
}

std::optional<StoreError> createSchema(sqlite3* db)
{
    return inTransaction(db, [db]() -> std::optional<StoreError> {
        if (auto error = exec(db, createActivityTable))
            return error;
        if (auto error = exec(db, createDayActivityTable))
            return error;
        if (auto error = exec(db, createBookkeepingTables))
            return error;
        if (auto error = exec(db, "INSERT INTO Z_PRIMARYKEY (Z_ENT, Z_NAME, Z_SUPER, Z_MAX) "
                                  "VALUES (1, 'Activity', 0, 0), (2, 'DayActivity', 0, 0)"))
            return error;
        const auto uuid = SqliteMetadata::randomUUID();
        const auto metadata = SqliteMetadata::make(uuid);
        Statement insert;
        if (!insert.prepare(db, "INSERT INTO Z_METADATA (Z_VERSION, Z_UUID, Z_PLIST) VALUES (1, ?1, ?2)"))
            return errorOf(db);
        insert.bind(1, uuid);
        insert.bind(2, metadata);
        return insert.run(db);
    });
}

std::optional<StoreError> addMissingColumns(sqlite3* db, const Layout& layout)
{
    for (const auto& [name, type] : layout.missingActivityColumns) {
        const auto sql = std::string("ALTER TABLE ZACTIVITY ADD COLUMN ") + name + " " + type;
        if (auto error = exec(db, sql.c_str()))
            return error;
    }
    return std::nullopt;
}

// Brings an older store up to the current model in one transaction: the optional columns it lacks
// and, for a one-entity store, the day records.
std::optional<StoreError> upgrade(sqlite3* db, const Layout& layout)
{
    if (layout.kind == Layout::Kind::current) {
        if (layout.missingActivityColumns.empty())
            return std::nullopt;
        return inTransaction(db, [&] { return addMissingColumns(db, layout); });
    }
    const auto metadata = SqliteMetadata::upgraded(layout.metadata.data(), layout.metadata.size());
    if (!metadata)
        return layoutError(sqlitetexts::unreadableMetadata);
    return inTransaction(db, [&]() -> std::optional<StoreError> {
        if (auto error = addMissingColumns(db, layout))
            return error;
        if (auto error = exec(db, createDayActivityTable))
            return error;
        if (auto error = exec(db, "INSERT INTO Z_PRIMARYKEY (Z_ENT, Z_NAME, Z_SUPER, Z_MAX) "
                                  "VALUES ((SELECT MAX(Z_ENT) + 1 FROM Z_PRIMARYKEY), 'DayActivity', 0, 0)"))
            return error;
        if (auto error = exec(db, "CREATE TABLE IF NOT EXISTS Z_MODELCACHE (Z_CONTENT BLOB)"))
            return error;
        Statement update;
        if (!update.prepare(db, "UPDATE Z_METADATA SET Z_PLIST = ?1 WHERE Z_VERSION = ?2"))
            return errorOf(db);
        update.bind(1, *metadata);
        update.bind(2, layout.metadataVersion);
        return update.run(db);
    });
}

class Store final : public SqliteStore, public ModelContext {
public:
    Store(Connection db, std::string path, const Layout& layout)
        : m_db(std::move(db))
        , m_path(std::move(path))
        , m_activityEntity(layout.activityEntity)
        , m_dayActivityEntity(layout.dayActivityEntity)
    {
        m_observer.store = this;
    }

    ~Store() override
    {
        detach(m_activities);
        detach(m_days);
    }

    // Prepares every statement a save or a fetch needs.
    std::optional<StoreError> prepare()
    {
        sqlite3* db = m_db.get();
        const bool ok = prepareEntity<ActivityRows>(m_activitySQL) && prepareEntity<DayActivityRows>(m_daySQL)
            && m_selectMax.prepare(db, "SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_ENT = ?1")
            && m_updateMax.prepare(db, "UPDATE Z_PRIMARYKEY SET Z_MAX = ?2 WHERE Z_ENT = ?1")
            && m_begin.prepare(db, "BEGIN IMMEDIATE") && m_commit.prepare(db, "COMMIT")
            && m_rollback.prepare(db, "ROLLBACK");
        if (!ok)
            return errorOf(db);
        return std::nullopt;
    }

    ModelContext& mainContext() override { return *this; }
    const std::string& path() const override { return m_path; }

    Expected<std::vector<std::shared_ptr<Activity>>, StoreError> fetchActivities() override
    {
        return fetch<ActivityRows>(m_activities, m_activitySQL.select);
    }

    Expected<std::vector<std::shared_ptr<DayActivity>>, StoreError> fetchDayActivities() override
    {
        return fetch<DayActivityRows>(m_days, m_daySQL.select);
    }

    Expected<std::vector<std::shared_ptr<DayActivity>>, StoreError> fetchDayActivities(const std::string& day) override
    {
        if (auto error = prepareDayReads())
            return *error;
        m_selectDay.bind(1, day);
        auto fetched = fetch<DayActivityRows>(m_days, m_selectDay);
        if (!fetched)
            return fetched;
        // fetch() adds every unsaved record; only the ones of this day belong here.
        auto& records = fetched.value();
        std::erase_if(records, [&](const auto& record) { return record->day() != day; });
        return fetched;
    }

    std::optional<StoreError> visitDaySeconds(const std::function<void(const DaySeconds&)>& visit) override
    {
        if (auto error = prepareDayReads())
            return error;
        sqlite3_stmt* row = m_selectDaySeconds.get();
        int rc = SQLITE_OK;
        while ((rc = m_selectDaySeconds.step()) == SQLITE_ROW) {
            // A record in memory may hold unsaved seconds or be marked for removal: memory wins.
            if (const auto it = m_days.byKey.find(sqlite3_column_int64(row, 0)); it != m_days.byKey.end()) {
                const auto& record = *it->second;
                if (!m_removed.count(&record))
                    visit(DaySeconds { record.day(), record.key(), record.seconds() });
                continue;
            }
            visit(DaySeconds { columnView(row, 1), columnView(row, 2), sqlite3_column_double(row, 3) });
        }
        std::optional<StoreError> error;
        if (rc != SQLITE_DONE)
            error = errorOf(m_db.get());
        m_selectDaySeconds.reset();
        if (error)
            return error;
        for (const auto& record : m_days.inserted)
            visit(DaySeconds { record->day(), record->key(), record->seconds() });
        return std::nullopt;
    }

    void insert(const std::shared_ptr<Activity>& activity) override { insertRecord(m_activities, activity); }
    void insert(const std::shared_ptr<DayActivity>& day) override { insertRecord(m_days, day); }
    void remove(const std::shared_ptr<Activity>& activity) override { removeRecord(m_activities, activity); }
    void remove(const std::shared_ptr<DayActivity>& day) override { removeRecord(m_days, day); }

    bool hasChanges() const override { return m_activities.hasChanges() || m_days.hasChanges(); }

    std::optional<StoreError> save() override
    {
        if (!hasChanges())
            return std::nullopt;
        sqlite3* db = m_db.get();
        // Every so many saves one waits for the disk, and with it all before it (see open()).
        const bool durable = m_savesSinceDurable + 1 >= savesPerDurableSave;
        if (durable)
            exec(db, "PRAGMA synchronous = FULL");
        auto error = m_begin.run(db);
        if (!error)
            error = saveChanges(db);
        if (durable)
            exec(db, "PRAGMA synchronous = NORMAL");
        if (!error)
            m_savesSinceDurable = durable ? 0 : m_savesSinceDurable + 1;
        return error;
    }

    std::optional<StoreError> saveChanges(sqlite3* db)
    {
        Written<Activity> activities;
        Written<DayActivity> days;
        auto error = write<ActivityRows>(m_activities, m_activitySQL, m_activityEntity, activities);
        if (!error)
            error = write<DayActivityRows>(m_days, m_daySQL, m_dayActivityEntity, days);
        if (!error)
            error = m_commit.run(db);
        if (error) {
            // Memory is untouched until the commit, so the changes stay pending for the next save.
            if (!sqlite3_get_autocommit(db))
                m_rollback.run(db);
            return error;
        }
        settle<ActivityRows>(m_activities, activities);
        settle<DayActivityRows>(m_days, days);
        // The first record that could not be written is reported; the rest of the save stands.
        if (activities.firstError)
            return activities.firstError;
        return days.firstError;
    }

    const Signal<const ModelObject*>& objectDidChange() const override { return m_objectDidChange; }

private:
    struct Observer final : ModelObjectObserver {
        Store* store = nullptr;
        void objectDidChange(ModelObject& object) override { store->recordDidChange(object); }
    };

    // The reads of the history by day: the index on the day, made once for files from before it,
    // and the statements over it. Older and newer readers of the layout ignore the index.
    std::optional<StoreError> prepareDayReads()
    {
        if (m_selectDay.get())
            return std::nullopt;
        sqlite3* db = m_db.get();
        // Without the index (a file locked by another writer, say) the reads still work, by a scan.
        exec(db, "CREATE INDEX IF NOT EXISTS ZDAYACTIVITY_ZDAY_INDEX ON ZDAYACTIVITY (ZDAY)");
        if (!m_selectDaySeconds.prepare(db, "SELECT Z_PK, ZDAY, ZKEY, ZSECONDS FROM ZDAYACTIVITY")
            || !m_selectDay.prepare(db, "SELECT Z_PK, Z_OPT, ZSECONDS, ZID, ZDAY, ZKEY FROM ZDAYACTIVITY "
                                        "WHERE ZDAY = ?1 ORDER BY Z_PK"))
            return errorOf(db);
        return std::nullopt;
    }

    static std::string_view columnView(sqlite3_stmt* row, int column)
    {
        const auto* text = sqlite3_column_text(row, column);
        if (!text)
            return {};
        return { reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(row, column)) };
    }

    template <typename Rows>
    bool prepareEntity(EntityStatements& statements)
    {
        sqlite3* db = m_db.get();
        return statements.insert.prepare(db, Rows::insertSQL) && statements.update.prepare(db, Rows::updateSQL)
            && statements.remove.prepare(db, Rows::deleteSQL) && statements.select.prepare(db, Rows::selectSQL)
            && statements.selectUnique.prepare(db, Rows::selectUniqueSQL);
    }

    void recordDidChange(ModelObject& object)
    {
        auto& state = object.storeState();
        if (!state.dirty) {
            state.dirty = true;
            // New records are written whole at the next save; only stored ones need tracking.
            if (state.primaryKey != 0) {
                if (auto* activity = dynamic_cast<Activity*>(&object))
                    m_activities.changed.push_back(activity);
                else if (auto* day = dynamic_cast<DayActivity*>(&object))
                    m_days.changed.push_back(day);
            }
        }
        m_objectDidChange.emit(&object);
    }

    template <typename Rows, typename T = typename Rows::Record>
    Expected<std::vector<std::shared_ptr<T>>, StoreError> fetch(Registry<T>& registry, Statement& select)
    {
        std::vector<std::shared_ptr<T>> result;
        result.reserve(registry.byKey.size() + registry.inserted.size());
        int rc = SQLITE_OK;
        while ((rc = select.step()) == SQLITE_ROW) {
            const std::int64_t key = sqlite3_column_int64(select.get(), 0);
            auto& slot = registry.byKey[key];
            if (!slot) {
                slot = Rows::read(select.get());
                auto& state = slot->storeState();
                state.observer = &m_observer;
                state.primaryKey = key;
                state.version = sqlite3_column_int64(select.get(), 1);
                state.dirty = false;
            }
            if (!m_removed.count(slot.get()))
                result.push_back(slot);
        }
        if (rc != SQLITE_DONE) {
            StoreError error = errorOf(m_db.get());
            select.reset();
            return error;
        }
        select.reset();
        // Records inserted but not yet saved are part of the context, as in the framework.
        result.insert(result.end(), registry.inserted.begin(), registry.inserted.end());
        return result;
    }

    template <typename T>
    void insertRecord(Registry<T>& registry, const std::shared_ptr<T>& record)
    {
        if (!record)
            return;
        auto& state = record->storeState();
        if (state.observer == &m_observer) {
            if (m_removed.erase(record.get())) {
                std::erase(registry.removed, record);
            }
            return;
        }
        state = ModelObject::StoreState {};
        state.observer = &m_observer;
        state.dirty = true;
        registry.inserted.push_back(record);
    }

    template <typename T>
    void removeRecord(Registry<T>& registry, const std::shared_ptr<T>& record)
    {
        if (!record || record->storeState().observer != &m_observer)
            return;
        if (record->storeState().primaryKey == 0) {
            std::erase(registry.inserted, record);
            record->storeState() = ModelObject::StoreState {};
            return;
        }
        if (m_removed.insert(record.get()).second)
            registry.removed.push_back(record);
    }

    template <typename Rows, typename T = typename Rows::Record>
    std::optional<StoreError> write(Registry<T>& registry, EntityStatements& statements, std::int64_t entity,
                                    Written<T>& written)
    {
        sqlite3* db = m_db.get();
        // Runs one record's statement: a failure of that record alone leaves it pending.
        const auto attempt = [&](Statement& statement, const ModelObject* record) -> std::optional<StoreError> {
            auto error = statement.run(db);
            if (!error || !failsOneRecord(*error))
                return error;
            written.failed.insert(record);
            if (!written.firstError)
                written.firstError = std::move(error);
            return std::nullopt;
        };

        for (const auto& record : registry.removed) {
            statements.remove.bind(1, record->storeState().primaryKey);
            if (auto error = attempt(statements.remove, record.get()))
                return error;
        }
        for (T* record : registry.changed) {
            if (m_removed.count(record))
                continue;
            const auto& state = record->storeState();
            statements.update.bind(1, state.primaryKey);
            statements.update.bind(2, entity);
            statements.update.bind(3, state.version + 1);
            Rows::bindAttributes(statements.update, *record);
            if (auto error = attempt(statements.update, record))
                return error;
        }
        if (registry.inserted.empty())
            return std::nullopt;

        m_selectMax.bind(1, entity);
        std::int64_t max = 0;
        const int rc = m_selectMax.step();
        if (rc == SQLITE_ROW)
            max = sqlite3_column_int64(m_selectMax.get(), 0);
        std::optional<StoreError> error;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            error = errorOf(db);
        m_selectMax.reset();
        if (error)
            return error;
        const std::int64_t maxBefore = max;
        for (const auto& record : registry.inserted) {
            auto stored = storedUnregistered<Rows>(registry, statements, *record, written);
            if (!stored)
                return stored.error();
            if (auto& row = stored.value()) {
                // The file already holds this key, in a row the context never fetched (a fetch that
                // failed at start-up): the new record takes that row over instead of repeating it.
                Rows::absorb(*row, *record);
                const auto& state = row->storeState();
                statements.update.bind(1, state.primaryKey);
                statements.update.bind(2, entity);
                statements.update.bind(3, state.version + 1);
                Rows::bindAttributes(statements.update, *row);
                if (auto failed = attempt(statements.update, record.get()))
                    return failed;
                if (!written.failed.count(record.get()))
                    written.placed.push_back({ record, state.primaryKey, state.version + 1, row });
                continue;
            }
            const auto key = ++max;
            statements.insert.bind(1, key);
            statements.insert.bind(2, entity);
            statements.insert.bind(3, std::int64_t { 1 });
            Rows::bindAttributes(statements.insert, *record);
            if (auto failed = attempt(statements.insert, record.get()))
                return failed;
            if (!written.failed.count(record.get()))
                written.placed.push_back({ record, key, 1, nullptr });
        }
        if (max == maxBefore)
            return std::nullopt;
        m_updateMax.bind(1, entity);
        m_updateMax.bind(2, max);
        return m_updateMax.run(db);
    }

    // The stored row with the record's unique attribute, read whole, when it is one the context
    // does not hold; none when there is no such row or the context holds it (then the insert is a
    // true duplicate and fails as one).
    template <typename Rows, typename T = typename Rows::Record>
    Expected<std::shared_ptr<T>, StoreError> storedUnregistered(const Registry<T>& registry, EntityStatements& statements,
                                                                const T& record, const Written<T>& written)
    {
        Statement& select = statements.selectUnique;
        const std::string unique = Rows::unique(record); // bound without a copy
        select.bind(1, unique);
        const int rc = select.step();
        std::shared_ptr<T> row;
        if (rc == SQLITE_ROW) {
            const std::int64_t key = sqlite3_column_int64(select.get(), 0);
            const bool writtenNow = std::any_of(written.placed.begin(), written.placed.end(),
                                                [key](const auto& placed) { return placed.primaryKey == key; });
            if (!registry.byKey.count(key) && !writtenNow) {
                row = Rows::read(select.get());
                row->storeState().primaryKey = key;
                row->storeState().version = sqlite3_column_int64(select.get(), 1);
            }
        }
        std::optional<StoreError> error;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            error = errorOf(m_db.get());
        select.reset();
        if (error)
            return *error;
        return row;
    }

    // Brings memory in line with the committed transaction; records that failed stay pending.
    template <typename Rows, typename T = typename Rows::Record>
    void settle(Registry<T>& registry, Written<T>& written)
    {
        const auto failed = [&written](const ModelObject* record) { return written.failed.count(record) > 0; };
        for (T* record : registry.changed) {
            if (m_removed.count(record) || failed(record))
                continue;
            auto& state = record->storeState();
            ++state.version;
            state.dirty = false;
        }
        std::erase_if(registry.changed, [&](T* record) { return !failed(record) || m_removed.count(record); });
        for (const auto& record : registry.removed) {
            if (failed(record.get()))
                continue;
            m_removed.erase(record.get());
            registry.byKey.erase(record->storeState().primaryKey);
            record->storeState() = ModelObject::StoreState {};
        }
        std::erase_if(registry.removed, [&](const auto& record) { return !failed(record.get()); });
        for (auto& placed : written.placed) {
            auto& state = placed.record->storeState();
            state.primaryKey = placed.primaryKey;
            state.version = placed.version;
            registry.byKey.emplace(placed.primaryKey, placed.record);
            if (placed.stored) {
                // Still marked dirty, the record only announces the values it took over.
                state.dirty = true;
                Rows::assign(*placed.record, *placed.stored);
            }
            state.dirty = false;
        }
        std::erase_if(registry.inserted, [&](const auto& record) { return !failed(record.get()); });
    }

    // Records can outlive the store through the callers' references; they must not call back into it.
    template <typename T>
    static void detach(Registry<T>& registry)
    {
        for (auto& [key, record] : registry.byKey)
            record->storeState().observer = nullptr;
        for (auto& record : registry.inserted)
            record->storeState().observer = nullptr;
    }

    Connection m_db;
    std::string m_path;
    std::int64_t m_activityEntity;
    std::int64_t m_dayActivityEntity;
    Observer m_observer;
    Registry<Activity> m_activities;
    Registry<DayActivity> m_days;
    std::unordered_set<const ModelObject*> m_removed;
    EntityStatements m_activitySQL;
    EntityStatements m_daySQL;
    Statement m_selectMax;
    Statement m_updateMax;
    int m_savesSinceDurable = 0;
    Statement m_begin;
    Statement m_commit;
    Statement m_rollback;
    Statement m_selectDay;
    Statement m_selectDaySeconds;
    Signal<const ModelObject*> m_objectDidChange;
};

} // namespace

Expected<std::unique_ptr<SqliteStore>, StoreError> SqliteStore::open(const std::string& path)
{
    const auto folder = std::filesystem::path(path).parent_path();
    if (const auto failure = PrivateFiles::makeFolder(folder))
        return StoreError { SQLITE_CANTOPEN,
                            std::string(sqlitetexts::folderFailed) + " " + folder.string() + " (" + failure.message() + ")" };

    sqlite3* raw = nullptr;
    // The connection is used on the main thread only, so SQLite's own locking would be pure cost.
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK)
        return errorOf(raw);
    // SQLite gives its log and index files the mode of the store file, so restricting that one
    // before anything is written covers them too; files of earlier runs are restricted here.
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        PrivateFiles::restrict(path + suffix);
    sqlite3_busy_timeout(raw, busyTimeoutMilliseconds);

    auto layout = inspect(raw);
    if (!layout)
        return layout.error();

    // Only now, with the layout known to be ours, may the file be written.
    if (auto error = exec(raw, "PRAGMA journal_mode = WAL"))
        return *error;
    // A committed save survives a crash of the program as soon as it is committed. Waiting for the
    // disk at every save (every five seconds while tracking) would cost a device flush each
    // time; so only every savesPerDurableSave-th save waits for it, which makes it and every save
    // before it survive power loss too, and closing the store checkpoints and flushes. An OS crash
    // or power loss can take at most the saves since the last durable one; suspend syncs the
    // disks first.
    if (auto error = exec(raw, "PRAGMA synchronous = NORMAL"))
        return *error;

    switch (layout.value().kind) {
    case Layout::Kind::empty:
        if (auto error = createSchema(raw))
            return *error;
        break;
    case Layout::Kind::activityOnly: {
        if (auto error = upgrade(raw, layout.value()))
            return *error;
        const auto day = entityNumber(raw, SqliteMetadata::dayActivityEntity);
        if (!day)
            return day.error();
        layout.value().dayActivityEntity = day.value();
        break;
    }
    case Layout::Kind::current:
        if (auto error = upgrade(raw, layout.value()))
            return *error;
        break;
    }
    // From here on the connection runs on the main thread's saves: a lock held elsewhere fails
    // the save at once, its changes stay pending for the next one.
    sqlite3_busy_timeout(raw, 0);

    auto store = std::make_unique<Store>(std::move(db), path, layout.value());
    if (auto error = store->prepare())
        return *error;
    return std::unique_ptr<SqliteStore>(std::move(store));
}

} // namespace balcora
