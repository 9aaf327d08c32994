#include "platform/store/PlistLimits.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace balcora {

namespace {

// libplist copies an object once per reference, so a few shared objects can stand for more
// nodes than memory holds; no preferences domain or store metadata comes near this.
constexpr std::uint64_t maximumNodes = 1U << 20;

constexpr std::size_t trailerSize = 32;
constexpr std::string_view binaryMagic = "bplist00";

std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// A binary property list as far as depth, node count and text go; the rest is libplist's to judge.
class BinaryList {
public:
    BinaryList(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}

    bool acceptable()
    {
        if (m_size < binaryMagic.size() + trailerSize)
            return false;
        const std::uint8_t* trailer = m_bytes + m_size - trailerSize;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        const auto count = bigEndian(trailer + 8, 8);
        const auto root = bigEndian(trailer + 16, 8);
        m_offsetTable = bigEndian(trailer + 24, 8);
        const std::uint64_t end = m_size - trailerSize;
        if (count == 0 || m_offsetSize == 0 || m_offsetSize > 8 || m_refSize == 0 || m_refSize > 8 || root >= count
            || m_offsetTable < binaryMagic.size() || m_offsetTable >= end
            || count > (end - m_offsetTable) / m_offsetSize)
            return false;
        m_count = count;
        return walk(root);
    }

private:
    enum class Mark : std::uint8_t { unseen, open, done };

    struct Object {
        std::uint8_t type = 0;
        std::uint64_t childCount = 0;
        std::uint64_t refs = 0; // offset of the first reference
    };

    struct Frame {
        std::uint64_t index;
        Object object;
        std::uint64_t next = 0;
    };

    // The length of an object whose marker's low nibble is 0xF: an integer object follows.
    std::optional<std::uint64_t> length(std::uint64_t& position, std::uint8_t info) const
    {
        if (info != 0x0F)
            return info;
        if (position >= m_size)
            return std::nullopt;
        const std::uint8_t marker = m_bytes[position++];
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3)
            return std::nullopt;
        const std::size_t width = std::size_t { 1 } << (marker & 0x0F);
        if (width > m_size - position)
            return std::nullopt;
        const auto value = bigEndian(m_bytes + position, width);
        position += width;
        return value;
    }

    std::optional<Object> object(std::uint64_t index) const
    {
        std::uint64_t position = bigEndian(m_bytes + m_offsetTable + index * m_offsetSize, m_offsetSize);
        if (position >= m_size)
            return std::nullopt;
        const std::uint8_t marker = m_bytes[position++];
        Object result;
        result.type = marker & 0xF0;
        const std::uint8_t info = marker & 0x0F;
        switch (result.type) {
        case 0x50:
        case 0x60: {
            const auto units = length(position, info);
            const std::uint64_t unitSize = result.type == 0x50 ? 1 : 2;
            if (!units || *units > (m_size - position) / unitSize)
                return std::nullopt;
            for (std::uint64_t i = 0; i < *units; ++i) {
                if (bigEndian(m_bytes + position + i * unitSize, unitSize) == 0)
                    return std::nullopt;
            }
            return result;
        }
        case 0xA0:
        case 0xC0:
        case 0xD0: {
            const auto entries = length(position, info);
            const std::uint64_t perEntry = result.type == 0xD0 ? 2 : 1;
            if (!entries || *entries > (m_size - position) / m_refSize / perEntry)
                return std::nullopt;
            result.childCount = *entries * perEntry;
            result.refs = position;
            return result;
        }
        default:
            return result;
        }
    }

    std::uint64_t child(const Frame& frame) const
    {
        return bigEndian(m_bytes + frame.object.refs + frame.next * m_refSize, m_refSize);
    }

    // Depth first without recursion: a path longer than the limit or one that comes back to
    // itself fails at once; shared objects are checked once and their expanded size added up.
    bool walk(std::uint64_t root)
    {
        std::vector<Mark> marks(m_count, Mark::unseen);
        std::vector<std::uint64_t> nodes(m_count, 0);
        std::vector<Frame> path;
        std::uint64_t total = 0;

        const auto enter = [&](std::uint64_t index) {
            if (index >= m_count || marks[index] == Mark::open)
                return false;
            if (marks[index] == Mark::done) {
                total += nodes[index];
                return total <= maximumNodes;
            }
            const auto found = object(index);
            if (!found)
                return false;
            if (found->childCount == 0) {
                marks[index] = Mark::done;
                nodes[index] = 1;
                return ++total <= maximumNodes;
            }
            if (path.size() >= PlistLimits::maximumDepth)
                return false;
            marks[index] = Mark::open;
            path.push_back(Frame { index, *found });
            nodes[index] = total; // the running total when it was entered
            return true;
        };

        if (!enter(root))
            return false;
        while (!path.empty()) {
            auto& frame = path.back();
            if (frame.next == frame.object.childCount) {
                const auto index = frame.index;
                path.pop_back();
                marks[index] = Mark::done;
                nodes[index] = total - nodes[index] + 1;
                if (++total > maximumNodes)
                    return false;
                continue;
            }
            const auto next = child(frame);
            ++frame.next;
            if (!enter(next))
                return false;
        }
        return true;
    }

    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::uint8_t m_offsetSize = 0;
    std::uint8_t m_refSize = 0;
    std::uint64_t m_offsetTable = 0;
    std::uint64_t m_count = 0;
};

// Whether the tag that starts here names a container: <array ...> or <dict ...>, after the '<'
// or the "</".
bool namesContainer(std::string_view tag)
{
    for (const std::string_view name : { "array", "dict" }) {
        if (tag.starts_with(name)) {
            const auto next = tag.size() > name.size() ? tag[name.size()] : '>';
            if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' || next == '\r')
                return true;
        }
    }
    return false;
}

// The XML form has no shared objects; only the nesting of containers and raw NUL bytes (which
// XML forbids, but libplist copies into text) matter.
bool acceptableXml(const char* text, std::size_t size)
{
    if (std::memchr(text, '\0', size))
        return false;
    const std::string_view xml(text, size);
    std::size_t depth = 0;
    std::size_t position = 0;
    while ((position = xml.find('<', position)) != std::string_view::npos) {
        const auto rest = xml.substr(position);
        std::string_view closing = ">";
        if (rest.starts_with("<!--"))
            closing = "-->";
        else if (rest.starts_with("<![CDATA["))
            closing = "]]>";
        const auto end = xml.find(closing, position + 1);
        if (end == std::string_view::npos)
            return true; // unfinished: libplist refuses it
        if (rest.starts_with("</")) {
            if (namesContainer(rest.substr(2)) && depth > 0)
                --depth;
        } else if (closing == ">" && namesContainer(rest.substr(1)) && xml[end - 1] != '/') {
            if (++depth > PlistLimits::maximumDepth)
                return false;
        }
        position = end + closing.size();
    }
    return true;
}

} // namespace

bool PlistLimits::acceptable(const void* bytes, std::size_t size)
{
    if (!bytes || size == 0)
        return true;
    const auto* data = static_cast<const char*>(bytes);
    if (size >= binaryMagic.size() && std::string_view(data, binaryMagic.size()) == binaryMagic)
        return BinaryList(static_cast<const std::uint8_t*>(bytes), size).acceptable();
    return acceptableXml(data, size);
}

} // namespace balcora
