#include "model/TrackingPolicy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace balcora {
namespace {

TEST(TrackingPolicyTest, SystemComponentsByIdentifierAndPath)
{
    struct Case {
        const char* identifier;
        std::optional<std::string_view> path;
        bool expected;
    };
    const Case cases[] = {
        { "com.apple.finder", std::nullopt, true },
        { "com.apple.dock", std::nullopt, true },
        { "com.apple.notificationcenterui", std::nullopt, true },
        { "com.apple.usernotificationcenter", std::nullopt, true },
        { "com.apple.controlcenter", std::nullopt, true },
        { "com.apple.systemuiserver", std::nullopt, true },
        { "com.apple.Spotlight", std::nullopt, true },
        { "com.apple.loginwindow", std::nullopt, true },
        { "com.apple.ScreenSaver.Engine", std::nullopt, true },
        { "com.apple.systempreferences", std::nullopt, true },
        { "com.apple.systemsettings", std::nullopt, true },
        { "com.apple.SecurityAgent", std::nullopt, true },
        { "com.apple.coreauthui", std::nullopt, true },
        { "com.apple.scopedbookmarkagent", std::nullopt, true },
        // Compared in lower case.
        { "COM.APPLE.DOCK", std::nullopt, true },
        // A further component after a full stop belongs to the entry; further letters do not.
        { "com.apple.dock.extra", std::nullopt, true },
        { "com.apple.dockextra", std::nullopt, false },
        { "com.apple.dock.", std::nullopt, true },
        { "com.apple.doc", std::nullopt, false },
        { "com.apple", std::nullopt, false },
        { "xcom.apple.dock", std::nullopt, false },
        { "", std::nullopt, false },
        // The desktop's own shells and panels on Linux.
        { "org.gnome.Shell", std::nullopt, true },
        { "org.kde.plasmashell", std::nullopt, true },
        { "xfce4-panel", std::nullopt, true },
        { "org.gnome.TextEditor", std::nullopt, false },
        // Settings applications and password prompts, by desktop-entry id or window class.
        { "org.gnome.Settings", std::nullopt, true },
        { "gnome-control-center", std::nullopt, true },
        { "systemsettings", std::nullopt, true },
        { "org.kde.systemsettings", std::nullopt, true },
        { "xfce4-settings-manager", std::nullopt, true },
        { "polkit-gnome-authentication-agent-1", std::nullopt, true },
        { "org.kde.polkit-kde-authentication-agent-1", std::nullopt, true },
        { "Gcr-prompter", std::nullopt, true },
        { "org.kde.kwalletd6", std::nullopt, true },
        { "pinentry-gnome3", std::nullopt, true },
        { "org.gnupg.pinentry-qt", std::nullopt, true },
        { "Pinentry", std::nullopt, true },
        { "org.gnome.SettingsDaemon", std::nullopt, false },
        { "org.kde.kwalletmanager5", std::nullopt, false },
        { "org.gnome.Nautilus", std::nullopt, false },
        // The path prefix is compared as it stands.
        { "org.example.Helper", "/System/Library/CoreServices/Helper.app", true },
        { "org.example.Helper", std::nullopt, false },
        { "org.example.Helper", "/system/library/CoreServices/Helper.app", false },
        { "org.example.Helper", "/System/Library", false },
        { "org.example.Helper", "/Applications/Helper.app", false },
        { "org.example.Helper", "", false },
        { "com.apple.dock", "/usr/share/applications/dock.desktop", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + " at " + std::string(c.path.value_or("(no path)")));
        EXPECT_EQ(TrackingPolicy::isSystemComponent(c.identifier, c.path), c.expected);
    }
}

TEST(ClassificationTest, HostOfWebAddresses)
{
    struct Case {
        const char* address;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "https://www.youtube.com/watch?v=abc", "youtube.com" },
        { "http://example.com", "example.com" },
        { "HTTPS://Example.COM/Path", "example.com" },
        { "hTTp://example.com", "example.com" },
        { "https://WWW.Example.com/", "example.com" },
        { "https://example.com:8443/x", "example.com" },
        { "https://user:secret@example.com/", "example.com" },
        { "https://docs.google.com/document/d/1", "docs.google.com" },
        { "https://www.www.example.com", "www.example.com" },
        { "https://wwwexample.com", "wwwexample.com" },
        { "http://localhost:3000", "localhost" },
        { "http://192.168.0.1/admin", "192.168.0.1" },
        { "http://[::1]:8080/", "::1" },
        { "https://Example.com?q=1#top", "example.com" },
        // The emptiness test comes before "www." is dropped.
        { "https://www./", "" },
        { "https://", std::nullopt },
        { "https:///path", std::nullopt },
        { "https:example.com", std::nullopt },
        { "file:///home/ana/index.html", std::nullopt },
        { "ftp://example.com", std::nullopt },
        { "about:blank", std::nullopt },
        { "chrome://settings", std::nullopt },
        { "mailto:ana@example.com", std::nullopt },
        { "example.com", std::nullopt },
        { "//example.com/path", std::nullopt },
        { "", std::nullopt },
        { "https://exa mple.com", std::nullopt },
        { "not a url", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(Classification::host(c.address), c.expected);
    }
}

// Addresses as browsers show them: paths, queries and fragments keep characters that RFC 3986
// forbids, and the site is still the authority's host.
TEST(ClassificationTest, HostOfAddressesBrowsersLeaveRaw)
{
    struct Case {
        const char* address;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "https://fonts.googleapis.com/css?family=Roboto|Open+Sans", "fonts.googleapis.com" },
        { "https://www.google.com/search?q={x}", "google.com" },
        { "https://www.google.com/search?q=a^b", "google.com" },
        { "https://example.com/a`b", "example.com" },
        { "https://github.com/search?q=repo:x/y+path:{src}&type=code", "github.com" },
        { "https://www.example.com/page?ids[]=1&ids[]=2", "example.com" },
        { "https://en.wikipedia.org/wiki/Pipe_(|)", "en.wikipedia.org" },
        { "https://example.com/100%", "example.com" },
        { "https://example.com/search?q=a b", "example.com" },
        { "https://example.com/#/route#anchor", "example.com" },
        { "https://pt.wikipedia.org/wiki/SÃ£o_Paulo", "pt.wikipedia.org" },
        { "https://example.com?x=\"quoted\"<tag>", "example.com" },
        { "https://Example.com:8080?q=|", "example.com" },
        { "https://example.com#{}", "example.com" },
        // A backslash ends a web address's authority, as in browsers.
        { "https://example.com\\path", "example.com" },
        // Browsers drop spaces around an address.
        { "  https://example.com/  ", "example.com" },
        // The authority itself must still be well formed.
        { "https://exa|mple.com/", std::nullopt },
        { "https://example.com:80x/", std::nullopt },
        { "https://{x}.com/", std::nullopt },
        { "file:///tmp/a|b", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(Classification::host(c.address), c.expected);
    }
}

TEST(ClassificationTest, SuggestedCategoryOfNewKeys)
{
    struct Case {
        const char* key;
        Category expected;
    };
    const Case cases[] = {
        { "app:com.apple.finder", Category::ignored },
        { "app:com.apple.Finder", Category::pending },
        { "app:com.apple.dt.Xcode", Category::production },
        { "app:com.figma.Desktop", Category::production },
        { "app:com.apple.Notes", Category::production },
        // Application keys are compared exactly.
        { "app:com.apple.dt.xcode", Category::pending },
        { "app:com.apple.Notes.helper", Category::pending },
        { "app:org.gnome.TextEditor", Category::pending },
        // Site hosts are lower-cased, and subdomains inherit their domain's suggestion.
        { "site:youtube.com", Category::consumption },
        { "site:YouTube.COM", Category::consumption },
        { "site:m.youtube.com", Category::consumption },
        { "site:notyoutube.com", Category::pending },
        { "site:youtube.com.example.org", Category::pending },
        { "site:x.com", Category::consumption },
        { "site:twitter.com", Category::consumption },
        { "site:twitch.tv", Category::consumption },
        { "site:docs.google.com", Category::production },
        { "site:sheets.google.com", Category::production },
        { "site:slides.google.com", Category::production },
        { "site:a.docs.google.com", Category::production },
        { "site:google.com", Category::pending },
        { "site:mail.google.com", Category::pending },
        { "site:figma.com", Category::production },
        { "site:notion.site", Category::production },
        { "site:example.com", Category::pending },
        { "site:", Category::pending },
        // Neither an application nor a site.
        { "youtube.com", Category::pending },
        { "app:youtube.com", Category::pending },
        { "browser:org.mozilla.firefox", Category::pending },
        { "unknown:window", Category::pending },
        { "Site:youtube.com", Category::pending },
        { "", Category::pending },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Classification::suggested(c.key), c.expected);
    }
}

TEST(ClassificationTest, HostsOfWebAddressesGiveTheSitesSuggestion)
{
    // The reader derives the host and the tracker prefixes it; the two rules must agree.
    struct Case {
        const char* address;
        Category expected;
    };
    const Case cases[] = {
        { "https://www.YouTube.com/watch?v=1", Category::consumption },
        { "https://docs.google.com/spreadsheets", Category::production },
        { "https://www.google.com/search?q=x", Category::pending },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto host = Classification::host(c.address);
        ASSERT_TRUE(host.has_value());
        EXPECT_EQ(Classification::suggested("site:" + *host), c.expected);
    }
}

} // namespace
} // namespace balcora
