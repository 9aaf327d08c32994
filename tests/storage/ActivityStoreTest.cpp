#include "storage/ActivityStore.h"

#include "storage/LegacyStoreFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace balcora {
namespace {

using fixtures::Database;
using fixtures::LegacyStoreContents;
using fixtures::MetadataRow;
using fixtures::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The application-support folder with its three store locations.
class ActivityStoreTest : public ::testing::Test {
protected:
    std::filesystem::path current() const { return m_support / "com.corvanth.balcora" / "Activities.store"; }
    std::filesystem::path firstLegacy() const { return m_support / "com.local.Balcora" / "Activities.store"; }
    std::filesystem::path secondLegacy() const { return m_support / "default.store"; }
    const std::filesystem::path& support() const { return m_support; }

    void writeLegacy(const std::filesystem::path& file, const LegacyStoreContents& contents)
    {
        std::filesystem::create_directories(file.parent_path());
        fixtures::writeLegacyStore(file, contents);
    }

    static LegacyStoreContents activityStore(std::vector<std::string> keys)
    {
        LegacyStoreContents contents;
        for (auto& key : keys)
            contents.activities.push_back({ key, "Name of " + key, "production", 10, 700000000.0, std::nullopt });
        return contents;
    }

    static LegacyStoreContents twoEntityStore(std::vector<std::string> keys)
    {
        auto contents = activityStore(std::move(keys));
        contents.entities = { "Activity", "DayActivity" };
        return contents;
    }

    // The keys of the activities the store at the current location opens with.
    std::vector<std::string> openedKeys()
    {
        auto opened = ActivityStore::open(m_support);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        std::vector<std::string> keys;
        if (!opened)
            return keys;
        auto activities = opened.value()->mainContext().fetchActivities();
        EXPECT_TRUE(activities);
        for (const auto& activity : activities.value())
            keys.push_back(activity->key());
        return keys;
    }

    // Files left behind by an import.
    std::vector<std::string> importLeftovers() const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_support, ignored)) {
            const auto name = entry.path().filename().string();
            if (name.rfind("import-", 0) == 0)
                names.push_back(name);
        }
        return names;
    }

private:
    TempDir m_dir;
    std::filesystem::path m_support = m_dir / "share";
};

TEST_F(ActivityStoreTest, NothingAnywhereCreatesAnEmptyStore)
{
    EXPECT_TRUE(openedKeys().empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(current()));
    EXPECT_THAT(importLeftovers(), ElementsAre());
    EXPECT_FALSE(std::filesystem::exists(firstLegacy()));
}

TEST_F(ActivityStoreTest, ExistingStoreLeavesLegacyLocationsAlone)
{
    {
        auto store = std::move(ActivityStore::open(support())).value();
        store->mainContext().insert(std::make_shared<Activity>("app:current", "C", Category::pending, 1));
        ASSERT_EQ(store->mainContext().save(), std::nullopt);
    }
    std::filesystem::create_directories(firstLegacy().parent_path());
    fixtures::writeFile(firstLegacy(), "not a database at all");
    writeLegacy(secondLegacy(), activityStore({ "app:legacy" }));

    EXPECT_THAT(openedKeys(), ElementsAre("app:current"));
    EXPECT_EQ(fixtures::readFile(firstLegacy()), "not a database at all");
}

