#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace balcora {

// The metadata property list of a store file (Z_METADATA.Z_PLIST): which entities it holds,
// and the blob a store of ours carries.
struct SqliteMetadata {
    static constexpr const char* hashesKey = "NSStoreModelVersionHashes";
    static constexpr const char* activityEntity = "Activity";
    static constexpr const char* dayActivityEntity = "DayActivity";

    // The keys of the metadata's NSStoreModelVersionHashes dictionary: empty when the property
    // list is not a dictionary or holds no such dictionary; none when the bytes are not a
    // property list.
    static std::optional<std::set<std::string>> entityNames(const void* bytes, std::size_t size);

    // The binary metadata of a new two-entity store with the given identifier.
    static std::vector<std::uint8_t> make(const std::string& storeUUID);

    // The metadata rewritten for the two-entity model, keeping every other key of the old one;
    // none when the old bytes are not a dictionary property list.
    static std::optional<std::vector<std::uint8_t>> upgraded(const void* bytes, std::size_t size);

    // A random (version 4) UUID in the standard upper-case text form.
    static std::string randomUUID();
};

} // namespace balcora
