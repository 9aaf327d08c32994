#include "browser/ChromiumSession.h"

#include "browser/SessionLogBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace balcora {
namespace {

using test::SessionLogBuilder;
using Status = ChromiumSessionLog::Status;

std::optional<std::string> replay(const std::string& bytes)
{
    ChromiumSessionLog log;
    log.append(bytes);
    return log.activeURL();
}

TEST(ChromiumSessionLogTest, ReplaysToTheActiveWindowsSelectedTab)
{
    struct Case {
        const char* name;
        SessionLogBuilder log;
        std::optional<std::string> expected;
    };
    auto base = [] {
        SessionLogBuilder b;
        b.window(1, { "https://one.test/", "https://two.test/" }, 1).window(2, { "https://three.test/" }, 0);
        return b;
    };
    const Case cases[] = {
        { "single window, no active window written", SessionLogBuilder().window(1, { "https://a.test/", "https://b.test/" }, 0),
          "https://a.test/" },
        { "two windows, none active", base(), std::nullopt },
        { "active window 1", base().activeWindow(1), "https://two.test/" },
        { "active window 2", base().activeWindow(1).activeWindow(2), "https://three.test/" },
        { "tab switch", base().activeWindow(1).selectedTab(1, 0), "https://one.test/" },
        { "navigation in the selected tab", base().activeWindow(1).navigation(11, 1, "https://four.test/").selectedNavigation(11, 1),
          "https://four.test/" },
        { "back to an earlier navigation",
          base().activeWindow(1).navigation(11, 1, "https://four.test/").selectedNavigation(11, 1).selectedNavigation(11, 0),
          "https://two.test/" },
        { "rewritten navigation, last write wins", base().activeWindow(1).navigation(11, 0, "https://again.test/"),
          "https://again.test/" },
        { "only navigations near the current one are written",
          SessionLogBuilder().tabWindow(1, 5).tabIndex(5, 0).navigation(5, 7, "https://seven.test/")
              .navigation(5, 9, "https://nine.test/").selectedNavigation(5, 8).selectedTab(1, 0),
          "https://nine.test/" },
        { "selected navigation past the end", SessionLogBuilder().tabWindow(1, 5).navigation(5, 0, "https://z.test/")
                                                   .selectedNavigation(5, 4),
          "https://z.test/" },
        { "tab moved to another window", base().activeWindow(2).tabWindow(2, 10).tabIndex(10, 1).selectedTab(2, 1),
          "https://one.test/" },
        { "closed active tab, the browser selects the next", base().activeWindow(1).tabClosed(11).selectedTab(1, 0),
          "https://one.test/" },
        { "closed active tab, before the new selection", base().activeWindow(1).tabClosed(11), "https://one.test/" },
        { "closed active window", base().activeWindow(2).windowClosed(2), std::nullopt },
        { "tab without navigation is dropped",
          SessionLogBuilder().window(1, { "https://a.test/" }, 0).tabWindow(1, 99).tabIndex(99, 0).activeWindow(1),
          "https://a.test/" },
        { "unknown and skippable commands",
          base().command(9, std::string(8, '\1')).command(21, std::string(20, '\7')).command(200, "")
              .activeWindow(1),
          "https://two.test/" },
        { "short known command is ignored", base().activeWindow(1).command(8, std::string(3, '\0')), "https://two.test/" },
        { "changes after the initial-state marker build on the state before it",
          base().activeWindow(1).marker().selectedTab(1, 0), "https://one.test/" },
        { "navigation pickle longer than its record", base().activeWindow(1).command(6, SessionLogBuilder::pack<std::int32_t>(400)),
          "https://two.test/" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replay(c.log.bytes), c.expected);
    }
}

TEST(ChromiumSessionLogTest, HeaderDecidesWhetherTheFileIsRead)
{
    struct Case {
        const char* name;
        std::string bytes;
        Status status;
    };
    const Case cases[] = {
        { "version 1", SessionLogBuilder(1).bytes, Status::reading },
        { "version 3", SessionLogBuilder(3).bytes, Status::reading },
        { "encrypted version 2", SessionLogBuilder(2).bytes, Status::unsupported },
        { "encrypted version 4", SessionLogBuilder(4).bytes, Status::unsupported },
        { "not a session log", std::string("GIF89a\0\0", 8), Status::unsupported },
        { "header not yet complete", std::string("SNSS", 4), Status::reading },
        { "a record of size 0", SessionLogBuilder().bytes + std::string(2, '\0'), Status::corrupt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChromiumSessionLog log;
        log.append(c.bytes);
        EXPECT_EQ(log.status(), c.status);
    }
}

TEST(ChromiumSessionLogTest, RecordsSplitAtAnyByteGiveTheSameReplay)
{
    auto builder = SessionLogBuilder().window(1, { "https://a.test/", "https://b.test/" }, 1).activeWindow(1);
    const auto& bytes = builder.bytes;
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        ChromiumSessionLog log;
        log.append(std::string_view(bytes).substr(0, cut));
        log.append(std::string_view(bytes).substr(cut));
        EXPECT_EQ(log.activeURL(), "https://b.test/");
        EXPECT_EQ(log.consumed(), bytes.size());
    }
}

TEST(ChromiumSessionLogTest, TruncatedTailWaitsAndIsNotApplied)
{
    auto builder = SessionLogBuilder().window(1, { "https://a.test/", "https://b.test/" }, 0).activeWindow(1);
    const auto complete = builder.bytes.size();
    builder.selectedTab(1, 1);
    ChromiumSessionLog log;
    log.append(std::string_view(builder.bytes).substr(0, builder.bytes.size() - 1));
    EXPECT_EQ(log.activeURL(), "https://a.test/");
    EXPECT_EQ(log.consumed(), complete);
    EXPECT_EQ(log.status(), Status::reading);
}

TEST(ChromiumSessionLogTest, NothingAfterARecordOfSizeZeroIsApplied)
{
    auto builder = SessionLogBuilder().window(1, { "https://a.test/", "https://b.test/" }, 0).activeWindow(1);
    const auto good = builder.bytes.size();
    builder.bytes += std::string(2, '\0');
    builder.selectedTab(1, 1);
    for (const std::size_t cut : { good, good + 1, builder.bytes.size() }) {
        SCOPED_TRACE(cut);
        ChromiumSessionLog log;
        log.append(std::string_view(builder.bytes).substr(0, cut));
        log.append(std::string_view(builder.bytes).substr(cut));
        EXPECT_EQ(log.status(), Status::corrupt);
        EXPECT_EQ(log.activeURL(), "https://a.test/");
        EXPECT_EQ(log.consumed(), good);
    }
}

class ChromiumSessionReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory = std::filesystem::temp_directory_path()
            / ("balcora-session-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    std::string path(const std::string& name) const { return (directory / name).string(); }

    static void write(const std::string& file, const std::string& bytes, std::ios::openmode mode = std::ios::trunc)
    {
        std::ofstream out(file, std::ios::binary | std::ios::out | mode);
        out << bytes;
    }

    std::filesystem::path directory;
};

TEST_F(ChromiumSessionReaderTest, ReadsOnlyWhatWasAppended)
{
    const auto file = path("Session_13350000000000000");
    auto builder = SessionLogBuilder().window(1, { "https://a.test/", "https://b.test/" }, 0).activeWindow(1);
    write(file, builder.bytes);

    ChromiumSessionReader reader(directory.string());
    auto snapshot = reader.read();
    EXPECT_EQ(snapshot.state, ChromiumSessionReader::State::readable);
    EXPECT_EQ(snapshot.url, "https://a.test/");
    EXPECT_EQ(reader.currentFile(), file);

    // A switch, written in two pieces as a slow write would leave it.
    const auto record = SessionLogBuilder(3, false).selectedTab(1, 1).bytes;
    write(file, record.substr(0, 4), std::ios::app);
    EXPECT_EQ(reader.read().url, "https://a.test/");
    write(file, record.substr(4), std::ios::app);
    EXPECT_EQ(reader.read().url, "https://b.test/");
}

// A corrupt tail must not leave the last address readable for ever: no address until a new file.
TEST_F(ChromiumSessionReaderTest, ACorruptTailKeepsNoStaleAddress)
{
    const auto file = path("Session_13350000000000000");
    write(file, SessionLogBuilder().window(1, { "https://a.test/", "https://b.test/" }, 0).activeWindow(1).bytes);
    ChromiumSessionReader reader(directory.string());
    EXPECT_EQ(reader.read().url, "https://a.test/");
    write(file, std::string(2, '\0') + SessionLogBuilder(3, false).selectedTab(1, 1).bytes, std::ios::app);
    for (int i = 0; i < 2; ++i) {
        const auto snapshot = reader.read();
        EXPECT_EQ(snapshot.state, ChromiumSessionReader::State::readable);
        EXPECT_EQ(snapshot.url, std::nullopt);
    }
    write(path("Session_13350000000000001"), SessionLogBuilder().window(2, { "https://c.test/" }, 0).bytes);
    EXPECT_EQ(reader.read().url, "https://c.test/");
}

TEST_F(ChromiumSessionReaderTest, StartsOverWhenTheFileIsReplacedOrRewritten)
{
    const auto file = path("Session_13350000000000000");
    write(file, SessionLogBuilder().window(1, { "https://old.test/" }, 0).bytes);
    ChromiumSessionReader reader(directory.string());
    EXPECT_EQ(reader.read().url, "https://old.test/");

    // Replaced by rename while we hold the old offset: a new inode.
    const auto replacement = path("replacement");
    write(replacement, SessionLogBuilder().window(2, { "https://new.test/", "https://newer.test/" }, 1).bytes);
    std::filesystem::rename(replacement, file);
    EXPECT_EQ(reader.read().url, "https://newer.test/");

    // Truncated and rewritten in place, shorter than before.
    write(file, SessionLogBuilder().window(3, { "https://short.test/" }, 0).bytes);
    EXPECT_EQ(reader.read().url, "https://short.test/");

    // Rewritten in place to a longer file: the bytes before our offset changed.
    write(file, SessionLogBuilder().window(4, { "https://long-enough-to-pass.test/", "https://the-old-offset.test/" }, 0).bytes);
    EXPECT_EQ(reader.read().url, "https://long-enough-to-pass.test/");
}

TEST_F(ChromiumSessionReaderTest, FollowsTheNewestFileAndReportsWhatItCannotRead)
{
    ChromiumSessionReader reader(directory.string());
    EXPECT_EQ(reader.read().state, ChromiumSessionReader::State::missing);

    write(path("Session_9"), SessionLogBuilder().window(1, { "https://nine.test/" }, 0).bytes);
    write(path("Session_10"), SessionLogBuilder().window(1, { "https://ten.test/" }, 0).bytes);
    write(path("Tabs_11"), SessionLogBuilder().window(1, { "https://tabs.test/" }, 0).bytes);
    EXPECT_EQ(reader.read().url, "https://ten.test/");

    write(path("Session_11"), SessionLogBuilder(4).bytes + std::string(40, 'x'));
    EXPECT_EQ(reader.read().state, ChromiumSessionReader::State::unsupported);

    std::filesystem::remove(path("Session_11"));
    write(path("Session_10"), SessionLogBuilder().bytes);
    const auto snapshot = reader.read();
    EXPECT_EQ(snapshot.state, ChromiumSessionReader::State::readable);
    EXPECT_EQ(snapshot.url, std::nullopt);

    std::filesystem::remove_all(directory);
    EXPECT_EQ(reader.read().state, ChromiumSessionReader::State::missing);
}

} // namespace
} // namespace balcora
