#include "platform/linux/DesktopEntryIndex.h"

#include "platform/linux/Processes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace balcora {

namespace {

timespec modificationTime(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return timespec { -1, 0 };
    return info.st_mtim;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

constexpr std::string_view suffix = ".desktop";

} // namespace

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::string> applicationDirectories, Clock clock)
    : m_directories(std::move(applicationDirectories))
    , m_clock(std::move(clock))
{
    rescan();
}

bool DesktopEntryIndex::refreshIfChanged()
{
    const auto now = m_clock();
    if (now - m_checked < std::chrono::seconds(1))
        return false;
    m_checked = now;
    for (const auto& [path, stamp] : m_stamps) {
        const auto now = modificationTime(path);
        if (now.tv_sec != stamp.tv_sec || now.tv_nsec != stamp.tv_nsec) {
            rescan();
            return true;
        }
    }
    return false;
}

void DesktopEntryIndex::rescan()
{
    m_entries.clear();
    m_entryDirectory.clear();
    m_byID.clear();
    m_byPath.clear();
    m_stamps.clear();
    m_seen.clear();
    m_visited.clear();
    m_byExecutable.reset();
    ++m_generation;
    m_checked = m_clock();
    // The listed directories come first: a link to one of them from another is not followed,
    // and a directory listed twice is scanned at its first place only.
    std::vector<bool> first(m_directories.size(), true);
    for (std::size_t i = 0; i < m_directories.size(); ++i) {
        struct stat info {};
        if (stat(m_directories[i].c_str(), &info) == 0)
            first[i] = m_visited.emplace(info.st_dev, info.st_ino).second;
    }
    for (std::size_t i = 0; i < m_directories.size(); ++i) {
        if (first[i])
            scanDirectory(i, m_directories[i], "", 0);
    }
    m_seen.clear();
    m_visited.clear();
}

void DesktopEntryIndex::scanDirectory(std::size_t index, const std::string& directory, const std::string& prefix,
                                      int depth)
{
    // Each directory is read once per scan, however many links lead to it: links to "." or to a
    // parent would otherwise multiply the walk at every level.
    struct stat self {};
    if (depth > 0 && stat(directory.c_str(), &self) == 0 && !m_visited.emplace(self.st_dev, self.st_ino).second)
        return;
    m_stamps[directory] = modificationTime(directory);
    DIR* handle = opendir(directory.c_str());
    if (!handle)
        return;
    std::vector<std::string> names;
    while (const dirent* item = readdir(handle)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(handle);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const auto path = std::string(directory).append(1, '/').append(name);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // Entries in subdirectories get the subdirectory in their id ("kde4-editor").
            if (depth < 8)
                scanDirectory(index, path, prefix + name + '-', depth + 1);
            continue;
        }
        if (!S_ISREG(info.st_mode) || name.size() <= suffix.size() || !name.ends_with(suffix))
            continue;
        auto id = prefix + name.substr(0, name.size() - suffix.size());
        if (m_seen.count(id))
            continue;
        auto entry = DesktopEntry::load(path, id);
        if (!entry)
            continue; // malformed files do not hide a valid one further down
        m_seen.emplace(id, index);
        if (entry->hidden)
            continue; // a hidden entry deletes the id
        if (entry->tryExec && !resolveProgram(*entry->tryExec))
            continue;
        m_byID.emplace(entry->id, m_entries.size());
        m_byPath.emplace(entry->path, m_entries.size());
        m_entries.push_back(std::move(*entry));
        m_entryDirectory.push_back(index);
    }
}

const DesktopEntry* DesktopEntryIndex::byID(std::string_view id) const
{
    const auto found = m_byID.find(std::string(id));
    return found == m_byID.end() ? nullptr : &m_entries[found->second];
}

const DesktopEntry* DesktopEntryIndex::byPath(std::string_view path) const
{
    const auto found = m_byPath.find(std::string(path));
    return found == m_byPath.end() ? nullptr : &m_entries[found->second];
}

const DesktopEntry* DesktopEntryIndex::byStartupWMClass(std::string_view wmClass) const
{
    if (wmClass.empty())
        return nullptr;
    for (const auto& entry : m_entries) {
        if (entry.startupWMClass && *entry.startupWMClass == wmClass)
            return &entry;
    }
    return nullptr;
}

const DesktopEntry* DesktopEntryIndex::byIDIgnoringCase(std::string_view name) const
{
    if (name.empty())
        return nullptr;
    if (const auto* exact = byID(name))
        return exact;
    for (const auto& entry : m_entries) {
        if (equalIgnoringCase(entry.id, name))
            return &entry;
    }
    return nullptr;
}

std::optional<std::string> DesktopEntryIndex::executableOf(const DesktopEntry& entry)
{
    // Asked every second for each browser while the setup waits: PATH is walked again only after
    // a rescan (an application installed or removed) or when PATH itself changed.
    const char* variable = std::getenv("PATH");
    const std::string_view path = variable ? variable : "";
    if (m_programsGeneration != m_generation || m_programsPath != path) {
        m_programs.clear();
        m_programsGeneration = m_generation;
        m_programsPath = path;
    }
    auto program = entry.program();
    if (const auto it = m_programs.find(program); it != m_programs.end())
        return it->second;
    auto resolved = resolveProgram(program);
    m_programs.emplace(std::move(program), resolved);
    return resolved;
}

const DesktopEntry* DesktopEntryIndex::byExecutable(std::string_view executable)
{
    if (!m_byExecutable) {
        // Resolving every Exec walks PATH, so it is done once per scan and only when asked.
        m_byExecutable.emplace();
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].flatpakID || m_entries[i].snapName) {
                for (const auto& [shown, file] : processes::sandboxedPrograms(m_entries[i]))
                    m_byExecutable->emplace(shown, i);
                continue;
            }
            if (auto program = executableOf(m_entries[i])) {
                // A launcher script's windows belong to the processes of what it starts.
                for (const auto& started : processes::programsRunBy(*program))
                    m_byExecutable->emplace(started, i);
                m_byExecutable->emplace(*program, i);
            }
        }
    }
    const auto found = m_byExecutable->find(std::string(executable));
    return found == m_byExecutable->end() ? nullptr : &m_entries[found->second];
}

std::vector<const DesktopEntry*> DesktopEntryIndex::entriesIn(std::size_t directory) const
{
    std::vector<const DesktopEntry*> result;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entryDirectory[i] == directory)
            result.push_back(&m_entries[i]);
    }
    std::sort(result.begin(), result.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
    return result;
}

std::size_t DesktopEntryIndex::directoryOf(const DesktopEntry& entry) const
{
    const auto index = static_cast<std::size_t>(&entry - m_entries.data());
    return index < m_entryDirectory.size() ? m_entryDirectory[index] : m_directories.size();
}

} // namespace balcora
