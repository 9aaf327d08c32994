#pragma once

#include "browser/EventTransport.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QDBusConnection;

namespace balcora {

// Answers the tab-reading event from the running browser: over the accessibility bus, else from
// Chromium's session file. Permission is the session's accessibility, switched on with the user's consent.
// Every send is bounded by its timeout, whatever the browser or the buses do.
class LinuxEventTransport final : public EventTransport {
public:
    using Consent = std::function<bool(const std::string& browserName)>;

    struct Statistics {
        long reads = 0;
        long roundTrips = 0;       // calls on the accessibility and session buses, permission queries included
        long sessionFileReads = 0; // replies taken from a session file
    };

    // The front window's process and title, from any thread.
    using FrontWindow = std::function<std::pair<std::optional<std::int32_t>, std::optional<std::string>>()>;

    // How long a browser that just started may take to join the accessibility bus; until then
    // not finding it there tells nothing about the permission.
    static constexpr std::chrono::milliseconds defaultJoinGrace { 15000 };

    // The consent function runs on the asking thread; the default shows our dialog. The front window,
    // when given, picks which of a browser's windows is read.
    explicit LinuxEventTransport(QDBusConnection sessionBus, Consent consent = {}, FrontWindow frontWindow = {},
                                 std::chrono::milliseconds joinGrace = defaultJoinGrace);
    ~LinuxEventTransport() override;

    std::int32_t determinePermission(const EventDescriptor& target, FourCharCode eventClass, FourCharCode eventID,
                                     PermissionPrompt prompt) override;
    std::optional<EventDescriptor> send(const EventDescriptor& event, std::uint32_t options, double timeoutSeconds) override;

    // Counts since construction, for measurement.
    Statistics statistics() const;

    // The dialect the event asks in, and its target process, when it is the tab-reading event.
    struct TabRequest {
        bool chromium = false;
        std::int32_t processID = 0;
    };
    static std::optional<TabRequest> parse(const EventDescriptor& event);

    // The "Sessions" directory of the Chromium process, or none: the one it holds open, else the profile
    // its command line names (--user-data-dir, --profile-directory), else the browser's own folder in its
    // configuration directory (its XDG_CONFIG_HOME or HOME, which a snap or flatpak points into the sandbox).
    static std::optional<std::string> sessionDirectory(std::int32_t processID, const std::string& procRoot = "/proc");

    // The folder under the configuration directory where a Chromium-family browser keeps its profiles.
    static std::string configurationFolder(const std::string& executable);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace balcora
