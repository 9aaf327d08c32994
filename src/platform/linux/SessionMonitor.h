#pragma once

#include "platform/linux/DesktopNotificationCenter.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusServiceWatcher;
class QDBusPendingCallWatcher;

namespace balcora {

// Turns the session's D-Bus signals into notifications: logind's PrepareForSleep (sleep, wake),
// our logind session's Lock/Unlock/LockedHint (lock) and Active (session switch), and the
// screensaver's ActiveChanged (screens asleep). A bus or service that is not there sends
// nothing; no call ever waits for a service that might not answer.
class SessionMonitor final : public QObject {
    Q_OBJECT

public:
    struct Handlers {
        DesktopNotificationCenter& workspace;
        DesktopNotificationCenter& distributed;
        // After a wake and after the time zone changed.
        std::function<void()> clockMayHaveJumped;
    };

    // Connects to the buses of DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS.
    explicit SessionMonitor(Handlers handlers);
    SessionMonitor(Handlers handlers, QDBusConnection systemBus, QDBusConnection sessionBus);
    ~SessionMonitor() override;

    // The logind session found for this process, once known.
    const QString& sessionPath() const { return m_sessionPath; }

private Q_SLOTS:
    void prepareForSleep(bool starting);
    void sessionLock();
    void sessionUnlock();
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void screenSaverActiveChanged(bool active);
    void timeDatePropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void connectSystemBus();
    void connectSessionBus();
    void findSession();
    void askForSession(int attempt);
    void watchSession(const QString& path);
    void readSessionProperties(const QStringList& names);
    void setLocked(bool locked, bool initial);
    void setActive(bool active, bool initial);
    void setScreenSaverActive(bool active, bool initial);

    Handlers m_handlers;
    QDBusConnection m_system;
    QDBusConnection m_session;
    QDBusServiceWatcher* m_logindWatcher = nullptr;
    QString m_sessionPath;
    std::optional<bool> m_locked;
    std::optional<bool> m_active;
    std::optional<bool> m_screenSaverActive;
};

} // namespace balcora
