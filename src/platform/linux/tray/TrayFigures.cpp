#include "platform/linux/tray/TrayFigures.h"

#include <array>

namespace balcora {

namespace {

// Owners of the watcher whose hosts draw the label: GNOME Shell's AppIndicator extension, the
// Ayatana indicator service behind MATE's and Budgie's indicator applets, XApp's watcher behind
// Cinnamon's and MATE's XApp status applets, and Budgie's own panel.
constexpr std::array<std::string_view, 6> labelHosts {
    "gnome-shell",
    "ayatana-indicator-application-service",
    "indicator-application-service",
    "xapp-sn-watcher",
    "budgie-panel",
    "budgie-daemon",
};

// The kernel's command name keeps the first 15 bytes of the executable's name.
constexpr std::size_t commandNameLength = 15;

} // namespace

std::optional<TrayFigures> trayFiguresPreference(std::string_view value)
{
    if (value == "label")
        return TrayFigures::label;
    if (value == "icon")
        return TrayFigures::icon;
    return std::nullopt;
}

TrayFigures trayFiguresForHost(std::string_view program)
{
    if (program.empty())
        return TrayFigures::icon;
    for (const auto host : labelHosts) {
        if (program == host)
            return TrayFigures::label;
        if (program.size() == commandNameLength && host.size() > commandNameLength && host.starts_with(program))
            return TrayFigures::label;
    }
    return TrayFigures::icon;
}

} // namespace balcora
