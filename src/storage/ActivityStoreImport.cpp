#include "storage/ActivityStore.h"

#include "platform/store/SqliteMetadata.h"
#include "storage/Texts.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

namespace balcora {

namespace {

constexpr int busyTimeoutMilliseconds = 2000;

struct StatementFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

struct ConnectionClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionClose>;

Statement prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// Removes the temporary import file and its companions however the import ends.
class TemporaryStore {
public:
    explicit TemporaryStore(std::filesystem::path path) : m_path(std::move(path)) {}
    TemporaryStore(const TemporaryStore&) = delete;
    TemporaryStore& operator=(const TemporaryStore&) = delete;
    ~TemporaryStore()
    {
        for (const char* suffix : { "", "-wal", "-shm" }) {
            std::error_code ignored;
            std::filesystem::remove(m_path.string() + suffix, ignored);
        }
    }

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The rename is what makes the import count; without this a power loss could undo it after
// the store has already taken new data.
void syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

std::optional<StoreError> moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code failure;
    // Like the file manager's move, this never replaces an existing file.
    if (std::filesystem::exists(std::filesystem::symlink_status(to, failure)))
        failure = std::make_error_code(std::errc::file_exists);
    else
        std::filesystem::rename(from, to, failure);
    if (failure) {
        return StoreError { SQLITE_CANTOPEN,
                            std::string(storagetexts::moveFailed) + " " + to.string() + " (" + failure.message() + ")" };
    }
    syncFolder(to.parent_path());
    return std::nullopt;
}

// Opens the copy as the store it is to become, which brings it up to the current model, and
// folds the log back into the file: only a copy that opens is ever moved into place, so a failed
// import leaves nothing at the current location.
std::optional<StoreError> upgradeInPlace(const std::filesystem::path& copy)
{
    if (auto opened = SqliteStore::open(copy.string()); !opened)
        return opened.error();
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const Connection db(raw);
    if (result != SQLITE_OK
        || sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return ActivityStore::databaseError(raw);
    return std::nullopt;
}

} // namespace

StoreError ActivityStore::databaseError(sqlite3* db)
{
    if (!db)
        return StoreError { SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM) };
    return StoreError { sqlite3_errcode(db), sqlite3_errmsg(db) };
}

std::optional<StoreError> ActivityStore::snapshot(const std::filesystem::path& source,
                                                  const std::filesystem::path& destination)
{
    sqlite3* rawSource = nullptr;
    const int sourceResult = sqlite3_open_v2(source.c_str(), &rawSource, SQLITE_OPEN_READWRITE, nullptr);
    const Connection from(rawSource);
    if (sourceResult != SQLITE_OK)
        return databaseError(rawSource);

    sqlite3* rawDestination = nullptr;
    const int destinationResult =
        sqlite3_open_v2(destination.c_str(), &rawDestination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const Connection to(rawDestination);
    if (destinationResult != SQLITE_OK)
        return databaseError(rawDestination);

    // Another process may still hold the legacy database; wait for it rather than fail at once.
    sqlite3_busy_timeout(rawSource, busyTimeoutMilliseconds);

    sqlite3_backup* backup = sqlite3_backup_init(rawDestination, "main", rawSource, "main");
    if (!backup)
        return databaseError(rawDestination);
    const int stepResult = sqlite3_backup_step(backup, -1);
    const int finishResult = sqlite3_backup_finish(backup);
    if (stepResult != SQLITE_DONE || finishResult != SQLITE_OK) {
        auto error = databaseError(rawDestination);
        // A source that stayed busy leaves no error on the destination; never report "not an error".
        if (error.code == SQLITE_OK) {
            const int code = stepResult != SQLITE_DONE ? stepResult : finishResult;
            error = StoreError { code, sqlite3_errstr(code) };
        }
        return error;
    }

    if (sqlite3_exec(rawDestination, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return databaseError(rawDestination);
    return std::nullopt;
}

Expected<bool, StoreError> ActivityStore::isActivityStore(const std::filesystem::path& file)
{
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const Connection db(raw);
    if (result != SQLITE_OK)
        return databaseError(raw);

    std::optional<std::set<std::string>> entities;
    {
        const auto metadata = prepare(raw, "SELECT Z_PLIST FROM Z_METADATA");
        if (!metadata || sqlite3_step(metadata.get()) != SQLITE_ROW)
            return false;
        const void* blob = sqlite3_column_blob(metadata.get(), 0);
        if (!blob)
            return false;
        entities = SqliteMetadata::entityNames(blob, static_cast<std::size_t>(sqlite3_column_bytes(metadata.get(), 0)));
    }
    if (!entities)
        return StoreError { SQLITE_CORRUPT, std::string(storagetexts::unreadableMetadata) + " " + file.string() };
    // A store that already holds a second entity is the current layout, not a legacy one.
    if (*entities != std::set<std::string> { SqliteMetadata::activityEntity })
        return false;

    if (!prepare(raw, "SELECT 1 FROM ZACTIVITY LIMIT 1"))
        return databaseError(raw);
    return true;
}

Expected<bool, StoreError> ActivityStore::importLegacy(const std::filesystem::path& source,
                                                       const std::filesystem::path& destination)
{
    const TemporaryStore temporary(destination.parent_path() / ("import-" + SqliteMetadata::randomUUID() + ".store"));
    if (auto error = snapshot(source, temporary.path()))
        return *error;
    const auto ok = isActivityStore(temporary.path());
    if (!ok)
        return ok.error();
    if (ok.value()) {
        if (auto error = upgradeInPlace(temporary.path()))
            return *error;
        if (auto error = moveIntoPlace(temporary.path(), destination))
            return *error;
    }
    return ok.value();
}

} // namespace balcora
