#pragma once

#include <string>
#include <vector>

namespace balcora {

// The user's XDG base directories and current desktop names, as the environment gives them.
struct XdgDirectories {
    std::string dataHome;
    std::vector<std::string> dataDirs; // without dataHome
    std::string configHome;
    std::vector<std::string> configDirs; // without configHome
    std::vector<std::string> desktops;   // lower-cased parts of XDG_CURRENT_DESKTOP, in order

    // Reads XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_CURRENT_DESKTOP
    // and HOME, with the base-directory defaults; relative paths are ignored.
    static XdgDirectories fromEnvironment();

    // The "applications" directories in precedence order: data home, data dirs, then the Flatpak
    // and Snap exports when the data dirs do not already name them.
    std::vector<std::string> applicationDirectories() const;
};

} // namespace balcora
