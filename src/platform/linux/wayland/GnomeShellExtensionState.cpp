#include "platform/linux/wayland/GnomeShellExtensionState.h"

#include "platform/linux/XdgDirectories.h"
#include "platform/linux/wayland/GnomeShellExtension.h"
#include "platform/linux/wayland/GnomeShellSignals.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QVariantMap>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace balcora {

namespace {

const QString shellService = QStringLiteral("org.gnome.Shell");
const QString shellPath = QStringLiteral("/org/gnome/Shell");
const QString extensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");

// GNOME Shell's ExtensionState numbers (ENABLED/ACTIVE 1, DISABLED/INACTIVE 2, ERROR 3,
// OUT_OF_DATE 4, DOWNLOADING 5, INITIALIZED 6, DISABLING 7, ENABLING 8, UNINSTALLED 99).
ShellExtensionStatus statusFrom(const QVariantMap& info)
{
    if (info.isEmpty())
        return ShellExtensionStatus::notLoaded;
    switch (info.value(QStringLiteral("state")).toInt()) {
    case 1:
        return ShellExtensionStatus::enabled;
    case 2:
    case 6:
    case 7:
    case 8:
        return ShellExtensionStatus::disabled;
    case 3:
    case 4:
        return ShellExtensionStatus::failed;
    default:
        return ShellExtensionStatus::notLoaded;
    }
}

} // namespace

GnomeShellExtensionState::GnomeShellExtensionState(QDBusConnection bus, const std::string& uuid)
    : m_bus(std::move(bus))
    , m_uuid(QString::fromStdString(uuid))
    , m_signals(std::make_unique<GnomeShellSignals>([this](const QDBusMessage& message) { received(message); }))
{
    if (!m_bus.isConnected())
        return;
    // From any sender, checked against the shell's owner on arrival: a match on the name would
    // drop what comes before QtDBus has resolved its owner, such as the shell's own start.
    m_bus.connect(QString(), shellPath, extensionsInterface, QStringLiteral("ExtensionStateChanged"),
                  m_signals.get(), SLOT(received(QDBusMessage)));
    query();
}

GnomeShellExtensionState::~GnomeShellExtensionState()
{
    if (m_bus.isConnected())
        m_bus.disconnect(QString(), shellPath, extensionsInterface, QStringLiteral("ExtensionStateChanged"),
                         m_signals.get(), SLOT(received(QDBusMessage)));
}

void GnomeShellExtensionState::query()
{
    // Once, at start, so the first look has an answer; later looks never wait.
    auto message = QDBusMessage::createMethodCall(shellService, shellPath, extensionsInterface,
                                                  QStringLiteral("GetExtensionInfo"));
    message.setArguments({ m_uuid });
    const QDBusReply<QVariantMap> reply = m_bus.call(message, QDBus::Block, 1000);
    m_status = reply.isValid() ? statusFrom(reply.value()) : ShellExtensionStatus::notLoaded;
}

ShellExtensionStatus GnomeShellExtensionState::status()
{
    // The shell does not always signal a change (one made during its own start can come before
    // anyone listens), so until the extension runs each look asks again, for the next look.
    if (m_status != ShellExtensionStatus::enabled && !m_asking && m_bus.isConnected()) {
        m_asking = true;
        auto message = QDBusMessage::createMethodCall(shellService, shellPath, extensionsInterface,
                                                      QStringLiteral("GetExtensionInfo"));
        message.setArguments({ m_uuid });
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), m_signals.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_signals.get(), [this, watcher] {
            watcher->deleteLater();
            m_asking = false;
            const QDBusReply<QVariantMap> reply = *watcher;
            if (reply.isValid())
                m_status = statusFrom(reply.value());
        });
    }
    return m_status;
}

void GnomeShellExtensionState::received(const QDBusMessage& message)
{
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(shellService);
    if (!owner.isValid() || message.service() != owner.value())
        return;
    const auto arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != m_uuid)
        return;
    m_status = statusFrom(qdbus_cast<QVariantMap>(arguments.at(1)));
}

void GnomeShellExtensionState::enable()
{
    // What the Extensions app's switch does; the outcome comes with the shell's signal, or with
    // the next look at the state.
    auto message = QDBusMessage::createMethodCall(shellService, shellPath, extensionsInterface,
                                                  QStringLiteral("EnableExtension"));
    message.setArguments({ m_uuid });
    m_bus.asyncCall(message);
}

void GnomeShellExtensionState::openSettings()
{
    // The Extensions app is D-Bus activatable; where it is not installed, the step's hint names the command.
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Extensions"),
                                                  QStringLiteral("/org/gnome/Extensions"),
                                                  QStringLiteral("org.freedesktop.Application"),
                                                  QStringLiteral("Activate"));
    message.setArguments({ QVariantMap() });
    m_bus.asyncCall(message);
}

std::unique_ptr<ShellExtension> connectShellExtension()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (!type || std::string_view(type) != "wayland")
        return nullptr;
    const auto desktops = XdgDirectories::fromEnvironment().desktops;
    if (std::find(desktops.begin(), desktops.end(), "gnome") == desktops.end())
        return nullptr;
    return std::make_unique<GnomeShellExtensionState>(QDBusConnection::sessionBus(), gnomeshell::extensionUUID);
}

} // namespace balcora
