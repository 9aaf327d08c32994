#pragma once

#include <string_view>

// Every text the tracking engine shows the user.
namespace balcora::texts {

inline constexpr std::string_view readActivitiesFailed = "Não foi possível ler os dados: ";
inline constexpr std::string_view readHistoryFailed = "Não foi possível ler o histórico: ";
inline constexpr std::string_view saveFailed = "Não foi possível salvar: ";
inline constexpr std::string_view saveFinderRuleFailed = "Não foi possível salvar a regra do Finder: ";
inline constexpr std::string_view saveHistoryFailed = "Não foi possível salvar o histórico: ";

inline constexpr std::string_view enableSitesInSettings = "Ative a identificação de sites nos Ajustes";

} // namespace balcora::texts
