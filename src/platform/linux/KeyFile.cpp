#include "platform/linux/KeyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>

namespace balcora {

namespace {

constexpr off_t maximumFileSize = off_t { 1024 } * 1024;

std::string_view trim(std::string_view s)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Keys are names ("Name", "X-GNOME-Autostart-enabled") or, in mimeapps.list, MIME types
// ("image/svg+xml"), with an optional locale ("Name[pt_BR]").
bool isValidKey(std::string_view key)
{
    if (key.empty())
        return false;
    const auto bracket = key.find('[');
    const auto base = key.substr(0, bracket);
    if (base.empty())
        return false;
    for (unsigned char c : base) {
        if (c < 0x21 || c == 0x7f || c == ']' || c == '=')
            return false;
    }
    if (bracket == std::string_view::npos)
        return true;
    if (key.back() != ']' || key.size() - bracket < 3)
        return false;
    for (unsigned char c : key.substr(bracket + 1, key.size() - bracket - 2)) {
        if (!std::isalnum(c) && c != '_' && c != '@' && c != '.' && c != '-')
            return false;
    }
    return true;
}

bool isValidGroupName(std::string_view name)
{
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '[' || c == ']')
            return false;
    }
    return true;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    const auto size = text.size();
    while (i < size) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > size)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000)
            || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

std::optional<KeyFile> KeyFile::parse(std::string_view text)
{
    if (!isValidUtf8(text))
        return std::nullopt;
    KeyFile file;
    Group* current = nullptr;
    std::size_t position = 0;
    while (position <= text.size()) {
        auto end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = trim(text.substr(position, end - position));
        position = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return std::nullopt;
            const auto name = line.substr(1, line.size() - 2);
            if (name.empty() || !isValidGroupName(name))
                return std::nullopt;
            current = &file.m_groups[std::string(name)];
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || !current)
            return std::nullopt;
        const auto key = trim(line.substr(0, equals));
        if (!isValidKey(key))
            return std::nullopt;
        auto value = line.substr(equals + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        (*current)[std::string(key)] = std::string(value);
    }
    return file;
}

std::optional<KeyFile> KeyFile::load(const std::string& path)
{
    // A FIFO would block the open until a writer comes and a device may never end: only regular
    // files are read, and none larger than any real desktop entry or list.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::string contents;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maximumFileSize;
    char buffer[16384];
    while (ok) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
        ok = contents.size() <= static_cast<std::size_t>(maximumFileSize);
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return parse(contents);
}

bool KeyFile::hasGroup(std::string_view group) const { return m_groups.find(group) != m_groups.end(); }

std::optional<std::string_view> KeyFile::raw(std::string_view group, std::string_view key) const
{
    const auto g = m_groups.find(group);
    if (g == m_groups.end())
        return std::nullopt;
    const auto k = g->second.find(key);
    if (k == g->second.end())
        return std::nullopt;
    return std::string_view(k->second);
}

std::optional<std::string> KeyFile::string(std::string_view group, std::string_view key) const
{
    const auto value = raw(group, key);
    if (!value)
        return std::nullopt;
    return unescape(*value);
}

std::vector<std::string> KeyFile::list(std::string_view group, std::string_view key) const
{
    const auto value = raw(group, key);
    if (!value)
        return {};
    return splitList(*value);
}

std::optional<bool> KeyFile::boolean(std::string_view group, std::string_view key) const
{
    const auto value = raw(group, key);
    if (!value)
        return std::nullopt;
    if (*value == "true")
        return true;
    if (*value == "false")
        return false;
    return std::nullopt;
}

std::string KeyFile::unescape(std::string_view value)
{
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            result += c;
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's': result += ' '; break;
        case 'n': result += '\n'; break;
        case 't': result += '\t'; break;
        case 'r': result += '\r'; break;
        case '\\': result += '\\'; break;
        default:
            // Unknown escapes are kept as written.
            result += '\\';
            result += next;
        }
    }
    return result;
}

std::vector<std::string> KeyFile::splitList(std::string_view value)
{
    std::vector<std::string> items;
    std::string current;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            if (value[i + 1] == ';') {
                current += ';';
                ++i;
                continue;
            }
            current += c;
            current += value[++i];
            continue;
        }
        if (c == ';') {
            if (!current.empty())
                items.push_back(unescape(current));
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty())
        items.push_back(unescape(current));
    return items;
}

std::string KeyFile::escape(std::string_view value)
{
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\': result += "\\\\"; break;
        case '\n': result += "\\n"; break;
        case '\t': result += "\\t"; break;
        case '\r': result += "\\r"; break;
        case ' ':
            // Only a leading space would be lost to trimming.
            result += i == 0 ? "\\s" : " ";
            break;
        default: result += c;
        }
    }
    return result;
}

} // namespace balcora
