#include "storage/ActivityStore.h"

#include "platform/store/PrivateFiles.h"
#include "storage/Texts.h"

#include <sqlite3.h>

#include <system_error>

namespace balcora {

namespace {

// Any directory entry counts, a dangling link included: nothing is ever written over it.
bool entryExists(const std::filesystem::path& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

} // namespace

Expected<std::unique_ptr<SqliteStore>, StoreError> ActivityStore::open(const std::filesystem::path& applicationSupport)
{
    const auto folder = applicationSupport / folderName;
    const auto failure = PrivateFiles::makeFolder(folder);
    if (failure) {
        return StoreError { SQLITE_CANTOPEN,
                            std::string(storagetexts::folderFailed) + " " + folder.string() + " (" + failure.message() + ")" };
    }

    const auto store = folder / storeName;
    if (!entryExists(store)) {
        bool imported = false;
        const auto first = applicationSupport / legacyFolderName / storeName;
        if (entryExists(first)) {
            auto result = importLegacy(first, store);
            if (!result)
                return result.error();
            imported = result.value();
        }
        const auto second = applicationSupport / legacyStoreName;
        if (!imported && entryExists(second)) {
            auto result = importLegacy(second, store);
            if (!result)
                return result.error();
        }
    }
    return SqliteStore::open(store.string());
}

} // namespace balcora
