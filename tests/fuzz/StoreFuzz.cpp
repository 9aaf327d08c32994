// Bad input never crashes the legacy import: the metadata property list, and whole files given
// to isActivityStore, either as they come or as the metadata blob of an otherwise valid store;
// nor the preferences, read from a domain file.

#include "platform/store/PlistPreferences.h"
#include "platform/store/SqliteMetadata.h"
#include "storage/ActivityStore.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path folder;

void writeFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void removeStore(const std::filesystem::path& file)
{
    for (const char* suffix : { "", "-journal", "-wal", "-shm" }) {
        std::error_code ignored;
        std::filesystem::remove(file.string() + suffix, ignored);
    }
}

// A one-entity store whose metadata blob is the input.
void writeStoreWithMetadata(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size)
{
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA page_size = 512;"
                 "CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);"
                 "CREATE TABLE ZACTIVITY (Z_PK INTEGER PRIMARY KEY, ZKEY VARCHAR UNIQUE);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Z_METADATA VALUES (1, 'U', ?1)", -1, &insert, nullptr);
    sqlite3_bind_blob64(insert, 1, data, size, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "balcora-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    folder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto mode = data[0] % 4;
    ++data;
    --size;
    const auto file = folder / "input.store";
    switch (mode) {
    case 0:
        balcora::SqliteMetadata::entityNames(data, size);
        balcora::SqliteMetadata::upgraded(data, size);
        break;
    case 1:
        writeFile(file, data, size);
        (void)balcora::ActivityStore::isActivityStore(file);
        removeStore(file);
        break;
    case 3: {
        const auto domain = folder / "domain.plist";
        writeFile(domain, data, size);
        const balcora::PlistPreferences preferences("domain", folder.string());
        (void)preferences.dictionaryRepresentation();
        std::error_code ignored;
        std::filesystem::remove(domain, ignored);
        break;
    }
    default:
        writeStoreWithMetadata(file, data, size);
        (void)balcora::ActivityStore::isActivityStore(file);
        removeStore(file);
        break;
    }
    return 0;
}
