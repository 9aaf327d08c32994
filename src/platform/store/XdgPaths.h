#pragma once

#include <string>

// The XDG base directories of the user.
namespace balcora::xdg {

// $XDG_DATA_HOME, or ~/.local/share when unset or not absolute.
std::string dataHome();

// $XDG_CONFIG_HOME, or ~/.config when unset or not absolute.
std::string configHome();

} // namespace balcora::xdg
