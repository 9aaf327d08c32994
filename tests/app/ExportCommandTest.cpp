// The history export as a user runs it: the real program with --export, a real store file, and
// the output read back by Python's own csv and json modules.
#include "LegacyStoreFixture.h"
#include "TestProcess.h"
#include "platform/store/SqliteStore.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace balcora {
namespace {

using fixtures::TempDir;
using testing::TestProcess;

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

class ExportCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder());
        auto store = std::move(SqliteStore::open(storePath())).value();
        auto& context = store->mainContext();
        context.insert(std::make_shared<Activity>("app:editor", "Editor, \"the\" one", Category::production, 0));
        context.insert(std::make_shared<Activity>("site:news.example", "two\nlines", Category::consumption, 0));
        context.insert(std::make_shared<Activity>("app:plain", "Plain", Category::ignored, 0));
        context.insert(std::make_shared<DayActivity>("2024-03-01", "app:editor", 10.25));
        context.insert(std::make_shared<DayActivity>("2024-03-01", "site:news.example", 12));
        context.insert(std::make_shared<DayActivity>("2024-03-02", "app:plain", 0.5));
        context.insert(std::make_shared<DayActivity>("2024-03-05", "app:editor", 3600));
        ASSERT_FALSE(context.save().has_value());
    }

    std::filesystem::path folder() const { return m_dir / "data" / "com.corvanth.balcora"; }
    std::string storePath() const { return (folder() / "Activities.store").string(); }

    Output run(const std::vector<std::string>& arguments)
    {
        const auto out = m_dir / "out.txt";
        const auto err = m_dir / "err.txt";
        std::string command = "exec \"$0\"";
        for (std::size_t i = 0; i < arguments.size(); ++i)
            command += " \"${" + std::to_string(i + 1) + "}\"";
        command += " >" + out.string() + " 2>" + err.string();
        std::vector<std::string> argv { "/bin/sh", "-c", command, BALCORA_EXECUTABLE };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto environment = testing::currentEnvironment();
        environment["XDG_DATA_HOME"] = (m_dir / "data").string();
        environment["XDG_CONFIG_HOME"] = (m_dir / "config").string();
        environment.erase("DISPLAY");
        environment.erase("WAYLAND_DISPLAY");
        Output result;
        result.status = testing::run(argv, environment);
        result.out = fixtures::readFile(out);
        result.err = fixtures::readFile(err);
        return result;
    }

    // The rows Python reads from the export, one "date|key|name|category|seconds" line each.
    std::string readBack(const std::string& format, const std::string& text)
    {
        const auto input = m_dir / "export.in";
        fixtures::writeFile(input, text);
        const auto result = m_dir / "python.out";
        const std::string script = format == "csv"
            ? "import csv,sys\n"
              "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
              "assert rows[0]==['date','key','name','category','seconds'], rows[0]\n"
              "out=open(sys.argv[2],'w',encoding='utf-8')\n"
              "[out.write('|'.join(r[:4]+[repr(float(r[4]))])+'\\n') for r in rows[1:]]\n"
            : "import json,sys\n"
              "rows=json.load(open(sys.argv[1],encoding='utf-8'))\n"
              "out=open(sys.argv[2],'w',encoding='utf-8')\n"
              "[out.write('|'.join([r['date'],r['key'],r['name'],r['category'],repr(float(r['seconds']))])+'\\n') for r in rows]\n";
        EXPECT_EQ(testing::run({ testing::findProgram("python3").value_or("/usr/bin/python3"), "-c", script, input.string(), result.string() }, testing::currentEnvironment()), 0);
        return fixtures::readFile(result);
    }

    TempDir m_dir;
};

constexpr const char* allRows = "2024-03-01|site:news.example|two\nlines|consumption|12.0\n"
                                "2024-03-01|app:editor|Editor, \"the\" one|production|10.25\n"
                                "2024-03-02|app:plain|Plain|ignored|0.5\n"
                                "2024-03-05|app:editor|Editor, \"the\" one|production|3600.0\n";

TEST_F(ExportCommandTest, BothFormatsReadBackAsTheStoreHoldsThem)
{
    for (const std::string format : { "csv", "json" }) {
        SCOPED_TRACE(format);
        const auto result = run({ "--export", format });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readBack(format, result.out), allRows);
    }
}

TEST_F(ExportCommandTest, RangesSelectDaysInclusively)
{
    const auto result = run({ "--export", "csv", "--from", "2024-03-02", "--to", "2024-03-05" });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readBack("csv", result.out), "2024-03-02|app:plain|Plain|ignored|0.5\n"
                                           "2024-03-05|app:editor|Editor, \"the\" one|production|3600.0\n");
    const auto before = run({ "--to", "2024-03-01", "--export", "json" });
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(readBack("json", before.out), "2024-03-01|site:news.example|two\nlines|consumption|12.0\n"
                                            "2024-03-01|app:editor|Editor, \"the\" one|production|10.25\n");
}

TEST_F(ExportCommandTest, ReadsBesideAWriterThatHoldsTheLock)
{
    // The running program's connection in the middle of a save: readers of a WAL store go on.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; UPDATE ZDAYACTIVITY SET ZSECONDS = 99;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto result = run({ "--export", "csv" });
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readBack("csv", result.out), allRows);
}

TEST_F(ExportCommandTest, BadArgumentsAndUnreadableStoresFailWithAMessage)
{
    const struct {
        std::vector<std::string> arguments;
        int status;
    } usage[] = {
        { { "--export" }, 2 },
        { { "--export", "xml" }, 2 },
        { { "--export", "csv", "--from", "2024-02-30" }, 2 },
        { { "--export", "csv", "--to" }, 2 },
        { { "--export", "csv", "--from", "2024-03-05", "--to", "2024-03-01" }, 2 },
        { { "--export", "csv", "--bogus" }, 2 },
    };
    for (const auto& c : usage) {
        SCOPED_TRACE(c.arguments.back());
        const auto result = run(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("balcora: ")) << result.err;
    }

    std::filesystem::remove(storePath());
    const auto missing = run({ "--export", "csv" });
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("não foi possível ler os dados"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(storePath())); // nothing created

    fixtures::writeFile(storePath(), std::string(4096, 'x'));
    const auto foreign = run({ "--export", "json" });
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.out, "");
}

} // namespace
} // namespace balcora
