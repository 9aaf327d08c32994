#pragma once

#include <string_view>

// Every text the tray item shows the user.
namespace balcora::tray::texts {

// The item's title, which never changes.
inline constexpr std::string_view applicationName = "balcora";

} // namespace balcora::tray::texts