TEST_F(ActivityStoreTest, FirstLegacyStoreIsImportedAndKept)
{
    auto contents = activityStore({ "app:com.apple.finder", "site:example.org" });
    contents.activities[0].categoryValue = "ignored";
    contents.activities[0].previousCategoryValue = "neutral";
    contents.activities[1].seconds = 1234.5;
    contents.activities[1].lastUsedAt = std::nullopt;
    writeLegacy(firstLegacy(), contents);
    writeLegacy(secondLegacy(), activityStore({ "app:second" }));
    const auto legacyBytes = fixtures::readFile(firstLegacy());

    {
        auto opened = ActivityStore::open(support());
        ASSERT_TRUE(opened) << opened.error().message;
        auto& context = opened.value()->mainContext();
        const auto activities = context.fetchActivities().value();
        ASSERT_EQ(activities.size(), 2u);
        for (std::size_t i = 0; i < activities.size(); ++i) {
            SCOPED_TRACE(contents.activities[i].key);
            EXPECT_EQ(activities[i]->key(), contents.activities[i].key);
            EXPECT_EQ(activities[i]->name(), contents.activities[i].name);
            EXPECT_EQ(activities[i]->categoryValue(), contents.activities[i].categoryValue);
            EXPECT_EQ(activities[i]->seconds(), contents.activities[i].seconds);
            EXPECT_EQ(activities[i]->previousCategoryValue(), contents.activities[i].previousCategoryValue);
            EXPECT_EQ(activities[i]->lastUsedAt().has_value(), contents.activities[i].lastUsedAt.has_value());
        }
        EXPECT_EQ(activities[0]->lastUsedAt()->referenceSeconds(), 700000000.0);
        // The imported store works with both record types.
        context.insert(std::make_shared<DayActivity>("2024-01-01", "site:example.org", 3));
        EXPECT_EQ(context.save(), std::nullopt);
    }
    EXPECT_EQ(fixtures::readFile(firstLegacy()), legacyBytes);
    EXPECT_THAT(importLeftovers(), ElementsAre());

    // Once in place the import is never repeated, even when the legacy store changes.
    std::filesystem::remove(firstLegacy());
    writeLegacy(firstLegacy(), activityStore({ "app:changed" }));
    EXPECT_THAT(openedKeys(), ElementsAre("app:com.apple.finder", "site:example.org"));
}

TEST_F(ActivityStoreTest, ImportedCopyIsASingleFileInDeleteMode)
{
    writeLegacy(firstLegacy(), activityStore({ "app:a" }));
    // Committed rows still in the legacy store's write-ahead log belong in the copy.
    Database writer(firstLegacy());
    writer.exec("INSERT INTO ZACTIVITY (Z_PK, Z_ENT, Z_OPT, ZKEY, ZNAME, ZCATEGORYVALUE, ZSECONDS) "
                "VALUES (2, 1, 1, 'app:in-wal', 'W', 'pending', 1)");
    ASSERT_TRUE(std::filesystem::exists(firstLegacy().string() + "-wal"));

    std::filesystem::create_directories(current().parent_path());
    const auto imported = ActivityStore::importLegacy(firstLegacy(), current());
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_TRUE(imported.value());
    EXPECT_FALSE(std::filesystem::exists(current().string() + "-wal"));
    {
        Database copy(current(), SQLITE_OPEN_READONLY);
        EXPECT_EQ(copy.value("PRAGMA journal_mode"), "delete");
        EXPECT_EQ(copy.value("SELECT group_concat(ZKEY, ',') FROM ZACTIVITY"), "app:a,app:in-wal");
    }
    EXPECT_THAT(importLeftovers(), ElementsAre());
    EXPECT_THAT(openedKeys(), ElementsAre("app:a", "app:in-wal"));
}

TEST_F(ActivityStoreTest, SecondLocationIsTriedWhenTheFirstHoldsNoActivityStore)
{
    LegacyStoreContents noMetadata = activityStore({ "app:first" });
    noMetadata.metadata = MetadataRow::absent;
    LegacyStoreContents nullBlob = activityStore({ "app:first" });
    nullBlob.metadata = MetadataRow::nullBlob;
    LegacyStoreContents otherEntity = activityStore({ "app:first" });
    otherEntity.entities = { "Session" };

    const std::pair<const char*, LegacyStoreContents> firsts[] = {
        { "two entities", twoEntityStore({ "app:first" }) },
        { "no metadata row", noMetadata },
        { "null metadata blob", nullBlob },
        { "another entity", otherEntity },
    };
    for (const auto& [what, first] : firsts) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(support());
        writeLegacy(firstLegacy(), first);
        writeLegacy(secondLegacy(), activityStore({ "app:second" }));
        EXPECT_THAT(openedKeys(), ElementsAre("app:second"));
        EXPECT_THAT(importLeftovers(), ElementsAre());
        EXPECT_TRUE(std::filesystem::exists(firstLegacy()));
    }
}

