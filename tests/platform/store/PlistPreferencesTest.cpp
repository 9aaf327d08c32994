#include "platform/store/PlistPreferences.h"

#include "platform/store/BinaryPlist.h"
#include "platform/store/PlistLimits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace balcora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

constexpr const char* domain = "com.corvanth.balcora";

std::string keyWithNul()
{
    test::BinaryPlist plist;
    const auto key = plist.utf16(std::u16string(u"pa\0é", 4));
    const auto value = plist.boolean(true);
    return plist.bytes(plist.dict({ { key, value } }));
}

class PlistPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "plist-prefs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_directory = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_directory, ignored);
    }

    std::string directory() const { return m_directory.string(); }
    fs::path file() const { return m_directory / (std::string(domain) + ".plist"); }

    std::vector<std::string> entries() const { return entriesOf(m_directory); }

    static std::vector<std::string> entriesOf(const fs::path& directory)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory))
            names.push_back(entry.path().filename().string());
        return names;
    }

    static std::string contents(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    static void writeFile(const fs::path& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    fs::path m_directory;
};

TEST_F(PlistPreferencesTest, PathIsDomainInDirectory)
{
    EXPECT_EQ(PlistPreferences::pathFor("com.local.Balcora", "/home/u/.config"),
              "/home/u/.config/com.local.Balcora.plist");
    EXPECT_EQ(PlistPreferences::pathFor("com.local.Balcora", "/home/u/.config/"),
              "/home/u/.config/com.local.Balcora.plist");
    EXPECT_EQ(PlistPreferences(domain, directory()).path(), file().string());
}

TEST_F(PlistPreferencesTest, EveryTypeSurvivesAReload)
{
    struct Case {
        const char* name;
        PlistValue value;
    };
    const Case cases[] = {
        { "true", true },
        { "false", false },
        { "zero", 0 },
        { "negative integer", std::int64_t { -5 } },
        { "largest integer", std::numeric_limits<std::int64_t>::max() },
        { "smallest integer", std::numeric_limits<std::int64_t>::min() },
        { "real", 0.1 },
        { "negative real", -2.5e-7 },
        { "string with markup", "a<b>&\"c\" 'd'" },
        { "unicode string", "São Paulo – ↑ 75/25" },
        { "empty string", "" },
        { "date", Date::fromUnix(1709987415) },
        { "date before 2001", Date::fromUnix(946684800) },
        { "data", PlistData { 0x00, 0x01, 0xfe, 0xff } },
        { "empty data", PlistData {} },
        { "array of strings", PlistArray { "com.google.Chrome", "org.mozilla.firefox" } },
        { "mixed array", PlistArray { 1, "two", 3.5, Date::fromUnix(1700000000), PlistArray {} } },
        { "dictionary", PlistDict { { "inner", PlistDict { { "flag", true } } }, { "n", 7 } } },
        { "empty dictionary", PlistDict {} },
    };
    {
        PlistPreferences preferences(domain, directory());
        for (const auto& c : cases)
            preferences.set(c.name, c.value);
    }
    PlistPreferences reloaded(domain, directory());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = reloaded.object(c.name);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->value.index(), c.value.value.index());
        EXPECT_TRUE(*value == c.value);
    }
    EXPECT_EQ(reloaded.dictionaryRepresentation().size(), std::size(cases));
}

TEST_F(PlistPreferencesTest, DatesKeepWholeSecondsAndStayDates)
{
    const auto moment = Date::fromUnix(1709987415.75);
    PlistPreferences preferences(domain, directory());
    preferences.set("resetDate", moment);

    // What the program sees now is what it sees after a restart.
    ASSERT_EQ(preferences.date("resetDate"), Date::fromUnix(1709987415));
    PlistPreferences reloaded(domain, directory());
    EXPECT_EQ(reloaded.date("resetDate"), Date::fromUnix(1709987415));
    EXPECT_FALSE(reloaded.boolValue("resetDate"));
    EXPECT_THAT(contents(file()), HasSubstr("<date>2024-03-09T12:30:15Z</date>"));
}

