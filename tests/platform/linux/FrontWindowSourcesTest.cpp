#include "platform/linux/FrontWindowSources.h"

#include <gtest/gtest.h>

namespace balcora {
namespace {

TEST(FrontWindowSourcesTest, ChoosesTheSessionFromItsEnvironmentAndWhatTheCompositorOffers)
{
    struct Case {
        const char* name;
        SessionEnvironment environment;
        bool offersForeignToplevel;
        SessionKind expected;
    };
    const Case cases[] = {
        { "X11 session", { "x11", "", ":0", "XFCE" }, false, SessionKind::x11 },
        { "X11 session with a nested Wayland display", { "x11", "wayland-1", ":0", "XFCE" }, true, SessionKind::x11 },
        { "no session type, only an X display", { "", "", ":0", "" }, false, SessionKind::x11 },
        { "Wayland session type without a Wayland display", { "wayland", "", ":0", "" }, false, SessionKind::x11 },
        { "sway without Xwayland", { "wayland", "wayland-1", "", "sway" }, true, SessionKind::wlroots },
        { "sway with Xwayland", { "wayland", "wayland-1", ":0", "sway" }, true, SessionKind::wlroots },
        { "a wlroots compositor started from a console", { "tty", "wayland-0", "", "" }, true, SessionKind::wlroots },
        { "the manager wins over a borrowed desktop name", { "wayland", "wayland-0", "", "GNOME" }, true,
          SessionKind::wlroots },
        { "KDE Plasma", { "wayland", "wayland-0", ":1", "KDE" }, false, SessionKind::kwin },
        { "KDE Plasma, name in a list", { "wayland", "wayland-0", "", "foo:kde" }, false, SessionKind::kwin },
        { "GNOME", { "wayland", "wayland-0", ":0", "GNOME" }, false, SessionKind::gnomeShell },
        { "Ubuntu's GNOME", { "wayland", "wayland-0", ":0", "ubuntu:GNOME" }, false, SessionKind::gnomeShell },
        { "a desktop whose name only contains GNOME", { "wayland", "wayland-0", ":0", "GNOME-Flashback" }, false,
          SessionKind::none },
        { "unknown compositor with Xwayland: Xwayland shows only X clients",
          { "wayland", "wayland-0", ":0", "Weston" }, false, SessionKind::none },
        { "nothing at all", { "", "", "", "" }, false, SessionKind::none },
        { "a console session", { "tty", "", "", "" }, false, SessionKind::none },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(chooseSession(item.environment, item.offersForeignToplevel), item.expected);
    }
}

} // namespace
} // namespace balcora
