#pragma once

#include <optional>
#include <string_view>

namespace balcora {

// Where the tray item shows the shares: as the text label beside the icon, for hosts that draw
// XAyatanaLabel, or as digits drawn into the icon itself, for every other host.
enum class TrayFigures { label, icon };

// Preference key forcing one style: "label" or "icon"; absent or any other value, the host decides.
inline constexpr std::string_view trayFiguresKey = "trayFigures";

// The forced style for the preference's value, if it names one.
std::optional<TrayFigures> trayFiguresPreference(std::string_view value);

// The style for the host, known by the program that owns the StatusNotifierWatcher (the name
// of its executable, or its command name, which the kernel cuts to 15 characters). Only the
// hosts known to draw labels get the label; an unknown host gets the icon, which every host draws.
TrayFigures trayFiguresForHost(std::string_view program);

} // namespace balcora