TEST_F(PlistPreferencesTest, FileIsAnXmlPropertyList)
{
    PlistPreferences preferences(domain, directory());
    preferences.set("paused", true);
    preferences.setStringArray("disabledBrowsers", { "com.google.Chrome" });

    const auto text = contents(file());
    EXPECT_THAT(text, StartsWith("<?xml"));
    EXPECT_THAT(text, HasSubstr("<plist version=\"1.0\">"));
    EXPECT_THAT(text, HasSubstr("<key>paused</key>"));
    EXPECT_THAT(text, HasSubstr("<true/>"));
    EXPECT_THAT(text, HasSubstr("<string>com.google.Chrome</string>"));
}

TEST_F(PlistPreferencesTest, RemoveAndSetDictionaryReachTheFile)
{
    {
        PlistPreferences preferences(domain, directory());
        preferences.set("paused", true);
        preferences.set("setupDoneV1", true);
        preferences.remove("paused");
    }
    {
        PlistPreferences preferences(domain, directory());
        EXPECT_FALSE(preferences.contains("paused"));
        EXPECT_TRUE(preferences.boolValue("setupDoneV1"));
        preferences.setDictionary({ { "finderIgnoredV1", true }, { "resetDate", Date::fromUnix(1700000000) } });
    }
    PlistPreferences reloaded(domain, directory());
    const auto values = reloaded.dictionaryRepresentation();
    EXPECT_EQ(values.size(), 2u);
    EXPECT_FALSE(reloaded.contains("setupDoneV1"));
    EXPECT_TRUE(reloaded.boolValue("finderIgnoredV1"));
    EXPECT_EQ(reloaded.date("resetDate"), Date::fromUnix(1700000000));
}

TEST_F(PlistPreferencesTest, WritesLeaveOnlyTheDomainFile)
{
    PlistPreferences preferences(domain, directory());
    for (int i = 0; i < 20; ++i) {
        preferences.set("paused", i % 2 == 0);
        preferences.set("key" + std::to_string(i), i);
        preferences.remove("key" + std::to_string(i - 1));
    }
    preferences.setDictionary({ { "paused", false } });

    EXPECT_THAT(entries(), UnorderedElementsAre(std::string(domain) + ".plist"));
    EXPECT_EQ(PlistPreferences(domain, directory()).dictionaryRepresentation(),
              (PlistDict { { "paused", false } }));
}

TEST_F(PlistPreferencesTest, ReplacingTheFileKeepsOtherReadersOnTheOldOne)
{
    PlistPreferences preferences(domain, directory());
    preferences.set("paused", true);
    // A reader that opened the file before the write still reads the complete old version.
    std::ifstream before(file(), std::ios::binary);
    struct stat oldStatus {};
    ASSERT_EQ(stat(file().c_str(), &oldStatus), 0);

    preferences.set("paused", false);
    struct stat newStatus {};
    ASSERT_EQ(stat(file().c_str(), &newStatus), 0);
    EXPECT_NE(oldStatus.st_ino, newStatus.st_ino);
    const std::string old { std::istreambuf_iterator<char>(before), std::istreambuf_iterator<char>() };
    EXPECT_THAT(old, HasSubstr("<true/>"));
}

TEST_F(PlistPreferencesTest, MissingDirectoryIsCreatedOnWriteOnly)
{
    const auto nested = m_directory / "config" / "deeper";
    PlistPreferences preferences(domain, nested.string());
    EXPECT_TRUE(preferences.dictionaryRepresentation().empty());
    EXPECT_FALSE(fs::exists(m_directory / "config"));

    preferences.set("paused", true);
    ASSERT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(PlistPreferences(domain, nested.string()).boolValue("paused"));
}

