#pragma once

// Portuguese texts of the persistence layer's own errors (SQLite's messages come as SQLite gives them).
namespace balcora::storagetexts {

inline constexpr const char* folderFailed = "Não foi possível criar a pasta dos dados:";
inline constexpr const char* unreadableMetadata = "Os metadados do arquivo antigo não puderam ser lidos:";
inline constexpr const char* noStore = "Não há dados do balcora em";
inline constexpr const char* moveFailed = "Não foi possível pôr no lugar os dados importados:";

} // namespace balcora::storagetexts
