#pragma once

#include "platform/linux/FrontWindowSource.h"

#include <QDBusConnection>

#include <functional>
#include <memory>

namespace balcora {

// GNOME Shell has no protocol that names the focused window to clients; our own shell extension
// exports it on the session bus as properties with a change signal. The source follows that
// signal, reads as disconnected while the extension's name has no owner and picks it up again
// when it appears (the shell disables extensions on the lock screen, and loads a new one only at
// the next login). Signals count only from the name's owner.
std::unique_ptr<FrontWindowSource> connectGnomeShellSource(std::function<void()> changed);

// The same on the given bus.
std::unique_ptr<FrontWindowSource> connectGnomeShellSource(std::function<void()> changed, QDBusConnection bus);

namespace gnomeshell {
inline constexpr const char* extensionUUID = "balcora-focus@corvanth.com";
inline constexpr const char* service = "com.corvanth.balcora.ShellFocus";
inline constexpr const char* path = "/com/corvanth/balcora/ShellFocus";
inline constexpr const char* interface = "com.corvanth.balcora.ShellFocus";
} // namespace gnomeshell

} // namespace balcora
