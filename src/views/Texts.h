#pragma once

#include <array>
#include <string_view>

// Every text the panel, the setup view and the settings window show the user.
namespace balcora::viewTexts {

// Metrics row and header.
inline constexpr std::string_view production = "PRODUÇÃO";
inline constexpr std::string_view consumption = "CONSUMO";
inline constexpr std::string_view upArrow = "↑";
inline constexpr std::string_view downArrow = "↓";
inline constexpr std::string_view noShare = "—";
inline constexpr const char* shareFormat = "%.0f%%";
inline constexpr std::string_view paused = "PAUSADO";
inline constexpr std::string_view monitoring = "MONITORANDO";
inline constexpr std::string_view unmonitoredHeader = "NÃO MONITORADOS";
inline constexpr std::string_view historyHeader = "HISTÓRICO";

// Footer.
inline constexpr std::string_view resume = "Retomar";
inline constexpr std::string_view pause = "Pausar";
inline constexpr std::string_view resetTime = "Zerar tempo";
inline constexpr std::string_view resetLabel = "ZERAR";
inline constexpr std::string_view quit = "Sair";
inline constexpr std::string_view quitLabel = "SAIR";
inline constexpr std::string_view quitHint = " · clique direito para Ajustes";

// Alerts.
inline constexpr std::string_view cancel = "Cancelar";
inline constexpr std::string_view resetAlertTitle = "Zerar o tempo acumulado?";
inline constexpr std::string_view resetAlertMessage
    = "O tempo acumulado será apagado. Suas classificações serão preservadas.";
inline constexpr std::string_view resetConfirm = "Zerar";
inline constexpr std::string_view stopAlertTitlePrefix = "Parar de monitorar ";
inline constexpr std::string_view stopAlertTitleSuffix = "?";
inline constexpr std::string_view stopAlertNoItem = "este item";
inline constexpr std::string_view stopAlertMessage = "O tempo e a classificação serão preservados. Você pode reativar o "
                                                     "monitoramento pelo botão de olho riscado.";
inline constexpr std::string_view stopConfirm = "Parar";

// Context menu.
inline constexpr std::string_view showAll = "Mostrar todos";
inline constexpr std::string_view settingsItem = "Ajustes…";

// Rows.
inline constexpr std::string_view productionTitle = "Produção";
inline constexpr std::string_view consumptionTitle = "Consumo";
inline constexpr std::string_view pendingTitle = "Pendente";
inline constexpr std::string_view ignoredTitle = "Ignorar";
inline constexpr std::string_view neutralTitle = "Não contabilizar";
inline constexpr std::string_view classifyHint = " · escolha ↑ ou ↓ para classificar";
inline constexpr std::string_view active = "Ativo";
inline constexpr std::string_view stopPrefix = "Parar de monitorar ";
inline constexpr std::string_view resumePrefix = "Reativar monitoramento de ";
inline constexpr std::string_view markPrefix = "Marcar ";
inline constexpr std::string_view markInfix = " como ";
inline constexpr std::string_view selectedSuffix = " selecionada";
inline constexpr std::string_view selected = "Selecionado";
inline constexpr std::string_view notSelected = "Não selecionado";

// Listings.
inline constexpr std::string_view unmonitoredTitle = "Não monitorados";
inline constexpr std::string_view historyTitle = "Histórico por dia";
inline constexpr std::string_view keepOpenHint = " · clique para manter aberto";
inline constexpr std::string_view noUnmonitored = "Nenhum app ou site não monitorado.";
inline constexpr std::string_view briefItemsHidden = "Itens breves ocultos · clique direito para mostrar todos.";
inline constexpr std::string_view startCounting = "Use um app para iniciar a contagem.";

// History grid.
inline constexpr std::array<std::string_view, 7> weekdays { "DOM", "SEG", "TER", "QUA", "QUI", "SEX", "SÁB" };
inline constexpr std::array<std::string_view, 12> months {
    "JAN", "FEV", "MAR", "ABR", "MAI", "JUN", "JUL", "AGO", "SET", "OUT", "NOV", "DEZ",
};
inline constexpr const char* dayShareFormat = "Produção %.0f%% · Consumo %.0f%%";
inline constexpr std::string_view noClassifiedData = "Sem dados classificados";
inline constexpr std::string_view noTimeRecorded = "Sem tempo registrado";
inline constexpr std::string_view figuresSeparator = " · ";
inline constexpr std::string_view weekTitlePrefix = "SEMANA DE ";
inline constexpr std::string_view pinDayHint = " · clique para ver os apps e sites do dia";
inline constexpr std::string_view pinWeekHint = " · clique para ver os apps e sites da semana";
inline constexpr std::string_view noPastDayItems = "Nenhum app ou site com tempo neste dia.";
inline constexpr std::string_view noPastWeekItems = "Nenhum app ou site com tempo nesta semana.";

// Setup view.
inline constexpr std::string_view brand = "balcora";
inline constexpr std::string_view setupTitle = "CONFIGURAÇÃO";
inline constexpr std::string_view otherBrowsers = "OUTROS NAVEGADORES";
inline constexpr std::string_view optionalSteps = "OPCIONAL";
inline constexpr std::string_view allow = "PERMITIR";
inline constexpr std::string_view openSettingsLabel = "AJUSTES";
inline constexpr std::string_view loginDoneHint = "Ativo";
inline constexpr std::string_view browserDoneHint = "Permitido";
// Kept verbatim: only three texts that name the other platform are adapted.
inline constexpr std::string_view loginPendingHint = "Abrir o balcora ao entrar na sessão";
inline constexpr std::string_view browserPendingHint = "Permitir ler o domínio da aba ativa";
inline constexpr std::string_view needsSettingsHint = "Ativar o balcora nos Ajustes do Sistema";
inline constexpr std::string_view hintSeparator = ": ";
// The GNOME Shell extension step: how to switch it on, and that a new one loads at the next login.
inline constexpr std::string_view shellExtensionDoneHint = "Ativa";
inline constexpr std::string_view shellExtensionPendingHint
    = "Ativar a extensão no app Extensões ou com gnome-extensions enable balcora-focus@corvanth.com";
inline constexpr std::string_view shellExtensionNeedsSettingsHint
    = "Sair e entrar de novo na sessão, pois o GNOME carrega uma extensão nova no próximo login; depois, ativar a "
      "extensão no app Extensões ou com gnome-extensions enable balcora-focus@corvanth.com";

// Settings window.
inline constexpr std::string_view generalTab = "Geral";
inline constexpr std::string_view classificationsTab = "Classificações";
inline constexpr std::string_view monitoringSection = "Monitoramento";
inline constexpr std::string_view identifySitesPrefix = "Identificar sites no ";
inline constexpr std::string_view monitoringNote
    = "Somente a aba ativa do navegador em primeiro plano conta tempo. Abas em segundo plano não contam. O sistema "
      "pedirá permissão de Automação; apenas o domínio é armazenado. As sugestões podem ser corrigidas pelas setas do "
      "painel.";
inline constexpr std::string_view permitted = "Permitido";
inline constexpr std::string_view openSystemSettings = "Abrir Ajustes do Sistema";
inline constexpr std::string_view permit = "Permitir";
inline constexpr std::string_view generalSection = "Geral";
inline constexpr std::string_view startAtLogin = "Iniciar ao entrar na sessão";
inline constexpr std::string_view loginNeedsApproval = "Autorize o balcora nos Itens de Início dos Ajustes do Sistema.";
inline constexpr std::string_view countingNote
    = "Leitura e vídeos continuam contando sem interação. O contador pausa ao bloquear ou suspender o computador.";
inline constexpr std::string_view countingStart = "Início da contagem";
inline constexpr std::string_view historySection = "Histórico";
// Names the computer where the text would name the platform.
inline constexpr std::string_view historyNote = "O tempo de cada dia fica guardado no computador e aparece pelo botão de grade "
                                                "do painel. Zerar não apaga o histórico.";
inline constexpr std::string_view clearHistory = "Apagar histórico…";
inline constexpr std::string_view clearHistoryTitle = "Apagar o histórico por dia?";
inline constexpr std::string_view clearHistoryMessage
    = "Os dias registrados serão apagados. A sessão atual e as classificações serão preservadas.";
inline constexpr std::string_view clearHistoryConfirm = "Apagar";
inline constexpr std::string_view exportHistory = "Exportar histórico…";
inline constexpr std::string_view exportTitle = "Exportar histórico";
inline constexpr std::string_view exportFormat = "Formato";
inline constexpr std::string_view exportWhole = "Todo o histórico";
inline constexpr std::string_view exportPeriod = "De";
inline constexpr std::string_view exportPeriodTo = "até";
inline constexpr std::string_view exportConfirm = "Exportar…";
inline constexpr std::string_view exportCsvFilter = "Planilha CSV (*.csv)";
inline constexpr std::string_view exportJsonFilter = "JSON (*.json)";
inline constexpr std::string_view exportFileName = "historico";
inline constexpr std::string_view exportDone = "Histórico exportado para ";
inline constexpr std::string_view exportFailed = "Não foi possível exportar o histórico: ";
inline constexpr std::string_view searchPlaceholder = "Buscar app ou site";
inline constexpr std::string_view classificationsNote
    = "Alterações também reclassificam o tempo já acumulado. Ignorados e pendentes não entram na proporção.";
inline constexpr std::string_view categoryPicker = "Categoria";

} // namespace balcora::viewTexts
