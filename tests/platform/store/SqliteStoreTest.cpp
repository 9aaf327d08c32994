#include "platform/store/SqliteStore.h"

#include "storage/LegacyStoreFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sqlite3.h>

#include <sys/resource.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace balcora {
namespace {

using fixtures::Database;
using fixtures::TempDir;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

std::unique_ptr<SqliteStore> openStore(const std::filesystem::path& file)
{
    auto opened = SqliteStore::open(file.string());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    return opened ? std::move(opened).value() : nullptr;
}

std::vector<std::shared_ptr<Activity>> activities(ModelContext& context)
{
    auto fetched = context.fetchActivities();
    EXPECT_TRUE(fetched) << (fetched ? "" : fetched.error().message);
    return fetched ? fetched.value() : std::vector<std::shared_ptr<Activity>> {};
}

std::vector<std::shared_ptr<DayActivity>> days(ModelContext& context)
{
    auto fetched = context.fetchDayActivities();
    EXPECT_TRUE(fetched) << (fetched ? "" : fetched.error().message);
    return fetched ? fetched.value() : std::vector<std::shared_ptr<DayActivity>> {};
}

std::vector<std::string> columns(Database& db, const std::string& table)
{
    std::vector<std::string> names;
    for (const auto& row : db.rows("SELECT name FROM pragma_table_info('" + table + "')"))
        names.push_back(row[0]);
    return names;
}

// The keys of the metadata dictionary and of its hashes dictionary, with each hash's length.
struct MetadataSummary {
    std::set<std::string> keys;
    std::map<std::string, std::uint64_t> hashLengths;
    std::string storeType;
    std::string uuid;
    std::uint64_t hashesVersion = 0;
};

MetadataSummary summarize(const std::vector<std::uint8_t>& bytes)
{
    MetadataSummary summary;
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        ADD_FAILURE() << "metadata is not a binary dictionary";
        plist_free(root);
        return summary;
    }
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iter, &key, &value);
        if (!key)
            break;
        summary.keys.insert(key);
        std::free(key);
    }
    std::free(iter);
    if (plist_t hashes = plist_dict_get_item(root, "NSStoreModelVersionHashes")) {
        for (const char* entity : { "Activity", "DayActivity" }) {
            if (plist_t hash = plist_dict_get_item(hashes, entity)) {
                char* data = nullptr;
                std::uint64_t length = 0;
                plist_get_data_val(hash, &data, &length);
                std::free(data);
                summary.hashLengths[entity] = length;
            }
        }
        EXPECT_EQ(summary.hashLengths.size(), plist_dict_get_size(hashes)) << "unexpected entity";
    }
    auto text = [&](const char* key) {
        std::string result;
        if (plist_t node = plist_dict_get_item(root, key); node && plist_get_node_type(node) == PLIST_STRING) {
            char* value = nullptr;
            plist_get_string_val(node, &value);
            result = value;
            std::free(value);
        }
        return result;
    };
    summary.storeType = text("NSStoreType");
    summary.uuid = text("NSStoreUUID");
    if (plist_t node = plist_dict_get_item(root, "NSStoreModelVersionHashesVersion"))
        plist_get_uint_val(node, &summary.hashesVersion);
    plist_free(root);
    return summary;
}

TEST(SqliteStoreTest, NewStoreHasTheFrameworkLayout)
{
    TempDir dir;
    const auto file = dir / "a/b/Activities.store";
    {
        auto store = openStore(file);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->path(), file.string());
    }
    ASSERT_TRUE(std::filesystem::exists(file));

    Database db(file);
    EXPECT_EQ(db.value("PRAGMA journal_mode"), "wal");
    EXPECT_THAT(columns(db, "Z_PRIMARYKEY"), ElementsAre("Z_ENT", "Z_NAME", "Z_SUPER", "Z_MAX"));
    EXPECT_THAT(columns(db, "Z_METADATA"), ElementsAre("Z_VERSION", "Z_UUID", "Z_PLIST"));
    EXPECT_THAT(columns(db, "Z_MODELCACHE"), ElementsAre("Z_CONTENT"));
    EXPECT_THAT(columns(db, "ZACTIVITY"),
                ElementsAre("Z_PK", "Z_ENT", "Z_OPT", "ZSECONDS", "ZLASTUSEDAT", "ZKEY", "ZNAME", "ZCATEGORYVALUE",
                            "ZPREVIOUSCATEGORYVALUE"));
    EXPECT_THAT(columns(db, "ZDAYACTIVITY"), ElementsAre("Z_PK", "Z_ENT", "Z_OPT", "ZSECONDS", "ZID", "ZDAY", "ZKEY"));
    EXPECT_EQ(db.rows("SELECT Z_ENT, Z_NAME, Z_SUPER, Z_MAX FROM Z_PRIMARYKEY ORDER BY Z_ENT"),
              (std::vector<std::vector<std::string>> { { "1", "Activity", "0", "0" }, { "2", "DayActivity", "0", "0" } }));

    const auto blob = db.blob("SELECT Z_PLIST FROM Z_METADATA WHERE Z_VERSION = 1");
    ASSERT_GE(blob.size(), 8u);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 8), "bplist00");
    const auto metadata = summarize(blob);
    EXPECT_EQ(metadata.storeType, "SQLite");
    EXPECT_EQ(metadata.uuid, db.value("SELECT Z_UUID FROM Z_METADATA"));
    EXPECT_THAT(metadata.uuid, ::testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    EXPECT_EQ(metadata.hashesVersion, 3u);
    EXPECT_TRUE(metadata.keys.count("NSPersistenceFrameworkVersion"));
    EXPECT_EQ(metadata.hashLengths, (std::map<std::string, std::uint64_t> { { "Activity", 32 }, { "DayActivity", 32 } }));
}

