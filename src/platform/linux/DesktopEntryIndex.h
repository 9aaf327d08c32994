#pragma once

#include "platform/linux/DesktopEntry.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace balcora {

// The installed applications: the desktop entries of the "applications" directories, where the
// first file found for an id decides. Entries that are hidden or whose TryExec is missing are
// not installed; malformed files are skipped.
class DesktopEntryIndex {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The directories in precedence order (data home first). The clock paces refreshIfChanged.
    explicit DesktopEntryIndex(std::vector<std::string> applicationDirectories,
                               Clock clock = [] { return std::chrono::steady_clock::now(); });

    // Scans again when a directory changed since the last scan; returns whether it did. Callers
    // ask per lookup, so the directories are looked at no more than once per second.
    bool refreshIfChanged();
    void rescan();
    // Changes with every scan; entries found before a change of it are gone.
    std::uint64_t generation() const { return m_generation; }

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
    Clock m_clock;
    std::chrono::steady_clock::time_point m_checked;
    std::map<std::string, timespec> m_stamps; // every directory looked at, present or not
    std::set<std::pair<dev_t, ino_t>> m_visited; // directories scanned so far in a scan
    std::unordered_map<std::string, std::size_t> m_seen; // ids decided so far in a scan
    std::optional<std::unordered_map<std::string, std::size_t>> m_byExecutable;
    // Programs found on PATH, kept while the entries and PATH stay as they were.
    std::unordered_map<std::string, std::optional<std::string>> m_programs;
    std::uint64_t m_programsGeneration = 0;
    std::string m_programsPath;
    std::uint64_t m_generation = 0;
};

} // namespace balcora
