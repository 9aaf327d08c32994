#pragma once

#include "platform/Workspace.h"
#include "platform/linux/DesktopEntryIndex.h"

#include <functional>
#include <optional>
#include <string>

namespace balcora {

// What a window says about the application that owns it.
struct WindowIdentity {
    std::optional<int> pid;                   // _NET_WM_PID, or the Wayland client's process
    std::optional<std::string> applicationID; // the desktop-entry id it names: _GTK_APPLICATION_ID, Wayland app_id
    std::optional<std::string> wmInstance;    // WM_CLASS, first part
    std::optional<std::string> wmClass;       // WM_CLASS, second part (resource class on Wayland)
    bool systemWindow = false;                // desktop, dock, notification, splash, shell surface
    bool operator==(const WindowIdentity&) const = default;
};

// Maps a window to its application: the application id it names, an entry whose StartupWMClass is the
// class, an entry named like the class or instance, an entry whose program the process runs;
// without an entry, the class itself. The program's own windows are known by its process id.
class ApplicationIdentifier {
public:
    struct Own {
        int pid;
        std::string bundleIdentifier;
        std::string name;
    };
    using ExecutableLookup = std::function<std::optional<std::string>(int pid)>;

    ApplicationIdentifier(DesktopEntryIndex& index, Own own, ExecutableLookup executable);

    std::optional<FrontmostApplication> identify(const WindowIdentity& window);

private:
    const DesktopEntry* entryFor(const WindowIdentity& window, const std::optional<std::string>& executable);

    DesktopEntryIndex& m_index;
    Own m_own;
    ExecutableLookup m_executable;
};

} // namespace balcora