TEST(SqliteStoreTest, EveryAttributeSurvivesAReopen)
{
    struct Case {
        const char* key;
        const char* name;
        const char* categoryValue;
        double seconds;
        std::optional<Date> lastUsedAt;
        std::optional<std::string> previousCategoryValue;
    };
    const Case cases[] = {
        { "app:org.gnome.Terminal", "Terminal", "production", 12.5, std::nullopt, std::nullopt },
        { "site:example.org", "example.org", "ignored", 0, Date::fromUnix(1710000000.25), std::string("consumption") },
        { "app:empty-previous", "", "neutral", 1e9 + 0.125, Date::fromReference(-86400.5), std::string() },
        { "app:odd-category", "O'Reilly \"Café\" ☕", "Production", 3600, Date::fromReference(0), std::nullopt },
    };
    TempDir dir;
    const auto file = dir / "Activities.store";
    {
        auto store = openStore(file);
        for (const auto& c : cases) {
            auto activity = std::make_shared<Activity>(c.key, c.name, Category::pending, c.seconds);
            activity->setCategoryValue(c.categoryValue);
            activity->setLastUsedAt(c.lastUsedAt);
            activity->setPreviousCategoryValue(c.previousCategoryValue);
            store->mainContext().insert(activity);
        }
        store->mainContext().insert(std::make_shared<DayActivity>("2024-03-09", "site:example.org", 61.5));
        ASSERT_EQ(store->mainContext().save(), std::nullopt);
    }

    auto store = openStore(file);
    const auto loaded = activities(store->mainContext());
    ASSERT_EQ(loaded.size(), std::size(cases));
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(cases[i].key);
        EXPECT_EQ(loaded[i]->key(), cases[i].key);
        EXPECT_EQ(loaded[i]->name(), cases[i].name);
        EXPECT_EQ(loaded[i]->categoryValue(), cases[i].categoryValue);
        EXPECT_EQ(loaded[i]->seconds(), cases[i].seconds);
        EXPECT_EQ(loaded[i]->lastUsedAt(), cases[i].lastUsedAt);
        EXPECT_EQ(loaded[i]->previousCategoryValue(), cases[i].previousCategoryValue);
        EXPECT_EQ(loaded[i]->storeState().primaryKey, static_cast<std::int64_t>(i + 1));
        EXPECT_FALSE(loaded[i]->storeState().dirty);
    }
    const auto loadedDays = days(store->mainContext());
    ASSERT_EQ(loadedDays.size(), 1u);
    EXPECT_EQ(loadedDays[0]->id(), "2024-03-09|site:example.org");
    EXPECT_EQ(loadedDays[0]->day(), "2024-03-09");
    EXPECT_EQ(loadedDays[0]->key(), "site:example.org");
    EXPECT_EQ(loadedDays[0]->seconds(), 61.5);

    // The file holds what the framework would: reference-date seconds, NULL for absent values.
    Database db(file);
    EXPECT_EQ(db.rows("SELECT Z_ENT, Z_OPT, typeof(ZLASTUSEDAT), ZPREVIOUSCATEGORYVALUE FROM ZACTIVITY ORDER BY Z_PK"),
              (std::vector<std::vector<std::string>> {
                  { "1", "1", "null", "NULL" }, { "1", "1", "real", "consumption" },
                  { "1", "1", "real", "" }, { "1", "1", "integer", "NULL" } }));
    EXPECT_EQ(db.value("SELECT ZLASTUSEDAT FROM ZACTIVITY WHERE Z_PK = 2"), fixtures::sqlNumber(1710000000.25 - 978307200));
    EXPECT_EQ(db.value("SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_NAME = 'Activity'"), "4");
    EXPECT_EQ(db.value("SELECT Z_ENT || ' ' || Z_PK FROM ZDAYACTIVITY"), "2 1");
}

TEST(SqliteStoreTest, StoredDayIdIsKeptAsWritten)
{
    TempDir dir;
    const auto file = dir / "Activities.store";
    openStore(file).reset();
    {
        Database db(file);
        db.exec("INSERT INTO ZDAYACTIVITY VALUES (7, 2, 4, 10, 'old-id', '2023-01-01', 'app:x')");
        db.exec("UPDATE Z_PRIMARYKEY SET Z_MAX = 7 WHERE Z_ENT = 2");
    }
    auto store = openStore(file);
    const auto loaded = days(store->mainContext());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->id(), "old-id");
    EXPECT_EQ(loaded[0]->storeState().primaryKey, 7);
    EXPECT_EQ(loaded[0]->storeState().version, 4);

    loaded[0]->setSeconds(11);
    ASSERT_EQ(store->mainContext().save(), std::nullopt);
    EXPECT_EQ(Database(file).value("SELECT ZID || ' ' || Z_OPT || ' ' || ZSECONDS FROM ZDAYACTIVITY"), "old-id 5 11.0");
}

