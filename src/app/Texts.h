#pragma once

#include <string_view>

// Every text the shell shows the user.
namespace balcora::texts {

// What the stand-in browser reader answers until site reading is built.
inline constexpr std::string_view browserNotSupported = "Navegador não compatível";

// The command line's answers (balcora --help; errors go to standard error after "balcora: ").
inline constexpr std::string_view help
    = "Uso: balcora [OPÇÃO]\n"
      "Registra o tempo gasto em cada aplicativo e, nos navegadores, em cada site; cada item pode\n"
      "ser classificado como produção ou consumo. Sem opções, inicia na bandeja do sistema; se já\n"
      "estiver em execução, abre o painel da instância em execução.\n"
      "\n"
      "Opções:\n"
      "  -h, --help     mostra esta ajuda e sai\n"
      "      --version  mostra a versão e sai\n"
      "      --export csv|json [--from AAAA-MM-DD] [--to AAAA-MM-DD]\n"
      "                 escreve o histórico (um registro por dia e item) na saída padrão e sai\n"
      "\n"
      "Arquivos:\n"
      "  $XDG_DATA_HOME/com.corvanth.balcora/Activities.store\n"
      "                 registros de tempo\n"
      "  $XDG_CONFIG_HOME/com.corvanth.balcora.plist\n"
      "                 preferências\n"
      "  $XDG_CONFIG_HOME/autostart/com.corvanth.balcora.desktop\n"
      "                 início ao entrar na sessão\n"
      "\n"
      "Mais detalhes em man balcora.\n";
inline constexpr std::string_view seeHelp = "Use \"balcora --help\" para ver as opções.\n";
inline constexpr std::string_view unknownOption = "opção desconhecida: ";
inline constexpr std::string_view unexpectedValue = "a opção não aceita valor: ";
inline constexpr std::string_view missingValue = "falta o valor da opção: ";
inline constexpr std::string_view exportNeedsFormat = "o formato de --export é csv ou json: ";
inline constexpr std::string_view exportNeedsDate = "a data deve ser AAAA-MM-DD: ";
inline constexpr std::string_view exportOnly = "a opção só vale com --export: ";
inline constexpr std::string_view exportEmptyRange = "a data de --from vem depois da de --to";
inline constexpr const char* exportUnreadable = "não foi possível ler os dados:";
inline constexpr const char* exportNotWritten = "não foi possível escrever a exportação";

} // namespace balcora::texts
