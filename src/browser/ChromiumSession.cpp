#include "browser/ChromiumSession.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace balcora {

namespace {

constexpr std::uint32_t signature = 0x53534E53; // "SNSS" read little-endian
constexpr std::size_t headerSize = 8;
constexpr std::size_t tailSize = 16;

enum Command : std::uint8_t {
    setTabWindow = 0,
    setTabIndexInWindow = 2,
    updateTabNavigation = 6,
    setSelectedNavigationIndex = 7,
    setSelectedTabInIndex = 8,
    tabClosed = 16,
    windowClosed = 17,
    setActiveWindow = 20,
    tabNavigationPathPruned = 24,
    initialStateMarker = 255,
};

template <typename T>
std::optional<T> readAt(std::string_view bytes, std::size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

std::optional<std::pair<std::int32_t, std::int32_t>> twoInts(std::string_view payload)
{
    const auto first = readAt<std::int32_t>(payload, 0);
    const auto second = readAt<std::int32_t>(payload, 4);
    if (!first || !second)
        return std::nullopt;
    return std::pair { *first, *second };
}

} // namespace

void ChromiumSessionLog::reset()
{
    m_status = Status::reading;
    m_headerRead = false;
    m_pending.clear();
    m_consumed = 0;
    clearState();
}

void ChromiumSessionLog::clearState()
{
    m_tabs.clear();
    m_windows.clear();
    m_activeWindow.reset();
}

void ChromiumSessionLog::append(std::string_view bytes)
{
    if (m_status != Status::reading)
        return;
    m_pending.append(bytes);
    std::size_t position = 0;
    if (!m_headerRead) {
        if (m_pending.size() < headerSize)
            return;
        const auto magic = readAt<std::uint32_t>(m_pending, 0);
        const auto version = readAt<std::int32_t>(m_pending, 4);
        // Versions 2 and 4 are encrypted; 1 and 3 are plain records.
        if (magic != signature || !version || (*version != 1 && *version != 3)) {
            m_status = Status::unsupported;
            m_pending.clear();
            return;
        }
        m_headerRead = true;
        position = headerSize;
    }
    for (;;) {
        const auto size = readAt<std::uint16_t>(m_pending, position);
        if (!size)
            break;
        if (*size == 0) {
            m_status = Status::corrupt;
            m_consumed += position;
            m_pending.clear();
            return;
        }
        if (m_pending.size() - position - sizeof(std::uint16_t) < *size)
            break; // the rest of the record has not been written yet
        const auto record = std::string_view(m_pending).substr(position + sizeof(std::uint16_t), *size);
        apply(static_cast<std::uint8_t>(record[0]), record.substr(1));
        position += sizeof(std::uint16_t) + *size;
    }
    m_consumed += position;
    m_pending.erase(0, position);
}

void ChromiumSessionLog::apply(std::uint8_t command, std::string_view payload)
{
    switch (command) {
    case setTabWindow:
        if (const auto ids = twoInts(payload)) {
            m_tabs[ids->second].window = ids->first;
            m_windows.try_emplace(ids->first);
        }
        break;
    case setTabIndexInWindow:
        if (const auto values = twoInts(payload))
            m_tabs[values->first].visualIndex = values->second;
        break;
    case updateTabNavigation:
        updateNavigation(payload);
        break;
    case setSelectedNavigationIndex:
        if (const auto values = twoInts(payload))
            m_tabs[values->first].selectedNavigation = values->second;
        break;
    case setSelectedTabInIndex:
        if (const auto values = twoInts(payload))
            m_windows[values->first].selectedTabIndex = values->second;
        break;
    case tabClosed:
        if (const auto id = readAt<std::int32_t>(payload, 0))
            m_tabs.erase(*id);
        break;
    case windowClosed:
        if (const auto id = readAt<std::int32_t>(payload, 0))
            m_windows.erase(*id);
        break;
    case setActiveWindow:
        if (const auto id = readAt<std::int32_t>(payload, 0))
            m_activeWindow = *id;
        break;
    case tabNavigationPathPruned:
        pruneNavigations(payload);
        break;
    case initialStateMarker:
        // Ends the state a truncated file starts with; the commands after it build on that state.
    default:
        break;
    }
}

void ChromiumSessionLog::updateNavigation(std::string_view payload)
{
    // A pickle: its payload size, then 4-byte aligned fields.
    const auto pickleSize = readAt<std::uint32_t>(payload, 0);
    if (!pickleSize || *pickleSize > payload.size() - 4)
        return;
    const auto fields = payload.substr(4, *pickleSize);
    const auto tab = readAt<std::int32_t>(fields, 0);
    const auto index = readAt<std::int32_t>(fields, 4);
    const auto length = readAt<std::int32_t>(fields, 8);
    if (!tab || !index || !length || *length < 0 || static_cast<std::size_t>(*length) > fields.size() - 12)
        return;
    m_tabs[*tab].navigations[*index] = std::string(fields.substr(12, static_cast<std::size_t>(*length)));
}

void ChromiumSessionLog::pruneNavigations(std::string_view payload)
{
    // Removes `count` navigations from `index` on, moving the later ones down.
    const auto tabID = readAt<std::int32_t>(payload, 0);
    const auto index = readAt<std::int32_t>(payload, 4);
    const auto count = readAt<std::int32_t>(payload, 8);
    if (!tabID || !index || !count || *count <= 0)
        return;
    const auto it = m_tabs.find(*tabID);
    if (it == m_tabs.end())
        return;
    std::map<std::int32_t, std::string> kept;
    for (auto& [navigationIndex, url] : it->second.navigations) {
        if (navigationIndex < *index)
            kept.emplace(navigationIndex, std::move(url));
        else if (static_cast<std::int64_t>(navigationIndex) >= static_cast<std::int64_t>(*index) + *count)
            kept.emplace(static_cast<std::int32_t>(navigationIndex - *count), std::move(url));
    }
    it->second.navigations = std::move(kept);
}

std::optional<std::string> ChromiumSessionLog::activeURL() const
{
    std::optional<std::int32_t> windowID = m_activeWindow;
    if (!windowID && m_windows.size() == 1)
        windowID = m_windows.begin()->first;
    if (!windowID)
        return std::nullopt;
    const auto window = m_windows.find(*windowID);
    if (window == m_windows.end())
        return std::nullopt;

    // As the browser restores it: the window's tabs with navigations in visual order, the selected one the
    // tab at the window's selected visual index (else the first); its navigation the first at or after the
    // selected index (else the last), since only navigations near the current one are written.
    std::vector<const Tab*> tabs;
    for (const auto& [id, tab] : m_tabs) {
        if (tab.window == *windowID && !tab.navigations.empty())
            tabs.push_back(&tab);
    }
    if (tabs.empty())
        return std::nullopt;
    std::stable_sort(tabs.begin(), tabs.end(), [](const Tab* a, const Tab* b) { return a->visualIndex < b->visualIndex; });
    const Tab* selected = tabs.front();
    for (const Tab* tab : tabs) {
        if (tab->visualIndex == window->second.selectedTabIndex) {
            selected = tab;
            break;
        }
    }
    auto navigation = selected->navigations.lower_bound(selected->selectedNavigation);
    if (navigation == selected->navigations.end())
        navigation = std::prev(navigation);
    return navigation->second;
}

ChromiumSessionReader::ChromiumSessionReader(std::string sessionsDirectory) : m_directory(std::move(sessionsDirectory)) {}

std::optional<std::string> ChromiumSessionReader::newestSessionFile(const std::string& sessionsDirectory)
{
    DIR* directory = opendir(sessionsDirectory.c_str());
    if (!directory)
        return std::nullopt;
    std::optional<std::string> newest;
    // The names end in a timestamp; a longer number is a later one.
    auto later = [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a > b;
    };
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.rfind("Session_", 0) != 0 || name.size() == 8)
            continue;
        if (!newest || later(name, *newest))
            newest = name;
    }
    closedir(directory);
    if (!newest)
        return std::nullopt;
    return sessionsDirectory + "/" + *newest;
}