TEST(SqliteStoreTest, OneInstancePerStoredRecord)
{
    TempDir dir;
    auto store = openStore(dir / "Activities.store");
    auto& context = store->mainContext();
    auto inserted = std::make_shared<Activity>("app:a", "A", Category::production, 1);
    context.insert(inserted);
    context.insert(std::make_shared<DayActivity>("2024-01-05", "app:a", 1));

    // Unsaved records are already part of the context.
    EXPECT_THAT(activities(context), ElementsAre(inserted));
    ASSERT_EQ(context.save(), std::nullopt);

    const auto first = activities(context);
    const auto second = activities(context);
    EXPECT_THAT(first, ElementsAre(inserted));
    EXPECT_EQ(first, second);
    EXPECT_EQ(days(context), days(context));

    // A pending change is not overwritten by a later fetch.
    inserted->setSeconds(99);
    EXPECT_EQ(activities(context).front()->seconds(), 99);
}

// Logs every row the store writes, through triggers the store knows nothing of.
void installWriteLog(const std::filesystem::path& file)
{
    Database db(file);
    db.exec("CREATE TABLE WRITES (T TEXT, OP TEXT, K INTEGER)");
    const std::pair<const char*, const char*> tables[] = { { "ZACTIVITY", "Z_PK" }, { "ZDAYACTIVITY", "Z_PK" },
                                                           { "Z_PRIMARYKEY", "Z_ENT" }, { "Z_METADATA", "Z_VERSION" } };
    for (const auto& [table, key] : tables) {
        for (const auto& [op, row] : { std::pair { "INSERT", "NEW" }, { "UPDATE", "NEW" }, { "DELETE", "OLD" } }) {
            db.exec(std::string("CREATE TRIGGER LOG_") + table + "_" + op + " AFTER " + op + " ON " + table
                    + " BEGIN INSERT INTO WRITES VALUES ('" + table + "', '" + op + "', " + row + "." + key + "); END");
        }
    }
}

