#include "model/TrackingPolicy.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace balcora {

namespace {

// Compared in order; after the other platform's entries come the shells and panels of Linux
// desktops, their settings applications and the prompts that ask for a password, by desktop-entry
// id (or, for prompts without an entry, the window class).
constexpr std::array<std::string_view, 44> systemComponents {
    "com.apple.finder",
    "com.apple.dock",
    "com.apple.notificationcenterui",
    "com.apple.usernotificationcenter",
    "com.apple.controlcenter",
    "com.apple.systemuiserver",
    "com.apple.spotlight",
    "com.apple.loginwindow",
    "com.apple.screensaver.engine",
    "com.apple.systempreferences",
    "com.apple.systemsettings",
    "com.apple.securityagent",
    "com.apple.coreauthui",
    "com.apple.scopedbookmarkagent",
    "org.gnome.shell",
    "org.kde.plasmashell",
    "xfce4-panel",
    "xfdesktop",
    "lxqt-panel",
    "plank",
    // Settings applications.
    "org.gnome.settings",
    "gnome-control-center",
    "systemsettings",
    "org.kde.systemsettings",
    "xfce4-settings-manager",
    "cinnamon-settings",
    "mate-control-center",
    "lxqt-config",
    // Authentication agents of polkit.
    "polkit-gnome-authentication-agent-1",
    "org.kde.polkit-kde-authentication-agent-1",
    "polkit-kde-authentication-agent-1",
    "polkit-mate-authentication-agent-1",
    "lxqt-policykit-agent",
    "lxpolkit",
    // Keyring and wallet prompts.
    "gcr-prompter",
    "org.gnome.keyring.systemprompter",
    "org.kde.ksecretd",
    "org.kde.kwalletd5",
    "org.kde.kwalletd6",
    // Passphrase prompts of GnuPG.
    "pinentry",
    "pinentry-gnome3",
    "pinentry-gtk-2",
    "pinentry-qt",
    "org.gnupg.pinentry-qt",
};

constexpr std::string_view systemPathPrefix = "/System/Library/";

constexpr std::string_view ignoredApplicationKey = "app:com.apple.finder";

constexpr std::array<std::string_view, 3> productionApplicationKeys {
    "app:com.apple.dt.Xcode",
    "app:com.figma.Desktop",
    "app:com.apple.Notes",
};

// Tried before the production domains.
constexpr std::array<std::string_view, 9> consumptionDomains {
    "youtube.com",   // video sharing
    "netflix.com",   // films and series
    "x.com",         // short messages
    "twitter.com",   // short messages, former domain
    "instagram.com", // photo sharing
    "facebook.com",  // general social network
    "tiktok.com",    // short videos
    "reddit.com",    // discussion forums
    "twitch.tv",     // live game streaming
};

constexpr std::array<std::string_view, 8> productionDomains {
    "docs.google.com",   // word processing
    "sheets.google.com", // spreadsheets
    "slides.google.com", // presentations
    "figma.com",         // interface design
    "notion.so",         // note-taking workspace
    "notion.site",       // its published pages
    "linear.app",        // issue tracker
    "overleaf.com",      // typesetting editor
};

std::string lowercased(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool matchesDomain(std::string_view host, std::string_view domain)
{
    if (host == domain)
        return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

std::string_view rangeText(const UriTextRangeA& range)
{
    if (!range.first || !range.afterLast || range.afterLast < range.first)
        return {};
    return { range.first, static_cast<std::size_t>(range.afterLast - range.first) };
}

} // namespace

bool TrackingPolicy::isSystemComponent(std::string_view bundleIdentifier, std::optional<std::string_view> path)
{
    const auto identifier = lowercased(bundleIdentifier);
    for (const auto entry : systemComponents) {
        if (identifier == entry)
            return true;
        if (identifier.size() > entry.size() && identifier.starts_with(entry) && identifier[entry.size()] == '.')
            return true;
    }
    return path && path->starts_with(systemPathPrefix);
}

std::optional<std::string> Classification::host(std::string_view address)
{
    // Browsers trim spaces and control characters around an address.
    const auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!address.empty() && isSpace(address.front()))
        address.remove_prefix(1);
    while (!address.empty() && isSpace(address.back()))
        address.remove_suffix(1);

    // Only the scheme and the authority name the site. Browsers leave characters in paths, queries
    // and fragments ("|", "{", "^", a second "#") that a strict parse rejects, so those are cut off
    // first; "\\" ends the authority of web addresses as "/" does.
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || address.substr(colon + 1, 2) != "//")
        return std::nullopt;
    const auto authorityStart = colon + 3;
    const auto authorityEnd = address.find_first_of("/?#\\", authorityStart);
    std::string text(address.substr(0, authorityEnd));
    text += '/';

    UriUriA uri;
    const char* errorPosition = nullptr;
    if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) != URI_SUCCESS)
        return std::nullopt;
    struct Freer {
        UriUriA* uri;
        ~Freer() { uriFreeUriMembersA(uri); }
    } freer { &uri };

    const auto scheme = lowercased(rangeText(uri.scheme));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    if (!uri.hostText.first)
        return std::nullopt;
    auto host = lowercased(rangeText(uri.hostText));
    if (host.empty())
        return std::nullopt;
    if (host.starts_with("www."))
        host.erase(0, 4);
    return host;
}

Category Classification::suggested(std::string_view key)
{
    if (key == ignoredApplicationKey)
        return Category::ignored;
    for (const auto production : productionApplicationKeys) {
        if (key == production)
            return Category::production;
    }
    constexpr std::string_view sitePrefix = "site:";
    if (!key.starts_with(sitePrefix))
        return Category::pending;
    const auto host = lowercased(key.substr(sitePrefix.size()));
    for (const auto domain : consumptionDomains) {
        if (matchesDomain(host, domain))
            return Category::consumption;
    }
    for (const auto domain : productionDomains) {
        if (matchesDomain(host, domain))
            return Category::production;
    }
    return Category::pending;
}

} // namespace balcora