TEST_F(ActivityStoreTest, NoImportableStoreStartsEmpty)
{
    writeLegacy(secondLegacy(), twoEntityStore({ "app:second" }));
    EXPECT_THAT(openedKeys(), ElementsAre());
    EXPECT_THAT(importLeftovers(), ElementsAre());
}

TEST_F(ActivityStoreTest, UnreadableLegacyStoreFailsTheOpening)
{
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        int code;
        const char* message;
    };
    const Case cases[] = {
        { "not a database", [](const auto& file) { fixtures::writeFile(file, std::string(2048, '\x07')); },
          SQLITE_NOTADB, "file is not a database" },
        { "metadata not a property list",
          [](const auto& file) {
              fixtures::writeLegacyStore(file, {});
              Database(file).exec("UPDATE Z_METADATA SET Z_PLIST = x'62706c6973743030ffff'");
          },
          SQLITE_CORRUPT, "metadados" },
        { "activity table missing",
          [](const auto& file) {
              fixtures::writeLegacyStore(file, {});
              Database(file).exec("DROP TABLE ZACTIVITY");
          },
          SQLITE_ERROR, "no such table: ZACTIVITY" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(support());
        std::filesystem::create_directories(firstLegacy().parent_path());
        c.make(firstLegacy());
        writeLegacy(secondLegacy(), activityStore({ "app:second" }));
        const auto legacyBytes = fixtures::readFile(firstLegacy());

        const auto opened = ActivityStore::open(support());
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, c.code);
        EXPECT_THAT(opened.error().localizedDescription(), HasSubstr(c.message));
        EXPECT_FALSE(std::filesystem::exists(current()));
        EXPECT_THAT(importLeftovers(), ElementsAre());
        EXPECT_EQ(fixtures::readFile(firstLegacy()), legacyBytes);
    }
}

TEST_F(ActivityStoreTest, CorruptCurrentStoreFailsAndNothingIsTouched)
{
    const std::pair<const char*, std::function<void(const std::filesystem::path&)>> cases[] = {
        { "not a database", [](const auto& file) { fixtures::writeFile(file, "SQLite format 2\nsomething else"); } },
        { "broken schema",
          [](const auto& file) {
              fixtures::writeLegacyStore(file, {});
              Database(file).exec("DROP TABLE Z_PRIMARYKEY");
          } },
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(support());
        std::filesystem::create_directories(current().parent_path());
        make(current());
        writeLegacy(firstLegacy(), activityStore({ "app:first" }));
        writeLegacy(secondLegacy(), activityStore({ "app:second" }));
        const std::vector<std::string> before { fixtures::readFile(current()), fixtures::readFile(firstLegacy()),
                                                fixtures::readFile(secondLegacy()) };

        const auto opened = ActivityStore::open(support());
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().code, SQLITE_OK);
        EXPECT_FALSE(opened.error().message.empty());
        const std::vector<std::string> after { fixtures::readFile(current()), fixtures::readFile(firstLegacy()),
                                               fixtures::readFile(secondLegacy()) };
        EXPECT_TRUE(before == after);
    }
}