TEST(SqliteStoreTest, SaveWritesOnlyChangedRows)
{
    TempDir dir;
    const auto file = dir / "Activities.store";
    {
        auto store = openStore(file);
        for (int i = 0; i < 10; ++i)
            store->mainContext().insert(std::make_shared<Activity>("app:" + std::to_string(i), "n", Category::pending, i));
        for (int i = 0; i < 100; ++i)
            store->mainContext().insert(std::make_shared<DayActivity>("2024-01-01", "k" + std::to_string(i), i));
        ASSERT_EQ(store->mainContext().save(), std::nullopt);
    }
    installWriteLog(file);

    auto store = openStore(file);
    auto& context = store->mainContext();
    const auto loadedActivities = activities(context);
    const auto loadedDays = days(context);
    Database log(file);
    auto writes = [&] {
        auto rows = log.rows("SELECT T, OP, K FROM WRITES ORDER BY rowid");
        log.exec("DELETE FROM WRITES");
        return rows;
    };
    using Rows = std::vector<std::vector<std::string>>;
    ASSERT_EQ(writes(), Rows {}) << "opening a current store writes nothing";

    struct Step {
        const char* what;
        std::function<void()> change;
        Rows expected;
    };
    const Step steps[] = {
        { "nothing changed", [] {}, {} },
        { "one activity and one day",
          [&] {
              loadedActivities[3]->setSeconds(100);
              loadedDays[41]->setSeconds(100);
              loadedDays[41]->setSeconds(101);
          },
          { { "ZACTIVITY", "UPDATE", "4" }, { "ZDAYACTIVITY", "UPDATE", "42" } } },
        { "a value set to what it already is", [&] { loadedActivities[0]->setName("n"); }, {} },
        { "an insert",
          [&] { context.insert(std::make_shared<DayActivity>("2024-01-02", "k", 1)); },
          { { "ZDAYACTIVITY", "INSERT", "101" }, { "Z_PRIMARYKEY", "UPDATE", "2" } } },
        { "a removal", [&] { context.remove(loadedDays[0]); }, { { "ZDAYACTIVITY", "DELETE", "1" } } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(context.save(), std::nullopt);
        EXPECT_EQ(writes(), step.expected);
    }
    EXPECT_EQ(log.value("SELECT group_concat(Z_OPT, '') FROM (SELECT Z_OPT FROM ZACTIVITY ORDER BY Z_PK)"), "1112111111");
    EXPECT_EQ(log.value("SELECT Z_OPT FROM ZDAYACTIVITY WHERE Z_PK = 42"), "2");
    EXPECT_EQ(loadedDays[41]->storeState().version, 2);
}

TEST(SqliteStoreTest, NewKeysContinueFromTheStoredMaximum)
{
    TempDir dir;
    const auto file = dir / "Activities.store";
    openStore(file).reset();
    Database(file).exec("UPDATE Z_PRIMARYKEY SET Z_MAX = 41 WHERE Z_ENT = 1");

    auto store = openStore(file);
    auto a = std::make_shared<Activity>("app:a", "A", Category::pending, 0);
    auto b = std::make_shared<Activity>("app:b", "B", Category::pending, 0);
    store->mainContext().insert(a);
    store->mainContext().insert(b);
    ASSERT_EQ(store->mainContext().save(), std::nullopt);
    EXPECT_EQ(a->storeState().primaryKey, 42);
    EXPECT_EQ(b->storeState().primaryKey, 43);
    EXPECT_EQ(Database(file).value("SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_ENT = 1"), "43");
}

TEST(SqliteStoreTest, RemovedRecordsAreGone)
{
    TempDir dir;
    const auto file = dir / "Activities.store";
    std::shared_ptr<DayActivity> kept;
    {
        auto store = openStore(file);
        auto& context = store->mainContext();
        for (const char* key : { "a", "b", "c" })
            context.insert(std::make_shared<DayActivity>("2024-01-01", key, 1));
        ASSERT_EQ(context.save(), std::nullopt);
        auto loaded = days(context);
        kept = loaded[2];

        context.remove(loaded[0]);
        EXPECT_THAT(days(context), ElementsAre(loaded[1], loaded[2])) << "a pending removal is not fetched";
        context.remove(loaded[1]);
        context.insert(loaded[1]); // taken back before the save
        auto unsaved = std::make_shared<DayActivity>("2024-01-01", "d", 1);
        context.insert(unsaved);
        context.remove(unsaved);
        ASSERT_EQ(context.save(), std::nullopt);

        EXPECT_EQ(loaded[0]->storeState().observer, nullptr);
        EXPECT_EQ(unsaved->storeState().observer, nullptr);
        EXPECT_THAT(days(context), ElementsAre(loaded[1], loaded[2]));
    }
    auto store = openStore(file);
    std::vector<std::string> ids;
    for (const auto& day : days(store->mainContext()))
        ids.push_back(day->id());
    EXPECT_THAT(ids, ElementsAre("2024-01-01|b", "2024-01-01|c"));

    // A record that outlives its store no longer reports to it.
    store.reset();
    kept->setSeconds(5);
    EXPECT_EQ(kept->storeState().observer, nullptr);
}

// The reads of the history by day see the context as the full fetch does: stored rows, unsaved
// seconds, unsaved records and pending removals; the day's records are the same instances.
TEST(SqliteStoreTest, ADayAndTheFiguresOfEveryDayMatchTheFullFetch)
{
    TempDir dir;
    const auto file = dir / "Activities.store";
    {
        auto store = openStore(file);
        auto& context = store->mainContext();
        for (const char* day : { "2024-01-01", "2024-01-02", "2024-01-03" }) {
            for (const char* key : { "app:a", "site:b", "app:c" })
                context.insert(std::make_shared<DayActivity>(day, key, 10));
        }
        ASSERT_EQ(context.save(), std::nullopt);
    }
    auto store = openStore(file);
    auto& context = store->mainContext();
    auto second = context.fetchDayActivities("2024-01-02");
    ASSERT_TRUE(second);
    ASSERT_EQ(second.value().size(), 3U);
    second.value()[0]->setSeconds(12.5);               // unsaved change
    context.remove(second.value()[1]);                 // pending removal
    context.insert(std::make_shared<DayActivity>("2024-01-02", "app:new", 3)); // unsaved record
    context.insert(std::make_shared<DayActivity>("2024-01-04", "app:new", 4));

    // The full fetch is the reference for both reads.
    std::map<std::string, std::shared_ptr<DayActivity>> full;
    for (const auto& record : days(context))
        full.emplace(record->id(), record);
    EXPECT_EQ(full.at("2024-01-02|app:a"), second.value()[0]) << "one instance per record";

    for (const char* day : { "2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05" }) {
        SCOPED_TRACE(day);
        const auto fetched = context.fetchDayActivities(day);
        ASSERT_TRUE(fetched);
        std::set<std::shared_ptr<DayActivity>> expected;
        for (const auto& [id, record] : full) {
            if (record->day() == day)
                expected.insert(record);
        }
        EXPECT_EQ(std::set(fetched.value().begin(), fetched.value().end()), expected);
    }

    std::map<std::string, double> visited;
    ASSERT_EQ(context.visitDaySeconds([&](const ModelContext::DaySeconds& record) {
        EXPECT_TRUE(visited.emplace(DayActivity::makeID(std::string(record.day), std::string(record.key)),
                                    record.seconds).second);
    }), std::nullopt);
    std::map<std::string, double> expected;
    for (const auto& [id, record] : full)
        expected.emplace(id, record->seconds());
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(visited.at("2024-01-02|app:a"), 12.5);
    EXPECT_FALSE(visited.contains("2024-01-02|site:b"));

    // The reads by day use an index, which leaves the layout as every reader knows it.
    ASSERT_EQ(context.save(), std::nullopt);
    store.reset();
    Database db(file);
    EXPECT_EQ(db.value("SELECT sql FROM sqlite_master WHERE name = 'ZDAYACTIVITY_ZDAY_INDEX'"),
              "CREATE INDEX ZDAYACTIVITY_ZDAY_INDEX ON ZDAYACTIVITY (ZDAY)");
    const auto plan = db.rows("EXPLAIN QUERY PLAN SELECT ZKEY, ZSECONDS FROM ZDAYACTIVITY WHERE ZDAY = 'x'");
    ASSERT_EQ(plan.size(), 1U);
    EXPECT_THAT(plan[0].back(), ::testing::HasSubstr("USING INDEX ZDAYACTIVITY_ZDAY_INDEX"));
    EXPECT_EQ(columns(db, "ZDAYACTIVITY"),
              (std::vector<std::string> { "Z_PK", "Z_ENT", "Z_OPT", "ZSECONDS", "ZID", "ZDAY", "ZKEY" }));
    EXPECT_TRUE(openStore(file)) << "the file still opens";
}

TEST(SqliteStoreTest, HasChangesFollowsPendingWork)
{
    TempDir dir;
    auto store = openStore(dir / "Activities.store");
    auto& context = store->mainContext();
    auto activity = std::make_shared<Activity>("app:a", "A", Category::pending, 0);
    auto day = std::make_shared<DayActivity>("2024-01-01", "app:a", 0);

    struct Step {
        const char* what;
        std::function<void()> action;
        bool expected;
    };
    const Step steps[] = {
        { "fresh store", [] {}, false },
        { "insert", [&] { context.insert(activity); }, true },
        { "save", [&] { EXPECT_EQ(context.save(), std::nullopt); }, false },
        { "attribute change", [&] { activity->setCategory(Category::production); }, true },
        { "save again", [&] { EXPECT_EQ(context.save(), std::nullopt); }, false },
        { "same value again", [&] { activity->setCategory(Category::production); }, false },
        { "insert then remove", [&] { context.insert(day); context.remove(day); }, false },
        { "remove a stored record", [&] { context.remove(activity); }, true },
        { "save the removal", [&] { EXPECT_EQ(context.save(), std::nullopt); }, false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.action();
        EXPECT_EQ(context.hasChanges(), step.expected);
    }
}

TEST(SqliteStoreTest, ChangesAreAnnounced)
{
    TempDir dir;
    auto store = openStore(dir / "Activities.store");
    auto& context = store->mainContext();
    auto activity = std::make_shared<Activity>("app:a", "A", Category::pending, 0);
    auto stranger = std::make_shared<Activity>("app:b", "B", Category::pending, 0);
    std::vector<const ModelObject*> seen;
    const auto subscription = context.objectDidChange().subscribe([&](const ModelObject* object) { seen.push_back(object); });

    context.insert(activity);
    activity->setSeconds(1);
    ASSERT_EQ(context.save(), std::nullopt);
    activity->setName("A2");
    activity->setName("A2");
    stranger->setName("B2");
    EXPECT_THAT(seen, ElementsAre(activity.get(), activity.get()));
}

TEST(SqliteStoreTest, DuplicateKeyFailsThatRecordOnly)
{
    TempDir dir;
    const auto file = dir / "Activities.store";
    auto store = openStore(file);
    auto& context = store->mainContext();
    auto first = std::make_shared<Activity>("app:same", "A", Category::pending, 1);
    auto second = std::make_shared<Activity>("app:same", "B", Category::pending, 2);
    auto other = std::make_shared<Activity>("app:other", "O", Category::pending, 3);
    auto day = std::make_shared<DayActivity>("2024-01-01", "app:other", 3);
    context.insert(first);
    context.insert(second);
    context.insert(other);
    context.insert(day);

    const auto error = context.save();
    ASSERT_TRUE(error) << "the duplicate is reported";
    EXPECT_EQ(error->code, SQLITE_CONSTRAINT);
    EXPECT_THAT(error->message, ::testing::HasSubstr("UNIQUE"));
    EXPECT_STREQ(StoreError::domain, "Balcora.Storage");
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(second->storeState().primaryKey, 0) << "the duplicate stays pending";
    EXPECT_NE(first->storeState().primaryKey, 0) << "the others are saved all the same";
    EXPECT_NE(other->storeState().primaryKey, 0);
    EXPECT_NE(day->storeState().primaryKey, 0);
    EXPECT_EQ(Database(file).value("SELECT group_concat(ZNAME, ',') FROM (SELECT ZNAME FROM ZACTIVITY ORDER BY Z_PK)"),
              "A,O");

    // Later saves keep working while the duplicate is pending, and it is retried each time.
    other->setSeconds(10);
    EXPECT_TRUE(context.save());
    EXPECT_EQ(Database(file).value("SELECT ZSECONDS FROM ZACTIVITY WHERE ZKEY = 'app:other'"), "10.0");
    context.remove(second);
    ASSERT_EQ(context.save(), std::nullopt);
    EXPECT_FALSE(context.hasChanges());

    // A stored record renamed onto another's key fails the same way, alone.
    auto third = std::make_shared<Activity>("app:third", "C", Category::pending, 3);
    context.insert(third);
    ASSERT_EQ(context.save(), std::nullopt);
    third->setKey("app:same");
    other->setSeconds(11);
    const auto renamed = context.save();
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->code, SQLITE_CONSTRAINT);
    EXPECT_TRUE(third->storeState().dirty);
    EXPECT_FALSE(other->storeState().dirty);
    EXPECT_EQ(Database(file).value("SELECT ZSECONDS FROM ZACTIVITY WHERE ZKEY = 'app:other'"), "11.0");
    third->setKey("app:third");
    ASSERT_EQ(context.save(), std::nullopt);
    EXPECT_FALSE(context.hasChanges());
}

// When the start-up fetch fails, the tracker makes new records for keys the file holds. They take
// the stored rows over: nothing is inserted twice and the save does not fail for the whole run.
TEST(SqliteStoreTest, NewRecordsTakeOverStoredRowsTheContextNeverFetched)
{
    TempDir dir;
    const auto file = dir / "Activities.store";
    {
        auto store = openStore(file);
        auto& context = store->mainContext();
        auto stored = std::make_shared<Activity>("app:a", "Old name", Category::production, 100);
        stored->setLastUsedAt(Date::fromReference(1000));
        context.insert(stored);
        context.insert(std::make_shared<DayActivity>("2024-01-01", "app:a", 40));
        ASSERT_EQ(context.save(), std::nullopt);
    }

    auto store = openStore(file);
    auto& context = store->mainContext();
    auto fresh = std::make_shared<Activity>("app:a", "New name", Category::pending, 5);
    fresh->setLastUsedAt(Date::fromReference(2000));
    auto freshDay = std::make_shared<DayActivity>("2024-01-01", "app:a", 3);
    auto unrelated = std::make_shared<Activity>("app:b", "B", Category::pending, 1);
    int announced = 0;
    auto connection = context.objectDidChange().subscribe([&](const ModelObject* object) {
        if (object == fresh.get())
            ++announced;
    });
    context.insert(fresh);
    context.insert(freshDay);
    context.insert(unrelated);
    ASSERT_EQ(context.save(), std::nullopt);
    EXPECT_FALSE(context.hasChanges());

    Database db(file);
    EXPECT_EQ(db.rows("SELECT Z_PK, Z_OPT, ZSECONDS, ZNAME, ZCATEGORYVALUE, ZLASTUSEDAT FROM ZACTIVITY ORDER BY Z_PK"),
              (std::vector<std::vector<std::string>> { { "1", "2", "105.0", "New name", "production", "2000" },
                                                       { "2", "1", "1.0", "B", "pending", "NULL" } }));
    EXPECT_EQ(db.value("SELECT count(*) || ' ' || ZSECONDS FROM ZDAYACTIVITY"), "1 43.0");
    // The record in memory is the stored one now, with its values.
    EXPECT_EQ(fresh->storeState().primaryKey, 1);
    EXPECT_EQ(fresh->seconds(), 105);
    EXPECT_EQ(fresh->categoryValue(), "production");
    EXPECT_GT(announced, 0);
    EXPECT_EQ(freshDay->seconds(), 43);
    const auto fetched = activities(context);
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[0], fresh);
    EXPECT_EQ(days(context), std::vector<std::shared_ptr<DayActivity>> { freshDay });

    fresh->setSeconds(106);
    ASSERT_EQ(context.save(), std::nullopt);
    EXPECT_EQ(db.value("SELECT ZSECONDS || ' ' || Z_OPT FROM ZACTIVITY WHERE Z_PK = 1"), "106.0 3");
}

