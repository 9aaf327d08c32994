#pragma once

#include "TestProcess.h"

#include <string>

namespace balcora::testing {

// Native Wayland windows for compositor tests: GTK 3 through python3-gi.
class GtkWindows {
public:
    // Writes the window program into the directory; `display` is the compositor's socket name.
    GtkWindows(const std::string& directory, const std::string& runtimeDirectory, const std::string& display,
               const std::string& busAddress);

    // A window whose Wayland app id (and GTK program name) is appID.
    TestProcess open(const std::string& appID, const std::string& title) const;
    // An X11 window of the desktop type (as a shell draws its desktop) on the compositor's Xwayland.
    TestProcess openX11Desktop(const std::string& display, const std::string& appID) const;

private:
    std::string m_program;
    TestProcess::Environment m_environment;
};

} // namespace balcora::testing
