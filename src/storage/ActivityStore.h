#pragma once

#include "base/Expected.h"
#include "platform/ModelContext.h"
#include "platform/store/SqliteStore.h"

#include <filesystem>
#include <memory>
#include <optional>

struct sqlite3;

namespace balcora {

// Opens the one model store below the application-support folder, first copying into place a
// store left by an earlier version of the program.
class ActivityStore {
public:
    static constexpr const char* folderName = "com.corvanth.balcora";
    static constexpr const char* storeName = "Activities.store";
    static constexpr const char* legacyFolderName = "com.local.Balcora";
    static constexpr const char* legacyStoreName = "default.store";

    ActivityStore() = delete;

    // Opens "com.corvanth.balcora/Activities.store" below the folder, creating what is missing;
    // while that file does not exist, a legacy store holding activities is imported first.
    static Expected<std::unique_ptr<SqliteStore>, StoreError> open(const std::filesystem::path& applicationSupport);

    // The steps of the import, open to tests.

    // Copies the legacy store to the destination when it holds activity records (true), leaves
    // everything as it was when it does not (false); the legacy store itself is never changed.
    static Expected<bool, StoreError> importLegacy(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination);

    // Makes a consistent single-file copy (journal mode DELETE) of the source database.
    static std::optional<StoreError> snapshot(const std::filesystem::path& source,
                                              const std::filesystem::path& destination);

    // Whether the file is a store whose metadata lists exactly the one entity "Activity".
    static Expected<bool, StoreError> isActivityStore(const std::filesystem::path& file);

    // The store error of the connection: SQLite's result code and message.
    static StoreError databaseError(sqlite3* db);
};

} // namespace balcora
