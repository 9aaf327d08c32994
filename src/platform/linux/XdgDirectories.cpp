#include "platform/linux/XdgDirectories.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace balcora {

namespace {

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string homeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return withoutTrailingSlash(home);
    if (const auto* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return withoutTrailingSlash(entry->pw_dir);
    return "/";
}

std::string directoryFromEnvironment(const char* variable, const std::string& fallback)
{
    const char* value = std::getenv(variable);
    if (value && *value == '/')
        return withoutTrailingSlash(value);
    return fallback;
}

std::vector<std::string> split(std::string_view value, char separator)
{
    std::vector<std::string> parts;
    while (true) {
        const auto end = value.find(separator);
        parts.emplace_back(value.substr(0, end));
        if (end == std::string_view::npos)
            break;
        value.remove_prefix(end + 1);
    }
    return parts;
}

std::vector<std::string> listFromEnvironment(const char* variable, std::string_view fallback)
{
    const char* value = std::getenv(variable);
    std::vector<std::string> directories;
    for (auto& part : split(value && *value ? std::string_view(value) : fallback, ':')) {
        if (part.starts_with('/'))
            directories.push_back(withoutTrailingSlash(std::move(part)));
    }
    return directories;
}

} // namespace

XdgDirectories XdgDirectories::fromEnvironment()
{
    XdgDirectories directories;
    const auto home = homeDirectory();
    directories.dataHome = directoryFromEnvironment("XDG_DATA_HOME", home + "/.local/share");
    directories.configHome = directoryFromEnvironment("XDG_CONFIG_HOME", home + "/.config");
    directories.dataDirs = listFromEnvironment("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    directories.configDirs = listFromEnvironment("XDG_CONFIG_DIRS", "/etc/xdg");
    if (const char* desktop = std::getenv("XDG_CURRENT_DESKTOP")) {
        for (auto& part : split(desktop, ':')) {
            if (part.empty())
                continue;
            std::transform(part.begin(), part.end(), part.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            directories.desktops.push_back(std::move(part));
        }
    }
    return directories;
}

std::vector<std::string> XdgDirectories::applicationDirectories() const
{
    std::vector<std::string> bases { dataHome };
    bases.insert(bases.end(), dataDirs.begin(), dataDirs.end());
    // Flatpak and Snap export their entries here; a session started without their profile
    // scripts does not list them.
    for (const auto& exported :
         { dataHome + "/flatpak/exports/share", std::string("/var/lib/flatpak/exports/share"),
           std::string("/var/lib/snapd/desktop") }) {
        if (std::find(bases.begin(), bases.end(), exported) == bases.end())
            bases.push_back(exported);
    }
    std::vector<std::string> result;
    for (const auto& base : bases) {
        auto directory = base + "/applications";
        if (std::find(result.begin(), result.end(), directory) == result.end())
            result.push_back(std::move(directory));
    }
    return result;
}

} // namespace balcora
