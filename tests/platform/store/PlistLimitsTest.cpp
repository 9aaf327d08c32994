#include "platform/store/PlistLimits.h"

#include "platform/store/BinaryPlist.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

namespace balcora {
namespace {

using test::BinaryPlist;
using test::nestedBinary;
using test::nestedXml;

std::string written(bool binary)
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "NSStoreType", plist_new_string("SQLite"));
    plist_t hashes = plist_new_dict();
    plist_dict_set_item(hashes, "Activity", plist_new_data("0123456789abcdef", 16));
    plist_dict_set_item(root, "NSStoreModelVersionHashes", hashes);
    plist_t list = plist_new_array();
    plist_array_append_item(list, plist_new_string("São Paulo"));
    plist_array_append_item(list, plist_new_uint(7));
    plist_dict_set_item(root, "list", list);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &bytes, &length);
    else
        plist_to_xml(root, &bytes, &length);
    std::string result(bytes, length);
    std::free(bytes);
    plist_free(root);
    return result;
}

std::string withKey(const std::u16string& key)
{
    BinaryPlist plist;
    const auto k = plist.utf16(key);
    const auto v = plist.boolean(true);
    return plist.bytes(plist.dict({ { k, v } }));
}

// Each array holds the one below it twice: few objects, 2^levels nodes once expanded.
std::string doubling(std::size_t levels)
{
    BinaryPlist plist;
    auto inner = plist.boolean(true);
    for (std::size_t i = 0; i < levels; ++i)
        inner = plist.array({ inner, inner });
    return plist.bytes(inner);
}

std::string selfContaining()
{
    BinaryPlist plist;
    const auto outer = plist.reserve();
    const auto inner = plist.array({ outer });
    plist.setArray(outer, { inner });
    return plist.bytes(outer);
}

std::string asciiWithNul()
{
    BinaryPlist plist;
    const auto k = plist.ascii(std::string("a\0b", 3));
    const auto v = plist.boolean(true);
    return plist.bytes(plist.dict({ { k, v } }));
}

std::string valueWithNul()
{
    BinaryPlist plist;
    const auto k = plist.ascii("name");
    const auto v = plist.utf16(std::u16string(u"x\0y", 3));
    return plist.bytes(plist.dict({ { k, v } }));
}

const std::string xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

TEST(PlistLimitsTest, RefusesWhatLibplistCannotHandle)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool acceptable;
    };
    const Case cases[] = {
        { "binary written by libplist", written(true), true },
        { "XML written by libplist", written(false), true },
        { "UTF-16 key without U+0000", withKey(u"ação"), true },
        { "UTF-16 key holding U+0000", withKey(std::u16string(u"a\0é", 3)), false },
        { "ASCII key holding NUL", asciiWithNul(), false },
        { "UTF-16 string value holding U+0000", valueWithNul(), false },
        { "XML key holding a NUL byte", xmlHead + std::string("<dict><key>a\0b</key><true/></dict></plist>", 43), false },
        { "XML string holding a NUL byte", xmlHead + std::string("<dict><key>a</key><string>x\0y</string></dict></plist>", 53), false },
        { "binary at the depth limit", nestedBinary(PlistLimits::maximumDepth), true },
        { "binary one level deeper", nestedBinary(PlistLimits::maximumDepth + 1), false },
        { "binary 40,000 levels deep", nestedBinary(40000), false },
        { "XML at the depth limit", nestedXml(PlistLimits::maximumDepth), true },
        { "XML one level deeper", nestedXml(PlistLimits::maximumDepth + 1), false },
        { "XML 40,000 levels deep", nestedXml(40000), false },
        { "XML with comments and CDATA", xmlHead + "<!-- <array> --><dict><key>k</key><string><![CDATA[<array>]]></string></dict></plist>", true },
        { "an array that contains itself", selfContaining(), false },
        { "shared objects, 2^10 nodes", doubling(10), true },
        { "shared objects, 2^40 nodes", doubling(40), false },
        { "neither form", "paused = true", true },
        { "truncated binary", std::string("bplist00\xd1\x01\x02", 11), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlistLimits::acceptable(c.bytes.data(), c.bytes.size()), c.acceptable);
    }
}

} // namespace
} // namespace balcora