TEST_F(PlistPreferencesTest, UnreadableFileIsLeftAloneUntilAKeyIsWritten)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "not a property list", "paused = true\n" },
        { "empty file", "" },
        { "cut-off XML",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>paused</key>\n<tru" },
        { "array at the root",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><true/></array></plist>\n" },
        { "cut-off binary", std::string("bplist00\xd1\x01\x02", 11) },
        // libplist asserts on these as soon as the key is read.
        { "binary key holding U+0000", keyWithNul() },
        { "XML key holding a NUL byte",
          std::string("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>a\0b</key><true/></dict></plist>\n", 81) },
        // Deep enough to exhaust the stack in the conversion, or to be rewritten as hundreds of MB.
        { "nested 40,000 levels (XML)", test::nestedXml(40000) },
        { "nested 20,000 levels (XML)", test::nestedXml(20000) },
        { "nested 40,000 levels (binary)", test::nestedBinary(40000) },
        { "nested one level too deep", test::nestedXml(PlistLimits::maximumDepth + 1) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file(), c.bytes);

        {
            PlistPreferences preferences(domain, directory());
            EXPECT_TRUE(preferences.dictionaryRepresentation().empty());
            EXPECT_FALSE(preferences.boolValue("paused"));
            // Removing what is not there is no reason to replace the file.
            preferences.remove("paused");
        }
        EXPECT_EQ(contents(file()), c.bytes);
        EXPECT_THAT(entries(), UnorderedElementsAre(std::string(domain) + ".plist"));

        PlistPreferences preferences(domain, directory());
        preferences.set("setupDoneV1", true);
        EXPECT_EQ(PlistPreferences(domain, directory()).dictionaryRepresentation(),
                  (PlistDict { { "setupDoneV1", true } }));
        // The old bytes are kept beside the new file rather than lost.
        EXPECT_EQ(contents(file().string() + ".corrupt"), c.bytes);
        EXPECT_LT(fs::file_size(file()), 4096u);

        fs::remove(file().string() + ".corrupt");
        fs::remove(file());
    }
}

TEST_F(PlistPreferencesTest, NestingUpToTheLimitIsRead)
{
    for (const auto& bytes : { test::nestedXml(PlistLimits::maximumDepth), test::nestedBinary(PlistLimits::maximumDepth) }) {
        writeFile(file(), bytes);
        const PlistPreferences preferences(domain, directory());
        auto value = preferences.object("k");
        std::size_t depth = 1;
        while (value && value->get<PlistArray>() && value->get<PlistArray>()->size() == 1) {
            PlistValue inner = value->get<PlistArray>()->front();
            value = std::move(inner);
            ++depth;
        }
        ASSERT_TRUE(value);
        EXPECT_EQ(value->get<bool>() ? *value->get<bool>() : false, true);
        EXPECT_EQ(depth, PlistLimits::maximumDepth);
    }
}

// A FIFO blocks the open until a writer comes, /dev/zero never ends: neither is a domain.
TEST_F(PlistPreferencesTest, OnlyRegularFilesAreRead)
{
    ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
    {
        PlistPreferences preferences(domain, directory());
        EXPECT_TRUE(preferences.dictionaryRepresentation().empty());
        preferences.set("paused", true);
    }
    // Only a regular file is kept aside; the new domain takes the FIFO's place.
    EXPECT_TRUE(fs::is_regular_file(file()));
    EXPECT_TRUE(PlistPreferences(domain, directory()).boolValue("paused"));

    const auto device = m_directory / "com.local.Balcora.plist";
    fs::create_symlink("/dev/zero", device);
    const PlistPreferences legacy("com.local.Balcora", directory());
    EXPECT_TRUE(legacy.dictionaryRepresentation().empty());
}

TEST_F(PlistPreferencesTest, FailedWriteIsRepeatedWithTheWholeDomain)
{
    // A regular file where the directory should be makes every write fail.
    const auto blocked = m_directory / "config";
    writeFile(blocked, "not a directory");
    PlistPreferences preferences(domain, blocked.string());
    preferences.set("paused", true);
    preferences.set("resetDate", Date::fromUnix(1700000000));

    EXPECT_TRUE(preferences.boolValue("paused"));
    EXPECT_THAT(entries(), UnorderedElementsAre("config"));

    fs::remove(blocked);
    preferences.set("setupDoneV1", true);
    PlistPreferences reloaded(domain, blocked.string());
    EXPECT_TRUE(reloaded.boolValue("paused"));
    EXPECT_EQ(reloaded.date("resetDate"), Date::fromUnix(1700000000));
    EXPECT_TRUE(reloaded.boolValue("setupDoneV1"));
}

