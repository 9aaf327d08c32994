#pragma once

// Builds binary property lists object by object, for inputs no writer would produce.

#include <cstdint>
#include <string>
#include <vector>

namespace balcora::test {

class BinaryPlist {
public:
    using Ref = std::uint32_t;

    Ref ascii(const std::string& text) { return add(0x50, text.size(), text); }

    Ref utf16(const std::u16string& text)
    {
        std::string bytes;
        for (const char16_t unit : text) {
            bytes += static_cast<char>(unit >> 8);
            bytes += static_cast<char>(unit & 0xFF);
        }
        return add(0x60, text.size(), bytes);
    }

    Ref boolean(bool value) { return add(value ? 0x09 : 0x08); }

    Ref array(const std::vector<Ref>& elements) { return add(0xA0, elements.size(), refs(elements)); }

    Ref dict(const std::vector<std::pair<Ref, Ref>>& entries)
    {
        std::vector<Ref> all;
        for (const auto& entry : entries)
            all.push_back(entry.first);
        for (const auto& entry : entries)
            all.push_back(entry.second);
        return add(0xD0, entries.size(), refs(all));
    }

    // A placeholder whose contents are set later, for references to objects not yet made.
    Ref reserve()
    {
        m_objects.emplace_back();
        return static_cast<Ref>(m_objects.size() - 1);
    }
    void setArray(Ref at, const std::vector<Ref>& elements) { m_objects[at] = encode(0xA0, elements.size(), refs(elements)); }

    std::string bytes(Ref root) const
    {
        std::string out = "bplist00";
        std::vector<std::uint32_t> offsets;
        for (const auto& object : m_objects) {
            offsets.push_back(static_cast<std::uint32_t>(out.size()));
            out += object;
        }
        const auto table = static_cast<std::uint64_t>(out.size());
        for (const auto offset : offsets)
            out += bigEndian(offset, 4);
        out += std::string(6, '\0');
        out += '\x04';
        out += '\x04';
        out += bigEndian(m_objects.size(), 8);
        out += bigEndian(root, 8);
        out += bigEndian(table, 8);
        return out;
    }

private:
    static std::string bigEndian(std::uint64_t value, int width)
    {
        std::string out;
        for (int i = width - 1; i >= 0; --i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    }

    static std::string refs(const std::vector<Ref>& list)
    {
        std::string out;
        for (const auto ref : list)
            out += bigEndian(ref, 4);
        return out;
    }

    static std::string encode(std::uint8_t type, std::size_t count, const std::string& payload)
    {
        std::string out;
        if (count < 15) {
            out += static_cast<char>(type | count);
        } else {
            out += static_cast<char>(type | 0x0F);
            out += '\x12';
            out += bigEndian(count, 4);
        }
        return out + payload;
    }

    Ref add(std::uint8_t marker)
    {
        m_objects.emplace_back(1, static_cast<char>(marker));
        return static_cast<Ref>(m_objects.size() - 1);
    }

    Ref add(std::uint8_t type, std::size_t count, const std::string& payload)
    {
        m_objects.push_back(encode(type, count, payload));
        return static_cast<Ref>(m_objects.size() - 1);
    }

    std::vector<std::string> m_objects;
};

// A dictionary { "k": [[[ ... true ... ]]] } with the given number of containers in all.
inline std::string nestedBinary(std::size_t containers)
{
    BinaryPlist plist;
    auto inner = plist.boolean(true);
    for (std::size_t i = 1; i < containers; ++i)
        inner = plist.array({ inner });
    const auto key = plist.ascii("k");
    return plist.bytes(plist.dict({ { key, inner } }));
}

inline std::string nestedXml(std::size_t containers)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>k</key>";
    for (std::size_t i = 1; i < containers; ++i)
        out += "<array>";
    out += "<true/>";
    for (std::size_t i = 1; i < containers; ++i)
        out += "</array>";
    return out + "</dict>\n</plist>\n";
}

} // namespace balcora::test