// Another process holding the write lock: the save fails at once instead of making the main thread
// wait, keeps its changes and writes them at the next save.
TEST(SqliteStoreTest, LockedStoreFailsTheSaveAtOnceAndKeepsTheChanges)
{
    TempDir dir;
    const auto file = dir / "Activities.store";
    auto store = openStore(file);
    auto& context = store->mainContext();
    auto record = std::make_shared<Activity>("app:a", "A", Category::pending, 1);
    context.insert(record);

    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        Database other(file);
        other.exec("BEGIN IMMEDIATE");
        locked.set_value();
        // A save that waited for the lock would see it released here and succeed.
        release.get_future().wait_for(std::chrono::milliseconds(1500));
        other.exec("COMMIT");
    });
    locked.get_future().wait();
    const auto error = context.save();
    release.set_value();
    holder.join();

    ASSERT_TRUE(error) << "the save waited for the lock";
    EXPECT_EQ(error->code & 0xFF, SQLITE_BUSY);
    EXPECT_FALSE(error->message.empty());
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(record->storeState().primaryKey, 0);

    ASSERT_EQ(context.save(), std::nullopt);
    EXPECT_EQ(Database(file).value("SELECT ZKEY FROM ZACTIVITY"), "app:a");
}

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Which applications and sites were used each day is for the owner's eyes only.
TEST(SqliteStoreTest, StoreFilesAreTheOwnersOnly)
{
    const mode_t saved = umask(022);
    TempDir dir;
    const auto folder = dir / "data" / "com.corvanth.balcora";
    const auto file = folder / "Activities.store";
    {
        auto store = openStore(file);
        store->mainContext().insert(std::make_shared<Activity>("app:a", "A", Category::pending, 1));
        ASSERT_EQ(store->mainContext().save(), std::nullopt);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(dir / "data"), 0700u);
        for (const char* suffix : { "", "-wal", "-shm" }) {
            SCOPED_TRACE(suffix);
            EXPECT_EQ(modeOf(file.string() + suffix), 0600u);
        }
    }

    // A store of an earlier run, open to everyone, is closed up at the next launch.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    {
        Database other(file);
        other.exec("INSERT INTO ZACTIVITY (Z_PK, Z_ENT, Z_OPT, ZKEY, ZNAME, ZCATEGORYVALUE, ZSECONDS) "
                   "VALUES (9, 1, 1, 'app:w', 'W', 'pending', 1)");
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::permissions(file.string() + suffix, std::filesystem::perms(0644));
        auto store = openStore(file);
        EXPECT_EQ(modeOf(folder), 0700u);
        for (const char* suffix : { "", "-wal", "-shm" }) {
            SCOPED_TRACE(suffix);
            EXPECT_EQ(modeOf(file.string() + suffix), 0600u);
        }
    }
    umask(saved);
}

