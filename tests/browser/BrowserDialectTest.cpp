#include "browser/BrowserDialect.h"

#include "browser/BrowserBundles.h"
#include "platform/sim/SimWorkspace.h"

#include <gtest/gtest.h>

#include <thread>

namespace balcora {
namespace {

using test::infoDeclaring;

TEST(BrowserDialectTest, CodesPackBigEndian)
{
    EXPECT_EQ(BrowserDialects::tabPropertyCode(BrowserDialect::gecko), 0x63546162u); // cTab
    EXPECT_EQ(BrowserDialects::urlPropertyCode(BrowserDialect::gecko), 0x7055524Cu); // pURL
    EXPECT_EQ(BrowserDialects::tabPropertyCode(BrowserDialect::chromium), 0x61635461u); // acTa
    EXPECT_EQ(BrowserDialects::urlPropertyCode(BrowserDialect::chromium), 0x55524C20u); // "URL "
}

TEST(BrowserDialectTest, DialectFromScriptingDefinition)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<BrowserDialect> expected;
    };
    const Case cases[] = {
        { "all four codes", R"(code="cTab" code="pURL" code="acTa" code="URL ")", BrowserDialect::gecko },
        { "chromium codes only", R"(<p code="acTa"/><p code="URL "/>)", BrowserDialect::chromium },
        { "cTab with chromium URL", R"(code="cTab" code="URL ")", std::nullopt },
        { "gecko tab with chromium pair", R"(code="cTab" code="acTa" code="URL ")", BrowserDialect::chromium },
        { "codes in different elements", test::geckoDefinition, BrowserDialect::gecko },
        { "case matters", R"(code="ctab" code="purl")", std::nullopt },
        { "URL without its trailing space", R"(code="acTa" code="URL")", std::nullopt },
        { "single quotes do not count", R"(code='cTab' code='pURL')", std::nullopt },
        { "empty", "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrowserDialects::of(std::string_view(c.text)), c.expected);
    }
}

TEST(BrowserDialectTest, OpensWebPages)
{
    struct Case {
        const char* name;
        PlistDict info;
        bool expected;
    };
    const Case cases[] = {
        { "http, https and file", infoDeclaring("a", { "http", "https", "file" }), true },
        { "schemes in capitals", infoDeclaring("a", { "HTTP", "HTTPS", "FILE" }), true },
        { "http, https and public.html", infoDeclaring("a", { "http", "https" }, { "public.html" }), true },
        { "content type differs in case", infoDeclaring("a", { "http", "https" }, { "public.HTML" }), false },
        { "no file nor html", infoDeclaring("a", { "http", "https", "ftp" }, { "public.text" }), false },
        { "https missing", infoDeclaring("a", { "http", "file" }), false },
        { "empty", PlistDict {}, false },
        { "URL types of another type", PlistDict { { "CFBundleURLTypes", "http https" } }, false },
        { "schemes of another type", PlistDict { { "CFBundleURLTypes", PlistArray { PlistDict { { "CFBundleURLSchemes", 3 } } } } }, false },
        { "schemes spread over entries",
          PlistDict { { "CFBundleURLTypes",
                        PlistArray { PlistDict { { "CFBundleURLSchemes", PlistArray { "http" } } },
                                     PlistDict { { "CFBundleURLSchemes", PlistArray { "https", "file" } } } } } },
          true },
        { "an entry that is not a dictionary spoils the array",
          PlistDict { { "CFBundleURLTypes",
                        PlistArray { PlistDict { { "CFBundleURLSchemes", PlistArray { "http", "https", "file" } } }, "x" } } },
          false },
        { "a scheme list with a non-string is ignored",
          PlistDict { { "CFBundleURLTypes",
                        PlistArray { PlistDict { { "CFBundleURLSchemes", PlistArray { "http", "https", "file", 1 } } } } } },
          false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrowserDialects::opensWebPages(c.info), c.expected);
    }
}

class DialectLookupTest : public ::testing::Test {
protected:
    void install(const std::string& identifier, PlistDict info, std::optional<std::string> definition)
    {
        workspace.install({ identifier, "/apps/" + identifier + ".desktop", identifier, std::move(info),
                            std::move(definition), {} });
    }

    SimWorkspace workspace;
    BrowserDialectCache cache;
};

TEST_F(DialectLookupTest, ExaminesEachBundleOnceAndCachesNone)
{
    install("org.gecko", infoDeclaring("org.gecko", { "http", "https", "file" }), test::geckoDefinition);
    install("org.chromium", infoDeclaring("org.chromium", { "http", "https" }, { "public.html" }), test::chromiumDefinition);
    install("org.editor", infoDeclaring("org.editor", { "http", "https" }), test::geckoDefinition);
    install("org.nodefinition", infoDeclaring("org.nodefinition", { "http", "https", "file" }), std::nullopt);
    install("org.binary", infoDeclaring("org.binary", { "http", "https", "file" }), std::string("code=\"cTab\" code=\"pURL\" \xff"));

    const std::pair<const char*, std::optional<BrowserDialect>> expected[] = {
        { "org.gecko", BrowserDialect::gecko },   { "org.chromium", BrowserDialect::chromium },
        { "org.editor", std::nullopt },            { "org.nodefinition", std::nullopt },
        { "org.binary", std::nullopt },
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& [identifier, dialect] : expected) {
            SCOPED_TRACE(identifier);
            EXPECT_EQ(cache.of(identifier, workspace), dialect);
            EXPECT_TRUE(cache.contains(identifier));
        }
    }
    // The editor opens no web pages, so its definition is never read; the others once each.
    EXPECT_EQ(workspace.definitionReads(), 4);
    EXPECT_EQ(workspace.pathQueries(), 5);
}

TEST_F(DialectLookupTest, MissingApplicationIsNotCachedAndIsExaminedOnceInstalled)
{
    EXPECT_EQ(cache.of("org.gecko", workspace), std::nullopt);
    EXPECT_FALSE(cache.contains("org.gecko"));

    install("org.gecko", infoDeclaring("org.gecko", { "http", "https", "file" }), test::geckoDefinition);
    EXPECT_EQ(cache.of("org.gecko", workspace), BrowserDialect::gecko);

    // Cached answers are never revisited, even when the bundle changes.
    workspace.uninstall("org.gecko");
    EXPECT_EQ(cache.of("org.gecko", workspace), BrowserDialect::gecko);
}

TEST_F(DialectLookupTest, ConcurrentCallersGetOneExamination)
{
    install("org.gecko", infoDeclaring("org.gecko", { "http", "https", "file" }), test::geckoDefinition);
    std::vector<std::thread> threads;
    std::atomic<int> gecko { 0 };
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j)
                gecko += cache.of("org.gecko", workspace) == BrowserDialect::gecko;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(gecko, 800);
    EXPECT_EQ(workspace.definitionReads(), 1);
}

} // namespace
} // namespace balcora
