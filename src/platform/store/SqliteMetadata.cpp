#include "platform/store/SqliteMetadata.h"

#include "platform/store/PlistLimits.h"

#include <plist/plist.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace balcora {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// SHA-256 of each entity's attribute descriptor (name, then its attributes sorted by name with type
// and flags); they change only when an entity does, as the framework's version hashes do.
constexpr std::array<std::uint8_t, 32> activityHash {
    0x0e, 0x9a, 0x73, 0xdd, 0x5b, 0x44, 0x29, 0xc5, 0x4a, 0xde, 0x7c, 0x5a, 0xe5, 0xbc, 0x70, 0x01,
    0x9b, 0x51, 0x4f, 0xf6, 0x69, 0xd3, 0xfb, 0x74, 0xe5, 0xb4, 0x7d, 0x12, 0x8f, 0xa8, 0xf9, 0x08,
};
constexpr std::array<std::uint8_t, 32> dayActivityHash {
    0x77, 0x88, 0xc0, 0x83, 0xaa, 0x60, 0xe0, 0xf5, 0xfd, 0xa1, 0xbd, 0x74, 0x41, 0x7e, 0x9e, 0x20,
    0xa5, 0x6e, 0xee, 0x23, 0x7b, 0x06, 0x43, 0x91, 0x0d, 0x7e, 0x0e, 0xba, 0x74, 0x7e, 0x1b, 0xa2,
};
constexpr std::uint64_t frameworkVersion = 1;

// A store's metadata takes a few KiB; larger blobs are not read at all.
constexpr std::size_t maximumSize = std::size_t { 64 } * 1024;

PlistPtr parse(const void* bytes, std::size_t size)
{
    if (!bytes || size == 0 || size > maximumSize || !PlistLimits::acceptable(bytes, size))
        return nullptr;
    plist_t root = nullptr;
    plist_from_memory(static_cast<const char*>(bytes), static_cast<std::uint32_t>(size), &root);
    return PlistPtr(root);
}

plist_t newData(const std::array<std::uint8_t, 32>& bytes)
{
    return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Sets the keys that describe our model; the caller's other keys stay.
void describeModel(plist_t dict)
{
    plist_t hashes = plist_new_dict();
    plist_dict_set_item(hashes, SqliteMetadata::activityEntity, newData(activityHash));
    plist_dict_set_item(hashes, SqliteMetadata::dayActivityEntity, newData(dayActivityHash));
    plist_dict_set_item(dict, SqliteMetadata::hashesKey, hashes);
    plist_dict_set_item(dict, "NSStoreModelVersionHashesVersion", plist_new_uint(3));
    plist_dict_set_item(dict, "NSPersistenceFrameworkVersion", plist_new_uint(frameworkVersion));
    plist_t identifiers = plist_new_array();
    plist_array_append_item(identifiers, plist_new_string("1.0.0"));
    plist_dict_set_item(dict, "NSStoreModelVersionIdentifiers", identifiers);
    plist_dict_set_item(dict, "NSStoreType", plist_new_string("SQLite"));
}

std::vector<std::uint8_t> toBinary(plist_t dict)
{
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    std::vector<std::uint8_t> result(bytes, bytes + length);
    plist_to_bin_free(bytes);
    return result;
}

} // namespace

std::optional<std::set<std::string>> SqliteMetadata::entityNames(const void* bytes, std::size_t size)
{
    const auto root = parse(bytes, size);
    if (!root)
        return std::nullopt;
    std::set<std::string> names;
    if (plist_get_node_type(root.get()) != PLIST_DICT)
        return names;
    plist_t hashes = plist_dict_get_item(root.get(), hashesKey);
    if (!hashes || plist_get_node_type(hashes) != PLIST_DICT)
        return names;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(hashes, &iter);
    if (!iter)
        return names;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(hashes, iter, &key, &value);
        if (!key)
            break;
        names.emplace(key);
        std::free(key);
    }
    std::free(iter);
    return names;
}

std::vector<std::uint8_t> SqliteMetadata::make(const std::string& storeUUID)
{
    PlistPtr dict(plist_new_dict());
    plist_dict_set_item(dict.get(), "NSStoreUUID", plist_new_string(storeUUID.c_str()));
    describeModel(dict.get());
    return toBinary(dict.get());
}

std::optional<std::vector<std::uint8_t>> SqliteMetadata::upgraded(const void* bytes, std::size_t size)
{
    const auto root = parse(bytes, size);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    plist_t uuid = plist_dict_get_item(root.get(), "NSStoreUUID");
    if (!uuid || plist_get_node_type(uuid) != PLIST_STRING)
        plist_dict_set_item(root.get(), "NSStoreUUID", plist_new_string(randomUUID().c_str()));
    describeModel(root.get());
    return toBinary(root.get());
}

std::string SqliteMetadata::randomUUID()
{
    std::random_device device;
    std::array<std::uint8_t, 16> bytes {};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const auto word = device();
        for (std::size_t j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

} // namespace balcora