TEST_F(ActivityStoreTest, IsActivityStoreReadsOnlyTheMetadataAndTheTable)
{
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::optional<bool> expected; // none: an error
    };
    const auto legacy = [](LegacyStoreContents contents, std::string then = {}) {
        return [contents, then](const std::filesystem::path& file) {
            fixtures::writeLegacyStore(file, contents);
            if (!then.empty())
                Database(file).exec(then);
        };
    };
    LegacyStoreContents noRow;
    noRow.metadata = MetadataRow::absent;
    LegacyStoreContents nullBlob;
    nullBlob.metadata = MetadataRow::nullBlob;
    LegacyStoreContents two;
    two.entities = { "Activity", "DayActivity" };
    LegacyStoreContents none;
    none.entities = {};
    const std::string xmlArray = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
    const std::string xmlHashesArray = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                       "<key>NSStoreModelVersionHashes</key><array><string>Activity</string></array>"
                                       "</dict></plist>";
    const std::string xmlActivity = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                    "<key>NSStoreModelVersionHashes</key><dict><key>Activity</key><data>AAAA</data></dict>"
                                    "</dict></plist>";

    const Case cases[] = {
        { "one-entity store", legacy({}), true },
        { "one-entity store, XML metadata", legacy({}, "UPDATE Z_METADATA SET Z_PLIST = CAST('" + xmlActivity + "' AS BLOB)"), true },
        { "two-entity store", legacy(two), false },
        { "no entities", legacy(none), false },
        { "no metadata row", legacy(noRow), false },
        { "null metadata blob", legacy(nullBlob), false },
        { "empty metadata blob", legacy({}, "UPDATE Z_METADATA SET Z_PLIST = x''"), false },
        { "no metadata table", legacy({}, "DROP TABLE Z_METADATA"), false },
        { "metadata an array", legacy({}, "UPDATE Z_METADATA SET Z_PLIST = CAST('" + xmlArray + "' AS BLOB)"), false },
        { "hashes an array", legacy({}, "UPDATE Z_METADATA SET Z_PLIST = CAST('" + xmlHashesArray + "' AS BLOB)"), false },
        { "metadata garbage", legacy({}, "UPDATE Z_METADATA SET Z_PLIST = x'0102030405'"), std::nullopt },
        { "activity table missing", legacy({}, "DROP TABLE ZACTIVITY"), std::nullopt },
        { "metadata nested too deep to parse safely",
          [](const std::filesystem::path& file) {
              fixtures::writeLegacyStore(file, {});
              std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
              for (int i = 0; i < 200000; ++i)
                  deep += "<array>";
              for (int i = 0; i < 200000; ++i)
                  deep += "</array>";
              deep += "</plist>";
              Database(file).bindBlob("UPDATE Z_METADATA SET Z_PLIST = ?", std::vector<std::uint8_t>(deep.begin(), deep.end()));
          },
          std::nullopt },
        { "no file", [](const auto&) {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto file = dir / "probe.store";
        c.make(file);
        const auto answer = ActivityStore::isActivityStore(file);
        ASSERT_EQ(answer.hasValue(), c.expected.has_value()) << (answer ? "" : answer.error().message);
        if (c.expected) {
            EXPECT_EQ(answer.value(), *c.expected);
        } else {
            EXPECT_NE(answer.error().code, SQLITE_OK);
        }
    }
}

TEST_F(ActivityStoreTest, SnapshotWaitsForALegacyStoreInUse)
{
    auto contents = activityStore({ "app:a" });
    contents.wal = false; // a rollback-journal store, where a writer's lock keeps readers out
    writeLegacy(firstLegacy(), contents);
    TempDir dir;

    struct Case {
        const char* what;
        std::chrono::milliseconds held;
        bool succeeds;
    };
    const Case cases[] = {
        { "released within the timeout", std::chrono::milliseconds(300), true },
        { "held beyond the timeout", std::chrono::milliseconds(2600), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto copy = dir / (std::string(c.what) + ".store");
        Database holder(firstLegacy());
        holder.exec("BEGIN EXCLUSIVE");
        holder.exec("UPDATE ZACTIVITY SET ZSECONDS = 99");
        std::thread release([&] {
            std::this_thread::sleep_for(c.held);
            holder.exec("COMMIT");
        });
        const auto error = ActivityStore::snapshot(firstLegacy(), copy);
        release.join();
        if (c.succeeds) {
            EXPECT_EQ(error, std::nullopt) << error->message;
            EXPECT_EQ(Database(copy).value("SELECT ZSECONDS FROM ZACTIVITY"), "99.0");
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, SQLITE_BUSY);
            EXPECT_FALSE(error->message.empty());
        }
    }
}

TEST_F(ActivityStoreTest, SnapshotOfAMissingSourceCreatesNothing)
{
    TempDir dir;
    const auto error = ActivityStore::snapshot(dir / "missing.store", dir / "copy.store");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, SQLITE_CANTOPEN);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.store"));
}

