#include "platform/store/XdgPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace balcora::xdg {

namespace {

std::string homeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // Without HOME (a service, su without -l) the password database still knows it.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

std::string baseDirectory(const char* variable, const char* fallbackBelowHome)
{
    // Relative values are invalid and must be ignored.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    auto home = homeDirectory();
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    return home + fallbackBelowHome;
}

} // namespace

std::string dataHome() { return baseDirectory("XDG_DATA_HOME", "/.local/share"); }

std::string configHome() { return baseDirectory("XDG_CONFIG_HOME", "/.config"); }

} // namespace balcora::xdg
