#include "GtkWindows.h"

#include "PrivateDesktop.h"

namespace balcora::testing {

namespace {

const char* const windowProgram = R"(import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk
GLib.set_prgname(sys.argv[1])
window = Gtk.Window(title=sys.argv[2])
window.set_default_size(320, 200)
if len(sys.argv) > 3 and sys.argv[3] == "desktop":
    window.set_type_hint(Gdk.WindowTypeHint.DESKTOP)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
)";

} // namespace

GtkWindows::GtkWindows(const std::string& directory, const std::string& runtimeDirectory, const std::string& display,
                       const std::string& busAddress)
    : m_program(directory + "/gtk-window.py")
{
    writeFile(m_program, windowProgram);
    m_environment["PATH"] = "/usr/bin:/bin";
    m_environment["HOME"] = directory + "/gtk-home";
    m_environment["XDG_RUNTIME_DIR"] = runtimeDirectory;
    m_environment["WAYLAND_DISPLAY"] = display;
    m_environment["GDK_BACKEND"] = "wayland";
    m_environment["NO_AT_BRIDGE"] = "1";
    m_environment["GTK_A11Y"] = "none";
    m_environment["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
}

TestProcess GtkWindows::open(const std::string& appID, const std::string& title) const
{
    // Debian's interpreter, which has python3-gi, whatever else is first on PATH.
    return TestProcess::start({ "/usr/bin/python3", m_program, appID, title }, m_environment);
}

TestProcess GtkWindows::openX11Desktop(const std::string& display, const std::string& appID) const
{
    auto environment = m_environment;
    environment.erase("WAYLAND_DISPLAY");
    environment["GDK_BACKEND"] = "x11";
    environment["DISPLAY"] = display;
    return TestProcess::start({ "/usr/bin/python3", m_program, appID, appID, "desktop" }, environment);
}

} // namespace balcora::testing
