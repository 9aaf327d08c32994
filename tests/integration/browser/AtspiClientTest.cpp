#include "platform/linux/browser/AtspiClient.h"

#include <gtest/gtest.h>

namespace balcora {
namespace {

TEST(AtspiClientTest, PrivateWindowsAreKnownByTheirNames)
{
    struct Case {
        const char* name;
        std::string accessibleName;
        std::optional<std::string> frontTitle;
        bool isPrivate;
    };
    const Case cases[] = {
        { "Chromium incognito", "Page /a - Chromium (Incognito)", "Page /a - Chromium", true },
        { "Chromium incognito in Portuguese", "Página - Chromium (Anônima)", "Página - Chromium", true },
        { "Chromium normal", "Page /a - Chromium", "Page /a - Chromium", false },
        { "page title ending in parentheses, front title the same", "Results (3) - Chromium", "Results (3) - Chromium", false },
        { "another window of the browser", "Other (x)", "Page /a - Chromium", false },
        { "Firefox private", "Page /a \u2014 Mozilla Firefox Private Browsing", std::nullopt, true },
        { "Firefox private in Portuguese", "Página \u2014 Navegação privativa do Mozilla Firefox", std::nullopt, true },
        { "Firefox private, untitled page", "Mozilla Firefox Private Browsing", std::nullopt, true },
        { "Firefox normal", "Page /a \u2014 Mozilla Firefox", std::nullopt, false },
        { "a page about private browsing", "Private Browsing tips \u2014 Mozilla Firefox", std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AtspiClient::isPrivateWindowName(c.accessibleName, c.frontTitle), c.isPrivate);
    }
}

} // namespace
} // namespace balcora
