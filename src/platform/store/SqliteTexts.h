#pragma once

// Portuguese texts of the model store's own errors (SQLite's messages come as SQLite gives them).
namespace balcora::sqlitetexts {

inline constexpr const char* folderFailed = "Não foi possível criar a pasta dos dados:";
inline constexpr const char* missingTable = "O arquivo de dados não tem a tabela";
inline constexpr const char* missingColumn = "O arquivo de dados não tem a coluna";
inline constexpr const char* missingMetadata = "O arquivo de dados não tem metadados.";
inline constexpr const char* unreadableMetadata = "Os metadados do arquivo de dados não puderam ser lidos.";
inline constexpr const char* unknownEntities = "O arquivo de dados guarda entidades desconhecidas.";
inline constexpr const char* missingEntity = "O arquivo de dados não registra a entidade";
inline constexpr const char* unexpectedTable = "O arquivo de dados já tem a tabela";

} // namespace balcora::sqlitetexts