// Lowers this process's file-size limit to zero: every write to a regular file then fails with
// EFBIG, as writes fail on a full disk. Root is not exempt from RLIMIT_FSIZE (unlike from file
// permissions), it needs no mount and it is undone exactly. SIGXFSZ is ignored meanwhile so that the
// write returns its error instead of ending the process.
class NoFileGrowth {
public:
    NoFileGrowth()
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = 0;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~NoFileGrowth()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    NoFileGrowth(const NoFileGrowth&) = delete;
    NoFileGrowth& operator=(const NoFileGrowth&) = delete;

private:
    rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

TEST(SqliteStoreTest, FailedWriteKeepsChangesForTheNextSave)
{
    TempDir dir;
    const auto file = dir / "Activities.store";
    auto store = openStore(file);
    auto& context = store->mainContext();
    auto stored = std::make_shared<Activity>("app:a", "A", Category::pending, 1);
    context.insert(stored);
    ASSERT_EQ(context.save(), std::nullopt);

    stored->setSeconds(2);
    auto fresh = std::make_shared<DayActivity>("2024-01-01", "app:a", 2);
    context.insert(fresh);
    {
        NoFileGrowth full;
        const auto error = context.save();
        ASSERT_TRUE(error) << "a save that cannot write must not report success";
        EXPECT_NE(error->code, SQLITE_OK);
        EXPECT_FALSE(error->message.empty());
    }
    EXPECT_TRUE(context.hasChanges());
    EXPECT_TRUE(stored->storeState().dirty);
    EXPECT_EQ(stored->storeState().version, 1);
    EXPECT_EQ(fresh->storeState().primaryKey, 0);
    EXPECT_EQ(Database(file).value("SELECT ZSECONDS FROM ZACTIVITY"), "1.0") << "the last commit still stands";

    ASSERT_EQ(context.save(), std::nullopt);
    EXPECT_FALSE(context.hasChanges());
    store.reset();

    Database db(file);
    EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.value("SELECT ZSECONDS || ' ' || Z_OPT FROM ZACTIVITY"), "2.0 2");
    EXPECT_EQ(db.value("SELECT ZID || ' ' || Z_PK FROM ZDAYACTIVITY"), "2024-01-01|app:a 1");
}

