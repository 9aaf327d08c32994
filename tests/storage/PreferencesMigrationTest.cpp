#include "storage/PreferencesMigration.h"

#include "platform/store/PlistPreferences.h"
#include "storage/LegacyStoreFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace balcora {
namespace {

using ::testing::ElementsAre;

// Counts the writes that reach the wrapped domain.
class CountingPreferences final : public Preferences {
public:
    explicit CountingPreferences(Preferences& inner) : m_inner(inner) {}

    std::optional<PlistValue> object(std::string_view key) const override { return m_inner.object(key); }
    void set(std::string_view key, PlistValue value) override
    {
        ++m_writes;
        m_inner.set(key, std::move(value));
    }
    void remove(std::string_view key) override
    {
        ++m_writes;
        m_inner.remove(key);
    }
    PlistDict dictionaryRepresentation() const override { return m_inner.dictionaryRepresentation(); }
    void setDictionary(PlistDict domain) override
    {
        ++m_writes;
        m_inner.setDictionary(std::move(domain));
    }

    int writes() const { return m_writes; }

private:
    Preferences& m_inner;
    int m_writes = 0;
};

// The legacy domain as the earlier build left it: an XML property list in the config folder.
void writeLegacyDomain(const std::filesystem::path& folder, const std::string& entries)
{
    fixtures::writeFile(folder / "com.local.Balcora.plist",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                        "<plist version=\"1.0\">\n<dict>\n"
                            + entries + "</dict>\n</plist>\n");
}

class PreferencesMigrationTest : public ::testing::Test {
protected:
    // Runs the migration the way the program starts, on the files in the config folder.
    int migrate()
    {
        const PlistPreferences legacy(PreferencesMigration::legacyDomain, m_dir.path().string());
        PlistPreferences defaults(PreferencesMigration::domain, m_dir.path().string());
        CountingPreferences counted(defaults);
        PreferencesMigration::migrate(counted, legacy);
        return counted.writes();
    }

    PlistDict destination() const
    {
        return PlistPreferences(PreferencesMigration::domain, m_dir.path().string()).dictionaryRepresentation();
    }

    void setDestination(PlistDict values)
    {
        PlistPreferences(PreferencesMigration::domain, m_dir.path().string()).setDictionary(std::move(values));
    }

    std::filesystem::path destinationFile() const { return m_dir / "com.corvanth.balcora.plist"; }
    std::filesystem::path legacyFile() const { return m_dir / "com.local.Balcora.plist"; }
    const std::filesystem::path& folder() const { return m_dir.path(); }

private:
    fixtures::TempDir m_dir;
};

TEST_F(PreferencesMigrationTest, KeysAreTheFiveLegacyOnes)
{
    EXPECT_THAT(PreferencesMigration::keys(), ElementsAre("safari", "chrome", "paused", "resetDate", "finderIgnoredV1"));
    EXPECT_STREQ(PreferencesMigration::legacyDomain, "com.local.Balcora");
    EXPECT_STREQ(PreferencesMigration::domain, "com.corvanth.balcora");
}

TEST_F(PreferencesMigrationTest, NoLegacyDomainWritesNothing)
{
    EXPECT_EQ(migrate(), 0);
    EXPECT_FALSE(std::filesystem::exists(destinationFile()));
}

TEST_F(PreferencesMigrationTest, MissingKeysAreCopiedWithTheirTypes)
{
    writeLegacyDomain(folder(), "<key>paused</key><true/>\n"
                                "<key>resetDate</key><date>2024-03-09T03:00:00Z</date>\n"
                                "<key>disabledBrowsers</key><array><string>com.google.Chrome</string></array>\n"
                                "<key>historySeededV1</key><true/>\n"
                                "<key>setupDoneV1</key><true/>\n");
    setDestination({ { "disabledBrowsers", PlistValue(PlistArray {}) } });
    const auto legacyBytes = fixtures::readFile(legacyFile());

    EXPECT_EQ(migrate(), 1) << "the whole domain is written once";
    const auto values = destination();
    EXPECT_EQ(values.size(), 3u);
    ASSERT_TRUE(values.count("paused"));
    EXPECT_EQ(values.at("paused"), PlistValue(true));
    ASSERT_TRUE(values.count("resetDate"));
    const auto* date = values.at("resetDate").get<Date>();
    ASSERT_NE(date, nullptr) << "a date stays a date";
    EXPECT_EQ(date->unixSeconds(), 1709953200.0);
    EXPECT_EQ(values.at("disabledBrowsers"), PlistValue(PlistArray {})) << "keys outside the list are not copied";
    EXPECT_EQ(fixtures::readFile(legacyFile()), legacyBytes) << "the legacy domain is never changed";
}

TEST_F(PreferencesMigrationTest, PresentKeysKeepTheirValues)
{
    struct Case {
        const char* what;
        PlistDict destination;
        const char* legacy;
        int writes;
        PlistDict expected;
    };
    const Case cases[] = {
        { "every listed key present", { { "paused", false }, { "safari", true } },
          "<key>paused</key><true/><key>safari</key><false/>", 0, { { "paused", false }, { "safari", true } } },
        { "one missing among present", { { "paused", false } },
          "<key>paused</key><true/><key>chrome</key><false/>", 1, { { "paused", false }, { "chrome", false } } },
        { "values of unexpected types as stored", {},
          "<key>safari</key><string>yes</string><key>finderIgnoredV1</key><integer>1</integer>", 1,
          { { "safari", "yes" }, { "finderIgnoredV1", 1 } } },
        { "only unlisted keys", { { "other", 1 } }, "<key>setupDoneV1</key><true/>", 0, { { "other", 1 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(destinationFile());
        if (!c.destination.empty())
            setDestination(c.destination);
        writeLegacyDomain(folder(), c.legacy);
        const auto before = fixtures::readFile(destinationFile());
        EXPECT_EQ(migrate(), c.writes);
        EXPECT_EQ(destination(), c.expected);
        if (c.writes == 0) {
            EXPECT_EQ(fixtures::readFile(destinationFile()), before);
        }
    }
}

TEST_F(PreferencesMigrationTest, LaterRunsCopyOnlyWhatDisappeared)
{
    writeLegacyDomain(folder(), "<key>paused</key><true/><key>chrome</key><false/>");
    EXPECT_EQ(migrate(), 1);
    EXPECT_EQ(migrate(), 0);

    PlistPreferences(PreferencesMigration::domain, folder().string()).remove("chrome");
    PlistPreferences(PreferencesMigration::domain, folder().string()).set("paused", false);
    EXPECT_EQ(migrate(), 1);
    EXPECT_EQ(destination(), (PlistDict { { "paused", false }, { "chrome", false } }));
}

} // namespace
} // namespace balcora
