#pragma once

#include "platform/ShellExtension.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <memory>
#include <string>

namespace balcora {

class GnomeShellSignals;

// Our GNOME Shell extension's state as the shell reports it (org.gnome.Shell.Extensions): read
// at start, followed through ExtensionStateChanged from the shell's owner, and asked again
// without waiting while the extension does not run.
class GnomeShellExtensionState final : public ShellExtension {
public:
    GnomeShellExtensionState(QDBusConnection bus, const std::string& uuid);
    ~GnomeShellExtensionState() override;
    GnomeShellExtensionState(const GnomeShellExtensionState&) = delete;
    GnomeShellExtensionState& operator=(const GnomeShellExtensionState&) = delete;

    ShellExtensionStatus status() override;
    void enable() override;
    void openSettings() override;

private:
    void query();
    void received(const QDBusMessage& message);

    QDBusConnection m_bus;
    QString m_uuid;
    std::unique_ptr<GnomeShellSignals> m_signals;
    ShellExtensionStatus m_status = ShellExtensionStatus::notLoaded;
    bool m_asking = false;
};

// The extension's state where the session follows the front window through it (GNOME Shell on
// Wayland), or none.
std::unique_ptr<ShellExtension> connectShellExtension();

} // namespace balcora
