#include "storage/HistoryExport.h"

#include "LegacyStoreFixture.h"
#include "platform/store/SqliteStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace balcora {
namespace {

using fixtures::TempDir;

class HistoryExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto store = std::move(SqliteStore::open(path())).value();
        auto& context = store->mainContext();
        context.insert(std::make_shared<Activity>("app:editor", "Editor", Category::production, 30));
        context.insert(std::make_shared<Activity>("site:news.example", "news.example", Category::consumption, 20));
        context.insert(std::make_shared<DayActivity>("2024-03-01", "app:editor", 10.5));
        context.insert(std::make_shared<DayActivity>("2024-03-01", "site:news.example", 12));
        context.insert(std::make_shared<DayActivity>("2024-03-02", "app:editor", 19.5));
        context.insert(std::make_shared<DayActivity>("2024-03-03", "site:news.example", 8));
        // A day record whose item was removed since.
        context.insert(std::make_shared<DayActivity>("2024-03-03", "app:gone", 1));
        ASSERT_FALSE(context.save().has_value());
    }

    std::string path() const { return (m_dir / "Activities.store").string(); }

    TempDir m_dir;
};

TEST_F(HistoryExportTest, ReadsEveryDayRecordWithTheItemsNameAndCategoryNow)
{
    const auto rows = history::read(path(), {});
    ASSERT_TRUE(rows.hasValue()) << rows.error().message;
    const std::vector<HistoryRow> expected {
        { "2024-03-01", "site:news.example", "news.example", "consumption", 12 },
        { "2024-03-01", "app:editor", "Editor", "production", 10.5 },
        { "2024-03-02", "app:editor", "Editor", "production", 19.5 },
        { "2024-03-03", "site:news.example", "news.example", "consumption", 8 },
        { "2024-03-03", "app:gone", "app:gone", "pending", 1 },
    };
    EXPECT_EQ(rows.value(), expected);
}

TEST_F(HistoryExportTest, RangesAreInclusiveAndEitherEndMayBeOpen)
{
    const struct {
        std::optional<std::string> from, to;
        std::vector<std::string> days;
    } cases[] = {
        { "2024-03-02", std::nullopt, { "2024-03-02", "2024-03-03", "2024-03-03" } },
        { std::nullopt, "2024-03-01", { "2024-03-01", "2024-03-01" } },
        { "2024-03-02", "2024-03-02", { "2024-03-02" } },
        { "2024-03-04", std::nullopt, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.value_or("-") + " .. " + c.to.value_or("-"));
        const auto rows = history::read(path(), { c.from, c.to });
        ASSERT_TRUE(rows.hasValue());
        std::vector<std::string> days;
        for (const auto& row : rows.value())
            days.push_back(row.day);
        EXPECT_EQ(days, c.days);
    }
}

TEST_F(HistoryExportTest, NeverCreatesOrChangesAFile)
{
    struct stat before {};
    ASSERT_EQ(stat(path().c_str(), &before), 0);
    ASSERT_TRUE(history::read(path(), {}).hasValue());
    struct stat after {};
    ASSERT_EQ(stat(path().c_str(), &after), 0);
    EXPECT_EQ(before.st_size, after.st_size);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    const auto missing = (m_dir / "missing.store").string();
    EXPECT_FALSE(history::read(missing, {}).hasValue());
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(history::read(m_dir.path().string(), {}).hasValue()); // a folder

    const auto foreign = m_dir / "foreign.store";
    fixtures::writeFile(foreign, "not a database at all, just some text that is long enough");
    EXPECT_FALSE(history::read(foreign.string(), {}).hasValue());
}

TEST(HistoryFormatTest, CsvQuotesWhatNeedsQuotingAndJsonEscapes)
{
    const std::vector<HistoryRow> rows {
        { "2024-03-01", "app:plain", "Plain", "production", 1.25 },
        { "2024-03-01", "app:comma", "A, B", "consumption", 2 },
        { "2024-03-01", "app:quote", "Say \"hi\"", "pending", 0.1 },
        { "2024-03-01", "app:newline", "two\nlines\r", "ignored", 3600 },
        { "2024-03-01", "app:bad", std::string("caf\xC3\xA9 \xFF\x01"), "neutral", 1e-3 },
    };
    EXPECT_EQ(history::format(rows, HistoryFormat::csv),
              "date,key,name,category,seconds\r\n"
              "2024-03-01,app:plain,Plain,production,1.25\r\n"
              "2024-03-01,app:comma,\"A, B\",consumption,2\r\n"
              "2024-03-01,app:quote,\"Say \"\"hi\"\"\",pending,0.1\r\n"
              "2024-03-01,app:newline,\"two\nlines\r\",ignored,3600\r\n"
              "2024-03-01,app:bad,caf\xC3\xA9 \xEF\xBF\xBD\x01,neutral,0.001\r\n");
    EXPECT_EQ(history::format(rows, HistoryFormat::json),
              "[\n"
              "  {\"date\": \"2024-03-01\", \"key\": \"app:plain\", \"name\": \"Plain\", \"category\": \"production\", \"seconds\": 1.25},\n"
              "  {\"date\": \"2024-03-01\", \"key\": \"app:comma\", \"name\": \"A, B\", \"category\": \"consumption\", \"seconds\": 2},\n"
              "  {\"date\": \"2024-03-01\", \"key\": \"app:quote\", \"name\": \"Say \\\"hi\\\"\", \"category\": \"pending\", \"seconds\": 0.1},\n"
              "  {\"date\": \"2024-03-01\", \"key\": \"app:newline\", \"name\": \"two\\nlines\\r\", \"category\": \"ignored\", \"seconds\": 3600},\n"
              "  {\"date\": \"2024-03-01\", \"key\": \"app:bad\", \"name\": \"caf\xC3\xA9 \xEF\xBF\xBD\\u0001\", \"category\": \"neutral\", \"seconds\": 0.001}\n"
              "]\n");
    EXPECT_EQ(history::format({}, HistoryFormat::json), "[]\n");
    EXPECT_EQ(history::format({}, HistoryFormat::csv), "date,key,name,category,seconds\r\n");
}

TEST(HistoryFormatTest, DatesMustBeRealCalendarDays)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        { "2024-02-29", true }, { "2023-02-29", false }, { "1900-02-29", false }, { "2000-02-29", true },
        { "2024-12-31", true }, { "2024-13-01", false }, { "2024-00-10", false }, { "2024-04-31", false },
        { "2024-1-01", false },  { "24-01-01", false },  { "2024/01/01", false }, { "2024-01-0a", false },
        { "", false },           { "2024-01-01 ", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(history::isDate(c.text), c.valid);
    }
}

} // namespace
} // namespace balcora
