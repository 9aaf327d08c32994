#pragma once

#include "platform/linux/ApplicationIdentity.h"

#include <optional>
#include <string>

namespace balcora {

// The window in front as the session reports it: the X server, or a Wayland compositor through
// its own protocol, script or extension. Lives on the main thread; an implementation takes a
// callback in its constructor and calls it there whenever the front window changes.
class FrontWindowSource {
public:
    virtual ~FrontWindowSource() = default;

    // The front window and what it says about its application, or none.
    virtual std::optional<WindowIdentity> activeWindow() = 0;

    // The front window's title, where the source knows it.
    virtual std::optional<std::string> activeWindowTitle() = 0;

    // Whether the source reaches the display server.
    virtual bool isConnected() const = 0;
};

} // namespace balcora
