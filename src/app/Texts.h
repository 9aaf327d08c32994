#pragma once

#include <string_view>

// Every text the shell shows the user.
namespace balcora::texts {

// What the stand-in browser reader answers until site reading is built.
inline constexpr std::string_view browserNotSupported = "Navegador não compatível";

} // namespace balcora::texts