void ChromiumSessionReader::startOver(std::string file)
{
    m_file = std::move(file);
    m_offset = 0;
    m_tail.clear();
    m_log.reset();
}

ChromiumSessionReader::Snapshot ChromiumSessionReader::read()
{
    const auto file = newestSessionFile(m_directory);
    if (!file) {
        startOver({});
        return {};
    }
    const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        startOver({});
        return {};
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        startOver({});
        return {};
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    bool fresh = *file != m_file || status.st_dev != m_device || status.st_ino != m_inode || size < m_offset;
    if (!fresh && !m_tail.empty()) {
        std::string check(m_tail.size(), '\0');
        const auto got = ::pread(fd, check.data(), check.size(), static_cast<off_t>(m_offset - m_tail.size()));
        fresh = got != static_cast<ssize_t>(check.size()) || check != m_tail;
    }
    if (fresh) {
        startOver(*file);
        m_device = status.st_dev;
        m_inode = status.st_ino;
    }

    char buffer[65536];
    for (;;) {
        const auto got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(m_offset));
        if (got <= 0)
            break;
        const std::string_view chunk(buffer, static_cast<std::size_t>(got));
        m_log.append(chunk);
        m_offset += chunk.size();
        m_tail.append(chunk.substr(chunk.size() > tailSize ? chunk.size() - tailSize : 0));
        if (m_tail.size() > tailSize)
            m_tail.erase(0, m_tail.size() - tailSize);
    }
    ::close(fd);

    if (m_log.status() == ChromiumSessionLog::Status::unsupported)
        return Snapshot { State::unsupported, std::nullopt };
    // After a corrupt record the file no longer follows the browser: its last address is stale, and
    // stays so until the browser writes a new file.
    if (m_log.status() == ChromiumSessionLog::Status::corrupt)
        return Snapshot { State::readable, std::nullopt };
    return Snapshot { State::readable, m_log.activeURL() };
}

} // namespace balcora
