#include "platform/linux/SessionMonitor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <array>
#include <cstdlib>
#include <unistd.h>

namespace balcora {

namespace {

constexpr auto logindService = "org.freedesktop.login1";
constexpr auto logindPath = "/org/freedesktop/login1";
constexpr auto logindManager = "org.freedesktop.login1.Manager";
constexpr auto logindSession = "org.freedesktop.login1.Session";
constexpr auto propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr auto timedateService = "org.freedesktop.timedate1";
constexpr auto timedatePath = "/org/freedesktop/timedate1";

struct ScreenSaver {
    const char* service;
    const char* path;
    const char* interface;
};
constexpr std::array screenSavers {
    ScreenSaver { "org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver" },
    ScreenSaver { "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver" },
    ScreenSaver { "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver" },
};

// Calls to a name nobody owns would wait for the bus's timeout, so ask the bus first; the bus
// itself always answers at once.
bool hasOwner(const QDBusConnection& bus, const QString& name)
{
    auto* interface = bus.interface();
    if (!interface)
        return false;
    const auto reply = interface->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

template <typename F>
void onReply(QObject* context, const QDBusPendingCall& call, F&& handler)
{
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [handler = std::forward<F>(handler)](QDBusPendingCallWatcher* finished) {
                         handler(*finished);
                         finished->deleteLater();
                     });
}

} // namespace

SessionMonitor::SessionMonitor(Handlers handlers)
    : SessionMonitor(std::move(handlers), QDBusConnection::systemBus(), QDBusConnection::sessionBus())
{
}

SessionMonitor::SessionMonitor(Handlers handlers, QDBusConnection systemBus, QDBusConnection sessionBus)
    : m_handlers(std::move(handlers)), m_system(std::move(systemBus)), m_session(std::move(sessionBus))
{
    if (m_system.isConnected())
        connectSystemBus();
    if (m_session.isConnected())
        connectSessionBus();
}

SessionMonitor::~SessionMonitor() = default;

void SessionMonitor::connectSystemBus()
{
    m_system.connect(logindService, logindPath, logindManager, "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
    m_system.connect(timedateService, timedatePath, propertiesInterface, "PropertiesChanged", this,
                     SLOT(timeDatePropertiesChanged(QString, QVariantMap, QStringList)));
    // logind may start (or restart) after us; the session is looked up whenever it appears.
    m_logindWatcher = new QDBusServiceWatcher(logindService, m_system, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_logindWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { findSession(); });
    if (hasOwner(m_system, logindService))
        findSession();
}

void SessionMonitor::connectSessionBus()
{
    for (const auto& saver : screenSavers) {
        m_session.connect(saver.service, saver.path, saver.interface, "ActiveChanged", this,
                          SLOT(screenSaverActiveChanged(bool)));
    }
    // Screensavers differ in which of the paths they serve; a path they lack just fails.
    for (const auto& saver : screenSavers) {
        if (!hasOwner(m_session, saver.service))
            continue;
        auto call = QDBusMessage::createMethodCall(saver.service, saver.path, saver.interface, "GetActive");
        onReply(this, m_session.asyncCall(call), [this](QDBusPendingCallWatcher& reply) {
            const QDBusPendingReply<bool> active = reply;
            if (active.isValid())
                setScreenSaverActive(active.value(), true);
        });
    }
}

void SessionMonitor::findSession() { askForSession(0); }

void SessionMonitor::askForSession(int attempt)
{
    // Our session as logind documents it: the one XDG_SESSION_ID names, else the one our
    // process belongs to, else the user's display session ("auto").
    QDBusMessage call;
    const auto sessionID = qEnvironmentVariable("XDG_SESSION_ID");
    if (attempt == 0 && !sessionID.isEmpty()) {
        call = QDBusMessage::createMethodCall(logindService, logindPath, logindManager, "GetSession");
        call << sessionID;
    } else if (attempt <= 1) {
        attempt = 1;
        call = QDBusMessage::createMethodCall(logindService, logindPath, logindManager, "GetSessionByPID");
        call << static_cast<uint>(getpid());
    } else if (attempt == 2) {
        call = QDBusMessage::createMethodCall(logindService, logindPath, logindManager, "GetSession");
        call << QStringLiteral("auto");
    } else {
        return;
    }
    onReply(this, m_system.asyncCall(call), [this, attempt](QDBusPendingCallWatcher& reply) {
        const QDBusPendingReply<QDBusObjectPath> path = reply;
        if (path.isValid() && !path.value().path().isEmpty())
            watchSession(path.value().path());
        else
            askForSession(attempt + 1);
    });
}

void SessionMonitor::watchSession(const QString& path)
{
    if (path == m_sessionPath)
        return;
    if (!m_sessionPath.isEmpty()) {
        m_system.disconnect(logindService, m_sessionPath, logindSession, "Lock", this, SLOT(sessionLock()));
        m_system.disconnect(logindService, m_sessionPath, logindSession, "Unlock", this, SLOT(sessionUnlock()));
        m_system.disconnect(logindService, m_sessionPath, propertiesInterface, "PropertiesChanged", this,
                            SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    m_sessionPath = path;
    m_system.connect(logindService, path, logindSession, "Lock", this, SLOT(sessionLock()));
    m_system.connect(logindService, path, logindSession, "Unlock", this, SLOT(sessionUnlock()));
    m_system.connect(logindService, path, propertiesInterface, "PropertiesChanged", this,
                     SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    readSessionProperties({ QStringLiteral("LockedHint"), QStringLiteral("Active") });
}

void SessionMonitor::readSessionProperties(const QStringList& names)
{
    for (const auto& name : names) {
        auto call = QDBusMessage::createMethodCall(logindService, m_sessionPath, propertiesInterface, "Get");
        call << QString::fromLatin1(logindSession) << name;
        const bool initial = !(name == QLatin1String("LockedHint") ? m_locked : m_active).has_value();
        onReply(this, m_system.asyncCall(call), [this, name, initial](QDBusPendingCallWatcher& reply) {
            const QDBusPendingReply<QDBusVariant> value = reply;
            if (!value.isValid())
                return;
            const bool flag = value.value().variant().toBool();
            if (name == QLatin1String("LockedHint"))
                setLocked(flag, initial);
            else
                setActive(flag, initial);
        });
    }
}

void SessionMonitor::prepareForSleep(bool starting)
{
    m_handlers.workspace.post(starting ? notifications::willSleep : notifications::didWake);
    if (!starting && m_handlers.clockMayHaveJumped)
        m_handlers.clockMayHaveJumped();
}

void SessionMonitor::sessionLock() { setLocked(true, false); }

void SessionMonitor::sessionUnlock() { setLocked(false, false); }

void SessionMonitor::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                              const QStringList& invalidated)
{
    if (interface != QLatin1String(logindSession))
        return;
    if (const auto locked = changed.find(QStringLiteral("LockedHint")); locked != changed.end())
        setLocked(locked->toBool(), false);
    if (const auto active = changed.find(QStringLiteral("Active")); active != changed.end())
        setActive(active->toBool(), false);
    QStringList unknown;
    for (const auto& name : invalidated) {
        if (name == QLatin1String("LockedHint") || name == QLatin1String("Active"))
            unknown << name;
    }
    if (!unknown.isEmpty())
        readSessionProperties(unknown);
}

void SessionMonitor::screenSaverActiveChanged(bool active) { setScreenSaverActive(active, false); }

void SessionMonitor::timeDatePropertiesChanged(const QString&, const QVariantMap& changed,
                                               const QStringList& invalidated)
{
    if ((changed.contains(QStringLiteral("Timezone")) || invalidated.contains(QStringLiteral("Timezone")))
        && m_handlers.clockMayHaveJumped)
        m_handlers.clockMayHaveJumped();
}

// A state first learnt at start-up is posted only when it is the unusual one (locked, switched
// away, screens asleep); after that, every change is posted once.
void SessionMonitor::setLocked(bool locked, bool initial)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    if (initial && !locked)
        return;
    m_handlers.distributed.post(locked ? notifications::screenIsLocked : notifications::screenIsUnlocked);
}

void SessionMonitor::setActive(bool active, bool initial)
{
    if (m_active == active)
        return;
    m_active = active;
    if (initial && active)
        return;
    m_handlers.workspace.post(active ? notifications::sessionDidBecomeActive : notifications::sessionDidResignActive);
}

void SessionMonitor::setScreenSaverActive(bool active, bool initial)
{
    if (m_screenSaverActive == active)
        return;
    m_screenSaverActive = active;
    if (initial && !active)
        return;
    m_handlers.workspace.post(active ? notifications::screensDidSleep : notifications::screensDidWake);
}

} // namespace balcora