TEST(SqliteStoreTest, ActivityOnlyStoreIsUpgradedWithItsData)
{
    TempDir dir;
    const auto file = dir / "Activities.store";
    fixtures::LegacyStoreContents contents;
    contents.activities = {
        { "app:com.apple.finder", "Finder", "ignored", 42.5, 700000000.5, std::string("pending") },
        { "site:example.org", "example.org", "consumption", 3600, std::nullopt, std::nullopt },
    };
    fixtures::writeLegacyStore(file, contents);
    {
        auto store = openStore(file);
        ASSERT_TRUE(store);
        auto& context = store->mainContext();
        const auto loaded = activities(context);
        ASSERT_EQ(loaded.size(), 2u);
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            SCOPED_TRACE(contents.activities[i].key);
            EXPECT_EQ(loaded[i]->key(), contents.activities[i].key);
            EXPECT_EQ(loaded[i]->name(), contents.activities[i].name);
            EXPECT_EQ(loaded[i]->categoryValue(), contents.activities[i].categoryValue);
            EXPECT_EQ(loaded[i]->seconds(), contents.activities[i].seconds);
            EXPECT_EQ(loaded[i]->lastUsedAt().has_value(), contents.activities[i].lastUsedAt.has_value());
            if (contents.activities[i].lastUsedAt) {
                EXPECT_EQ(loaded[i]->lastUsedAt()->referenceSeconds(), *contents.activities[i].lastUsedAt);
            }
            EXPECT_EQ(loaded[i]->previousCategoryValue(), contents.activities[i].previousCategoryValue);
            EXPECT_EQ(loaded[i]->storeState().version, 3);
        }
        EXPECT_TRUE(days(context).empty());
        context.insert(std::make_shared<DayActivity>("2024-01-01", "site:example.org", 5));
        context.insert(std::make_shared<Activity>("app:new", "New", Category::pending, 0));
        ASSERT_EQ(context.save(), std::nullopt);
    }

    Database db(file);
    EXPECT_EQ(db.value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.rows("SELECT Z_ENT, Z_NAME, Z_SUPER, Z_MAX FROM Z_PRIMARYKEY ORDER BY Z_ENT"),
              (std::vector<std::vector<std::string>> { { "1", "Activity", "0", "3" }, { "2", "DayActivity", "0", "1" } }));
    EXPECT_THAT(columns(db, "ZDAYACTIVITY"), ElementsAre("Z_PK", "Z_ENT", "Z_OPT", "ZSECONDS", "ZID", "ZDAY", "ZKEY"));
    const auto metadata = summarize(db.blob("SELECT Z_PLIST FROM Z_METADATA"));
    EXPECT_EQ(metadata.hashLengths, (std::map<std::string, std::uint64_t> { { "Activity", 32 }, { "DayActivity", 32 } }));
    EXPECT_EQ(metadata.uuid, contents.uuid);
    EXPECT_TRUE(metadata.keys.count("NSAutoVacuumLevel")) << "keys of the old metadata are kept";

    // Opened again, it is a current store and is left as it is.
    const auto before = db.blob("SELECT Z_PLIST FROM Z_METADATA");
    auto store = openStore(file);
    EXPECT_EQ(activities(store->mainContext()).size(), 3u);
    EXPECT_EQ(days(store->mainContext()).size(), 1u);
    EXPECT_EQ(db.blob("SELECT Z_PLIST FROM Z_METADATA"), before);
}

