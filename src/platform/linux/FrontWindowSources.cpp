#include "platform/linux/FrontWindowSources.h"

#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/wayland/GnomeShellExtension.h"
#include "platform/linux/wayland/KWinScript.h"
#include "platform/linux/wayland/WlrForeignToplevel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace balcora {

namespace {

std::atomic<SessionKind> connectedKind { SessionKind::none };

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string lowered(std::string text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Whether the colon-separated desktop list names the desktop (case-insensitively).
bool namesDesktop(const std::string& list, std::string_view desktop)
{
    const auto names = lowered(list);
    std::size_t start = 0;
    while (start <= names.size()) {
        const auto end = names.find(':', start);
        const auto name = std::string_view(names).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name == desktop)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

} // namespace

SessionEnvironment SessionEnvironment::fromProcess()
{
    return { variable("XDG_SESSION_TYPE"), variable("WAYLAND_DISPLAY"), variable("DISPLAY"),
             variable("XDG_CURRENT_DESKTOP") };
}

bool isWaylandSession(const SessionEnvironment& environment)
{
    return !environment.waylandDisplay.empty() && lowered(environment.sessionType) != "x11";
}

SessionKind chooseSession(const SessionEnvironment& environment, bool offersForeignToplevel)
{
    if (isWaylandSession(environment)) {
        if (offersForeignToplevel)
            return SessionKind::wlroots;
        if (namesDesktop(environment.currentDesktop, "kde"))
            return SessionKind::kwin;
        if (namesDesktop(environment.currentDesktop, "gnome"))
            return SessionKind::gnomeShell;
        return SessionKind::none;
    }
    if (!environment.x11Display.empty())
        return SessionKind::x11;
    return SessionKind::none;
}

std::unique_ptr<FrontWindowSource> connectFrontWindowSource(std::function<void()> changed)
{
    const auto environment = SessionEnvironment::fromProcess();
    std::unique_ptr<WlrForeignToplevel> wlroots;
    if (isWaylandSession(environment))
        wlroots = WlrForeignToplevel::connect(changed);
    const auto kind = chooseSession(environment, wlroots != nullptr);
    connectedKind = kind;
    switch (kind) {
    case SessionKind::x11:
        return std::make_unique<X11ActiveWindow>(std::move(changed));
    case SessionKind::wlroots:
        return wlroots;
    case SessionKind::kwin: {
        // KWin's scripting interface is on the session bus.
        auto* bus = QDBusConnection::sessionBus().interface();
        if (bus && bus->isServiceRegistered(QString::fromLatin1(kwin::service)).value())
            return connectKWinSource(std::move(changed));
        break;
    }
    case SessionKind::gnomeShell:
        // Our shell extension, followed even while it is not there yet.
        return connectGnomeShellSource(std::move(changed));
    case SessionKind::none:
        break;
    }
    return nullptr;
}

SessionKind connectedSessionKind() { return connectedKind; }

} // namespace balcora
