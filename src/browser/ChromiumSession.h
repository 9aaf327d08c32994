#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace balcora {

// Replays a Chromium session command log, fed in pieces from the start of the file, to the current
// address of the active window's selected tab.
class ChromiumSessionLog final {
public:
    enum class Status {
        reading,     // header read or awaited, records applied as they complete
        unsupported, // not a session log, or an encrypted one
        corrupt,     // a record of size 0: nothing after it can be trusted
    };

    // Applies every record completed by the bytes; a record cut short waits for the next bytes.
    void append(std::string_view bytes);

    // Forgets everything, as for a new file.
    void reset();

    Status status() const { return m_status; }

    // The address of the active window's selected tab's current navigation, or none.
    std::optional<std::string> activeURL() const;

    // Bytes of the log applied so far, header included.
    std::size_t consumed() const { return m_consumed; }

private:
    struct Tab {
        std::optional<std::int32_t> window;
        std::int32_t visualIndex = -1;
        std::int32_t selectedNavigation = -1;
        std::map<std::int32_t, std::string> navigations; // by navigation index
    };
    struct Window {
        std::int32_t selectedTabIndex = -1;
    };

    void apply(std::uint8_t command, std::string_view payload);
    void clearState();
    void updateNavigation(std::string_view payload);
    void pruneNavigations(std::string_view payload);

    Status m_status = Status::reading;
    bool m_headerRead = false;
    std::string m_pending;
    std::size_t m_consumed = 0;
    std::map<std::int32_t, Tab> m_tabs;
    std::map<std::int32_t, Window> m_windows;
    std::optional<std::int32_t> m_activeWindow;
};

// The newest session log in a profile's "Sessions" directory, read incrementally: each read takes only
// the bytes appended since the last one, and starts over when the file is replaced, truncated or rewritten.
class ChromiumSessionReader final {
public:
    enum class State { missing, unsupported, readable };

    struct Snapshot {
        State state = State::missing;
        std::optional<std::string> url;
    };

    explicit ChromiumSessionReader(std::string sessionsDirectory);

    // Brings the replay up to date with the file and returns the active tab's address.
    Snapshot read();

    const std::string& sessionsDirectory() const { return m_directory; }
    // The file the last read used, or empty.
    const std::string& currentFile() const { return m_file; }

    // The newest "Session_*" file of the directory, or none.
    static std::optional<std::string> newestSessionFile(const std::string& sessionsDirectory);

private:
    void startOver(std::string file);

    std::string m_directory;
    std::string m_file;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::size_t m_offset = 0;
    std::string m_tail; // the last bytes read, to notice a file rewritten in place
    ChromiumSessionLog m_log;
};

} // namespace balcora
