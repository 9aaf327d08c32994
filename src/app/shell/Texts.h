#pragma once

#include <string_view>

// Every text the shell shows the user.
namespace balcora::shell::texts {

inline constexpr std::string_view storeFailed = "Não foi possível abrir os dados do balcora";

// Tray title and tooltip.
inline constexpr std::string_view pausedSymbol = "Ⅱ";
inline constexpr std::string_view upSymbol = "↑";
inline constexpr std::string_view downSymbol = "↓";
inline constexpr std::string_view noShares = "—/—";
inline constexpr std::string_view shareFormat = "%.0f/%.0f";
inline constexpr std::string_view toolTipPrefix = "balcora · ";
inline constexpr std::string_view toolTipShares = "Produção %.0f%% · Consumo %.0f%%";
inline constexpr std::string_view toolTipNoData = "Sem dados classificados";
inline constexpr std::string_view separator = " · ";
inline constexpr std::string_view toolTipPaused = " · Pausado";
inline constexpr std::string_view toolTipHint = " · Clique direito para Ajustes";

// Status menu.
inline constexpr std::string_view showAll = "Mostrar todos";
inline constexpr std::string_view settings = "Ajustes…";
inline constexpr std::string_view quit = "Sair do balcora";

// Settings window and its menu.
inline constexpr std::string_view settingsTitle = "Ajustes do balcora";
inline constexpr std::string_view applicationMenu = "balcora";
inline constexpr std::string_view about = "Sobre o balcora";
inline constexpr std::string_view close = "Fechar";

// About box.
inline constexpr std::string_view applicationName = "balcora";
inline constexpr std::string_view versionFormat = "Versão %1";

} // namespace balcora::shell::texts