TEST_F(ActivityStoreTest, DatabaseErrorCarriesSqlitesCodeAndMessage)
{
    EXPECT_STREQ(StoreError::domain, "Balcora.Storage");
    Database db(":memory:");
    sqlite3_exec(db.get(), "SELECT * FROM nowhere", nullptr, nullptr, nullptr);
    const auto error = ActivityStore::databaseError(db.get());
    EXPECT_EQ(error.code, SQLITE_ERROR);
    EXPECT_EQ(error.localizedDescription(), "no such table: nowhere");

    const auto none = ActivityStore::databaseError(nullptr);
    EXPECT_NE(none.code, SQLITE_OK);
    EXPECT_FALSE(none.message.empty());
}

TEST_F(ActivityStoreTest, FolderThatCannotBeMadeIsAnError)
{
    std::filesystem::create_directories(support());
    fixtures::writeFile(support() / "com.corvanth.balcora", "a file where the folder belongs");
    const auto opened = ActivityStore::open(support());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, SQLITE_CANTOPEN);
    EXPECT_THAT(opened.error().message, HasSubstr("com.corvanth.balcora"));
}

// An early one-entity store lacks the use and previous-classification columns: it is brought up
// to date on the copy, and only a copy that opens is put in place.
TEST_F(ActivityStoreTest, LegacyStoreWithoutTheOptionalColumnsIsImported)
{
    writeLegacy(firstLegacy(), activityStore({ "app:old" }));
    Database(firstLegacy()).exec("ALTER TABLE ZACTIVITY DROP COLUMN ZLASTUSEDAT; "
                                 "ALTER TABLE ZACTIVITY DROP COLUMN ZPREVIOUSCATEGORYVALUE");
    const auto legacyBytes = fixtures::readFile(firstLegacy());

    EXPECT_THAT(openedKeys(), ElementsAre("app:old"));
    EXPECT_THAT(importLeftovers(), ElementsAre());
    EXPECT_EQ(fixtures::readFile(firstLegacy()), legacyBytes);
    EXPECT_THAT(openedKeys(), ElementsAre("app:old")) << "and it opens at every later launch";
}

TEST_F(ActivityStoreTest, ImportThatDoesNotOpenLeavesNothingInPlace)
{
    // Its metadata and table make it a legacy store, but it lacks a column the model needs.
    writeLegacy(firstLegacy(), activityStore({ "app:old" }));
    Database(firstLegacy()).exec("ALTER TABLE ZACTIVITY DROP COLUMN ZNAME");

    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        const auto opened = ActivityStore::open(support());
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, SQLITE_CORRUPT);
        EXPECT_THAT(opened.error().message, HasSubstr("ZACTIVITY.ZNAME"));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(current())));
        EXPECT_THAT(importLeftovers(), ElementsAre());
    }
    // Once the legacy store is gone, the program starts with an empty store.
    std::filesystem::remove(firstLegacy());
    EXPECT_THAT(openedKeys(), ElementsAre());
}

TEST_F(ActivityStoreTest, StoreFolderIsTheOwnersOnly)
{
    const mode_t saved = umask(022);
    writeLegacy(firstLegacy(), activityStore({ "app:old" }));
    EXPECT_THAT(openedKeys(), ElementsAre("app:old"));
    struct stat status {};
    ASSERT_EQ(stat(current().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(current().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the imported copy too";
    umask(saved);
}

} // namespace
} // namespace balcora
