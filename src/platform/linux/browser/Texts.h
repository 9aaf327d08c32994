#pragma once

#include <string_view>

// Every text the Linux tab reading shows the user.
namespace balcora::texts {

inline constexpr std::string_view consentTitle = "Ler os sites do navegador?";
// %1 is the browser's name.
inline constexpr std::string_view consentText =
    "O Balcora quer ler o endereço da aba ativa de %1 para somar o tempo de cada site.";
inline constexpr std::string_view consentDetail =
    "Para isso, a acessibilidade da sessão será ativada. O Balcora lê apenas o endereço da aba em primeiro plano, "
    "nada do conteúdo das páginas.";
inline constexpr std::string_view consentAllow = "Permitir";
inline constexpr std::string_view consentDeny = "Não Permitir";

} // namespace balcora::texts
