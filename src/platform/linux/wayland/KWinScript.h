#pragma once

#include "platform/linux/FrontWindowSource.h"

#include <QDBusConnection>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace balcora {

// KWin (Plasma 5.27 and 6) tells a script of ours which window is active; the script calls an
// object of ours on the session bus. The script is loaded through KWin's scripting interface when
// KWin is on the bus (again whenever it comes back) and unloaded when the source goes away.
// Calls are taken only from the owner of org.kde.KWin.
std::unique_ptr<FrontWindowSource> connectKWinSource(std::function<void()> changed);

// The same on the given bus with the given script file.
std::unique_ptr<FrontWindowSource> connectKWinSource(std::function<void()> changed, QDBusConnection bus,
                                                     const std::string& scriptPath);

// The installed script, looked up in the XDG data directories and then the installation's own.
std::optional<std::string> findKWinScript();

namespace kwin {
inline constexpr const char* service = "org.kde.KWin";
inline constexpr const char* receiverService = "com.corvanth.balcora.KWinFocus";
inline constexpr const char* receiverPath = "/com/corvanth/balcora/KWinFocus";
inline constexpr const char* receiverInterface = "com.corvanth.balcora.KWinFocus";
inline constexpr const char* pluginName = "balcora-focus";
inline constexpr const char* scriptFile = "kwin/scripts/balcora-focus/contents/code/main.js";
} // namespace kwin

} // namespace balcora