// An early one-entity store predates the use and previous-classification attributes.
TEST(SqliteStoreTest, StoreWithoutTheOptionalColumnsGetsThem)
{
    using fixtures::LegacyStoreContents;
    struct Case {
        const char* what;
        std::vector<std::string> entities;
    };
    const Case cases[] = {
        { "one entity", { "Activity" } },
        { "two entities", { "Activity", "DayActivity" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto file = dir / "Activities.store";
        LegacyStoreContents contents;
        contents.entities = c.entities;
        contents.activities = { { "app:a", "A", "production", 12, std::nullopt, std::nullopt } };
        fixtures::writeLegacyStore(file, contents);
        Database(file).exec("ALTER TABLE ZACTIVITY DROP COLUMN ZLASTUSEDAT; "
                            "ALTER TABLE ZACTIVITY DROP COLUMN ZPREVIOUSCATEGORYVALUE");
        {
            auto store = openStore(file);
            ASSERT_TRUE(store);
            const auto loaded = activities(store->mainContext());
            ASSERT_EQ(loaded.size(), 1u);
            EXPECT_EQ(loaded[0]->seconds(), 12);
            EXPECT_EQ(loaded[0]->categoryValue(), "production");
            EXPECT_FALSE(loaded[0]->lastUsedAt());
            loaded[0]->setLastUsedAt(Date::fromReference(5));
            loaded[0]->setPreviousCategoryValue(std::string("pending"));
            ASSERT_EQ(store->mainContext().save(), std::nullopt);
        }
        Database db(file);
        EXPECT_EQ(db.value("SELECT ZLASTUSEDAT || ' ' || ZPREVIOUSCATEGORYVALUE FROM ZACTIVITY"), "5 pending");
        EXPECT_EQ(db.value("SELECT count(*) FROM sqlite_master WHERE name = 'ZDAYACTIVITY'"), "1");
    }
}

std::set<std::string> listing(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(SqliteStoreTest, UnusableFilesFailToOpenAndStayUntouched)
{
    using fixtures::LegacyStoreContents;
    using fixtures::MetadataRow;
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        int code;
    };
    const auto legacy = [](LegacyStoreContents contents, std::string then = {}) {
        return [contents, then](const std::filesystem::path& file) {
            fixtures::writeLegacyStore(file, contents);
            if (!then.empty())
                Database(file).exec(then);
        };
    };
    LegacyStoreContents noMetadata;
    noMetadata.metadata = MetadataRow::absent;
    LegacyStoreContents nullBlob;
    nullBlob.metadata = MetadataRow::nullBlob;
    LegacyStoreContents unknown;
    unknown.entities = { "Activity", "Session" };
    LegacyStoreContents current;
    current.entities = { "Activity", "DayActivity" };

    const Case cases[] = {
        { "not a database",
          [](const std::filesystem::path& file) { fixtures::writeFile(file, std::string(3000, 'x') + "\nnot sqlite\n"); },
          SQLITE_NOTADB },
        { "a foreign database", [](const std::filesystem::path& file) { Database(file).exec("CREATE TABLE notes (t TEXT)"); },
          SQLITE_CORRUPT },
        { "no metadata row", legacy(noMetadata), SQLITE_CORRUPT },
        { "null metadata blob", legacy(nullBlob), SQLITE_CORRUPT },
        { "metadata not a property list", legacy({}, "UPDATE Z_METADATA SET Z_PLIST = x'00ff00ff'"), SQLITE_CORRUPT },
        { "metadata a string", legacy({}, "UPDATE Z_METADATA SET Z_PLIST = CAST('<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>' AS BLOB)"),
          SQLITE_CORRUPT },
        { "unknown entity", legacy(unknown), SQLITE_CORRUPT },
        { "column missing", legacy({}, "ALTER TABLE ZACTIVITY DROP COLUMN ZNAME"), SQLITE_CORRUPT },
        { "no activity table", legacy({}, "DROP TABLE ZACTIVITY"), SQLITE_CORRUPT },
        { "day table missing", legacy(current, "DROP TABLE ZDAYACTIVITY"), SQLITE_CORRUPT },
        { "day table though one entity", legacy({}, "CREATE TABLE ZDAYACTIVITY (Z_PK INTEGER PRIMARY KEY)"),
          SQLITE_CORRUPT },
        { "entity not registered", legacy({}, "DELETE FROM Z_PRIMARYKEY"), SQLITE_CORRUPT },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto file = dir / "Activities.store";
        c.make(file);
        const auto bytes = fixtures::readFile(file);
        const auto files = listing(dir.path());

        const auto opened = SqliteStore::open(file.string());
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, c.code);
        EXPECT_FALSE(opened.error().localizedDescription().empty());
        EXPECT_EQ(fixtures::readFile(file), bytes);
        EXPECT_EQ(listing(dir.path()), files);
    }
}

TEST(SqliteStoreTest, FolderThatCannotBeCreatedIsAnError)
{
    TempDir dir;
    fixtures::writeFile(dir / "plain", "a file, not a folder");
    const auto opened = SqliteStore::open((dir / "plain" / "Activities.store").string());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, SQLITE_CANTOPEN);
    EXPECT_THAT(opened.error().message, ::testing::HasSubstr((dir / "plain").string()));
}

} // namespace
} // namespace balcora
