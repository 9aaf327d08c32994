#pragma once

#include <string_view>

// Every text the shell shows the user.
namespace balcora::texts {

// What the stand-in browser reader answers until site reading is built.
inline constexpr std::string_view browserNotSupported = "Navegador não compatível";

// The command line's history export.
inline constexpr const char* exportNeedsFormat = "--export pede o formato: csv ou json";
inline constexpr const char* exportNeedsDate = "pede uma data no formato AAAA-MM-DD:";
inline constexpr const char* exportEmptyRange = "a data de --from vem depois da de --to";
inline constexpr const char* unknownOption = "opção desconhecida:";
inline constexpr const char* exportUnreadable = "não foi possível ler os dados:";
inline constexpr const char* exportNotWritten = "não foi possível escrever a exportação";

} // namespace balcora::texts
