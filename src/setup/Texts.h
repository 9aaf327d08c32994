#pragma once

#include <string_view>

// Every text the first-run setup shows the user.
namespace balcora::texts {

inline constexpr std::string_view loginStep = "Iniciar ao entrar";
inline constexpr std::string_view browserStepPrefix = "Sites no ";

} // namespace balcora::texts
