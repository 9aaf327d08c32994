#pragma once

#include "platform/linux/DesktopEntry.h"

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace balcora {

// The installed applications: the desktop entries of the "applications" directories, where the
// first file found for an id decides. Entries that are hidden or whose TryExec is missing are
// not installed; malformed files are skipped.
class DesktopEntryIndex {
public:
    // The directories in precedence order (data home first).
    explicit DesktopEntryIndex(std::vector<std::string> applicationDirectories);

    // Scans again when a directory changed since the last scan; returns whether it did.
    bool refreshIfChanged();
    void rescan();

    // Lookups, all among installed entries; ids are without ".desktop".
    const DesktopEntry* byID(std::string_view id) const;
    const DesktopEntry* byPath(std::string_view path) const;
    const DesktopEntry* byStartupWMClass(std::string_view wmClass) const;
    const DesktopEntry* byIDIgnoringCase(std::string_view name) const;
    // The entry whose Exec program resolves to this executable (an absolute, resolved path).
    const DesktopEntry* byExecutable(std::string_view executable);

    // The resolved program of an entry, or none.
    std::optional<std::string> executableOf(const DesktopEntry& entry);

    // Installed entries of one directory (by its position in the list), sorted by id.
    std::vector<const DesktopEntry*> entriesIn(std::size_t directory) const;

    const std::vector<std::string>& directories() const { return m_directories; }
    std::size_t directoryOf(const DesktopEntry& entry) const;

private:
    void scanDirectory(std::size_t index, const std::string& directory, const std::string& prefix, int depth);

    std::vector<std::string> m_directories;
    std::vector<DesktopEntry> m_entries; // installed, in precedence order
    std::vector<std::size_t> m_entryDirectory;
    std::unordered_map<std::string, std::size_t> m_byID;
    std::unordered_map<std::string, std::size_t> m_byPath;
    std::map<std::string, timespec> m_stamps; // every directory looked at, present or not
    std::unordered_map<std::string, std::size_t> m_seen; // ids decided so far in a scan
    std::optional<std::unordered_map<std::string, std::size_t>> m_byExecutable;
};

} // namespace balcora
