#pragma once

#include <string_view>

// Every text the first-run setup shows the user.
namespace balcora::texts {

inline constexpr std::string_view loginStep = "Iniciar ao entrar";
inline constexpr std::string_view browserStepPrefix = "Sites no ";
inline constexpr std::string_view shellExtensionStep = "Extensão do GNOME";

} // namespace balcora::texts
