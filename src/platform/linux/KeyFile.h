#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace balcora {

// The "[Group]" / "Key=value" files of the desktop (desktop entries, mimeapps.list).
class KeyFile {
public:
    using Group = std::map<std::string, std::string, std::less<>>;

    // Parses the text; a line that is neither comment, group nor key, a key outside any group,
    // or text that is not UTF-8 make the whole file invalid.
    static std::optional<KeyFile> parse(std::string_view text);

    // Reads and parses a regular file of at most 1 MiB; anything else, or an unreadable file, is none.
    static std::optional<KeyFile> load(const std::string& path);

    bool hasGroup(std::string_view group) const;

    // The raw (still escaped) value of a key in a group.
    std::optional<std::string_view> raw(std::string_view group, std::string_view key) const;

    // A string value with its escapes (\s \n \t \r \\) resolved.
    std::optional<std::string> string(std::string_view group, std::string_view key) const;

    // A list of strings separated by ";", with "\;" standing for a semicolon.
    std::vector<std::string> list(std::string_view group, std::string_view key) const;

    // "true" or "false"; anything else is none.
    std::optional<bool> boolean(std::string_view group, std::string_view key) const;

    const std::map<std::string, Group, std::less<>>& groups() const { return m_groups; }

    static std::string unescape(std::string_view value);
    static std::vector<std::string> splitList(std::string_view value);
    // Escapes a string value so that unescape() gives it back.
    static std::string escape(std::string_view value);

private:
    std::map<std::string, Group, std::less<>> m_groups;
};

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

} // namespace balcora
