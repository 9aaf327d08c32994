#include "browser/Browser.h"

#include "browser/BrowserDialect.h"
#include "browser/BrowserBundles.h"
#include "platform/sim/SimWorkspace.h"

#include <gtest/gtest.h>

#include <unicode/uloc.h>

namespace balcora {
namespace {

using test::infoDeclaring;

class InstalledBrowsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault("pt_BR", &status);
    }

    void add(const std::string& path, const std::string& identifier, const std::string& name, bool browser = true)
    {
        auto info = browser ? infoDeclaring(identifier, { "http", "https", "file" }) : infoDeclaring(identifier, { "https" });
        SimWorkspace::Application application { identifier, path, name, std::move(info), test::chromiumDefinition, {} };
        // The first location of an identifier is the one it leads to.
        if (workspace.applicationPath(identifier))
            workspace.installCopy(std::move(application));
        else
            workspace.install(std::move(application));
        handlers.applications.push_back(path);
    }

    std::vector<Browser> installed()
    {
        workspace.setURLHandlers("https", handlers);
        return Browser::installed(workspace, cache);
    }

    SimWorkspace workspace;
    URLHandlers handlers;
    BrowserDialectCache cache;
};

TEST_F(InstalledBrowsersTest, DefaultFirstThenNaturalOrder)
{
    add("/a/web10", "org.web10", "Web 10");
    add("/a/web2", "org.web2", "Web 2");
    add("/a/zeta", "org.zeta", "zeta.app");
    add("/a/alpha", "org.alpha", "Alpha");
    add("/a/beta", "org.beta", "beta");
    handlers.defaultApplication = "/a/zeta";

    const std::vector<Browser> expected {
        { "org.zeta", "zeta", true },   { "org.alpha", "Alpha", false }, { "org.beta", "beta", false },
        { "org.web2", "Web 2", false }, { "org.web10", "Web 10", false },
    };
    EXPECT_EQ(installed(), expected);
    ASSERT_EQ(workspace.schemesAsked().size(), 1u);
    EXPECT_EQ(workspace.schemesAsked().front(), "https");
}

TEST_F(InstalledBrowsersTest, DeduplicatesByFirstLocationAndSkipsNonBrowsers)
{
    add("/user/gecko", "org.gecko", "Gecko (user)");
    add("/system/gecko", "org.gecko", "Gecko (system)");
    add("/a/viewer", "org.viewer", "Viewer", false);
    add("/a/broken", "", "Nameless");
    // A second location of a rejected identifier is not examined again.
    add("/b/viewer", "org.viewer", "Viewer Again", true);

    const std::vector<Browser> expected { { "org.gecko", "Gecko (user)", false } };
    EXPECT_EQ(installed(), expected);
}

TEST_F(InstalledBrowsersTest, NameSuffixAndNoDefaultWhenDefaultIsNotReadable)
{
    add("/a/b", "org.b", "Browser.APP");
    add("/a/a", "org.a", "Another.app");
    add("/a/viewer", "org.viewer", "Viewer", false);
    handlers.defaultApplication = "/a/viewer";

    const std::vector<Browser> expected { { "org.a", "Another", false }, { "org.b", "Browser.APP", false } };
    EXPECT_EQ(installed(), expected);
}

TEST_F(InstalledBrowsersTest, EqualNamesKeepTheirListedOrder)
{
    add("/a/1", "org.one", "Navegador");
    add("/a/2", "org.two", "navegador");
    add("/a/3", "org.three", "NAVEGADOR");
    const auto browsers = installed();
    ASSERT_EQ(browsers.size(), 3u);
    EXPECT_EQ(browsers[0].id, "org.one");
    EXPECT_EQ(browsers[1].id, "org.two");
    EXPECT_EQ(browsers[2].id, "org.three");
}

TEST_F(InstalledBrowsersTest, AKeptListFollowsEveryChangeOfTheApplicationsAndTheLocale)
{
    add("/a/web", "org.web", "Web");
    add("/a/beta", "org.beta", "beta");
    handlers.defaultApplication = "/a/web";
    workspace.setApplicationsGeneration(7000001);
    const std::vector<Browser> first { { "org.web", "Web", true }, { "org.beta", "beta", false } };
    EXPECT_EQ(installed(), first);
    const auto asked = workspace.schemesAsked().size();
    EXPECT_EQ(installed(), first);
    EXPECT_EQ(workspace.schemesAsked().size(), asked) << "unchanged, the list is kept without asking";

    add("/a/alpha", "org.alpha", "Alpha");
    workspace.setApplicationsGeneration(7000002);
    const std::vector<Browser> added { { "org.web", "Web", true }, { "org.alpha", "Alpha", false },
                                       { "org.beta", "beta", false } };
    EXPECT_EQ(installed(), added) << "an application added";

    handlers.applications.erase(handlers.applications.begin() + 1);
    handlers.defaultApplication = "/a/alpha";
    workspace.uninstall("org.beta");
    workspace.setApplicationsGeneration(7000003);
    const std::vector<Browser> removed { { "org.alpha", "Alpha", true }, { "org.web", "Web", false } };
    EXPECT_EQ(installed(), removed) << "an application removed and another made the default";

    // The names' order follows the locale's collation, so another locale builds the list again.
    const auto asking = workspace.schemesAsked().size();
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("en_US", &status);
    EXPECT_EQ(installed(), removed);
    EXPECT_GT(workspace.schemesAsked().size(), asking);
}

TEST(CompareNaturallyTest, CaseInsensitiveNumbersByValue)
{
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("pt_BR", &status);
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        { "Browser 2", "Browser 10", -1 }, { "browser", "BROWSER", 0 }, { "abc", "Abd", -1 },
        { "Ópera", "Opera", 1 },           { "Zebra", "árvore", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int result = compareNaturally(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

} // namespace
} // namespace balcora
