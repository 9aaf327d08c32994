#include "platform/linux/FrontWindowSources.h"

#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/XdgDirectories.h"
#include "platform/linux/wayland/GnomeShellExtension.h"
#include "platform/linux/wayland/KWinScript.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace balcora {

namespace {

bool waylandSessionOf(std::string_view desktop)
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (!type || std::string_view(type) != "wayland")
        return false;
    const auto desktops = XdgDirectories::fromEnvironment().desktops;
    return std::find(desktops.begin(), desktops.end(), desktop) != desktops.end();
}

} // namespace

std::unique_ptr<FrontWindowSource> connectFrontWindowSource(std::function<void()> changed)
{
    // KDE Plasma on Wayland: KWin's scripting interface is on the session bus.
    if (waylandSessionOf("kde")) {
        auto* bus = QDBusConnection::sessionBus().interface();
        if (bus && bus->isServiceRegistered(QString::fromLatin1(kwin::service)).value())
            return connectKWinSource(std::move(changed));
    }
    // GNOME Shell on Wayland: our shell extension, followed even while it is not there yet.
    if (waylandSessionOf("gnome"))
        return connectGnomeShellSource(std::move(changed));
    return std::make_unique<X11ActiveWindow>(std::move(changed));
}

} // namespace balcora