TEST_F(PlistPreferencesTest, ReadsBinaryPropertyLists)
{
    // Written by an independent implementation: keys sorted, strings as UTF-16 where needed,
    // the date with a fraction of a second.
    const unsigned char binary[] = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd8, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
        0x08, 0x09, 0x0a, 0x0b, 0x0e, 0x0f, 0x12, 0x13, 0x14, 0x54, 0x62, 0x6c, 0x6f, 0x62, 0x55, 0x63,
        0x6f, 0x75, 0x6e, 0x74, 0x5f, 0x10, 0x10, 0x64, 0x69, 0x73, 0x61, 0x62, 0x6c, 0x65, 0x64, 0x42,
        0x72, 0x6f, 0x77, 0x73, 0x65, 0x72, 0x73, 0x54, 0x6e, 0x61, 0x6d, 0x65, 0x56, 0x6e, 0x65, 0x73,
        0x74, 0x65, 0x64, 0x56, 0x70, 0x61, 0x75, 0x73, 0x65, 0x64, 0x55, 0x72, 0x61, 0x74, 0x69, 0x6f,
        0x59, 0x72, 0x65, 0x73, 0x65, 0x74, 0x44, 0x61, 0x74, 0x65, 0x43, 0x00, 0x01, 0xfe, 0x13, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xd6, 0xa2, 0x0c, 0x0d, 0x5f, 0x10, 0x11, 0x63, 0x6f, 0x6d,
        0x2e, 0x67, 0x6f, 0x6f, 0x67, 0x6c, 0x65, 0x2e, 0x43, 0x68, 0x72, 0x6f, 0x6d, 0x65, 0x5f, 0x10,
        0x13, 0x6f, 0x72, 0x67, 0x2e, 0x6d, 0x6f, 0x7a, 0x69, 0x6c, 0x6c, 0x61, 0x2e, 0x66, 0x69, 0x72,
        0x65, 0x66, 0x6f, 0x78, 0x69, 0x00, 0x53, 0x00, 0xe3, 0x00, 0x6f, 0x00, 0x20, 0x00, 0x50, 0x00,
        0x61, 0x00, 0x75, 0x00, 0x6c, 0x00, 0x6f, 0xd1, 0x10, 0x11, 0x55, 0x69, 0x6e, 0x6e, 0x65, 0x72,
        0x08, 0x09, 0x23, 0x3f, 0xd0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x41, 0xc5, 0xce, 0x46,
        0xeb, 0xc0, 0x00, 0x00, 0x08, 0x19, 0x1e, 0x24, 0x37, 0x3c, 0x43, 0x4a, 0x50, 0x5a, 0x5e, 0x67,
        0x6a, 0x7e, 0x94, 0xa7, 0xaa, 0xb0, 0xb1, 0xb2, 0xbb, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc4,
    };
    const std::string bytes(reinterpret_cast<const char*>(binary), sizeof binary);
    writeFile(m_directory / "com.local.Balcora.plist", bytes);

    PlistPreferences legacy("com.local.Balcora", directory());
    const PlistDict expected {
        { "paused", true },
        { "count", -42 },
        { "ratio", 0.25 },
        { "name", "São Paulo" },
        { "resetDate", Date::fromUnix(1709987415) },
        { "blob", PlistData { 0x00, 0x01, 0xfe } },
        { "disabledBrowsers", PlistArray { "com.google.Chrome", "org.mozilla.firefox" } },
        { "nested", PlistDict { { "inner", false } } },
    };
    EXPECT_EQ(legacy.dictionaryRepresentation(), expected);
    EXPECT_EQ(legacy.stringArray("disabledBrowsers"),
              (std::vector<std::string> { "com.google.Chrome", "org.mozilla.firefox" }));
    // Reading converts nothing on disk.
    EXPECT_EQ(contents(m_directory / "com.local.Balcora.plist"), bytes);

    // The next write stores the domain in the XML form.
    legacy.set("paused", false);
    EXPECT_THAT(contents(m_directory / "com.local.Balcora.plist"), StartsWith("<?xml"));
    auto updated = expected;
    updated["paused"] = false;
    EXPECT_EQ(PlistPreferences("com.local.Balcora", directory()).dictionaryRepresentation(), updated);
}

} // namespace
} // namespace balcora
