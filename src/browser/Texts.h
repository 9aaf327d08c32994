#pragma once

#include <string_view>

// Every text the tab reading shows the user.
namespace balcora::texts {

inline constexpr std::string_view browserNotSupported = "Navegador não compatível";
inline constexpr std::string_view browserClosed = "Navegador fechado";
inline constexpr std::string_view automationPermissionNeeded = "Permissão de Automação necessária · veja Ajustes";
inline constexpr std::string_view browserQueryFailed = "Não foi possível consultar o navegador";
inline constexpr std::string_view siteUnavailable = "Site indisponível ou aba interna";
inline constexpr std::string_view privateWindow = "Janela privada: sites não são registrados";

} // namespace balcora::texts
