#pragma once

#include "platform/linux/FrontWindowSource.h"

#include <functional>
#include <memory>
#include <string>

namespace balcora {

// The kinds of session whose front window the program can follow.
enum class SessionKind {
    none,       // no display, or a Wayland compositor we cannot ask
    x11,        // the X server's _NET_ACTIVE_WINDOW
    wlroots,    // zwlr_foreign_toplevel_manager_v1
    kwin,       // KWin, through a script of ours
    gnomeShell, // GNOME Shell, through an extension of ours
};

// What the session says about itself in the environment.
struct SessionEnvironment {
    std::string sessionType;    // XDG_SESSION_TYPE
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string x11Display;     // DISPLAY
    std::string currentDesktop; // XDG_CURRENT_DESKTOP, a colon-separated list

    static SessionEnvironment fromProcess();
};

// Whether the session is a Wayland one: a Wayland display, and not a session that says it is X11.
bool isWaylandSession(const SessionEnvironment& environment);

// The session to follow. On Wayland what the compositor offers comes first (a wlroots compositor
// is known by its foreign-toplevel manager, whatever the desktop name says), then the desktop;
// the X server is followed only in an X11 session, never through Xwayland, which shows only X11
// clients.
SessionKind chooseSession(const SessionEnvironment& environment, bool offersForeignToplevel);

// The front-window source for the session the program runs in, or none when it has no display
// it can follow. `changed` runs on the main thread whenever the front window changes.
std::unique_ptr<FrontWindowSource> connectFrontWindowSource(std::function<void()> changed);

// The session the last connectFrontWindowSource chose; none before it ran.
SessionKind connectedSessionKind();

} // namespace balcora
