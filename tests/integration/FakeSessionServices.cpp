#include "FakeSessionServices.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QVariantMap>

#include <thread>

namespace balcora::testing {

namespace {

QDBusConnection connect(const QString& address, const QString& name)
{
    return QDBusConnection::connectToBus(address, name);
}

} // namespace

void FakeLogindSession::propertyChanged(const QString& name, bool value)
{
    auto signal = QDBusMessage::createSignal(path, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap { { name, value } } << QStringList();
    m_bus.send(signal);
}

void FakeLogindSession::setActive(bool active)
{
    m_active = active;
    propertyChanged(QStringLiteral("Active"), active);
}

void FakeLogindSession::setLockedHint(bool locked)
{
    m_lockedHint = locked;
    propertyChanged(QStringLiteral("LockedHint"), locked);
}

QDBusObjectPath FakeLogind::GetSession(const QString&)
{
    ++sessionLookups;
    return QDBusObjectPath(FakeLogindSession::path);
}

QDBusObjectPath FakeLogind::GetSessionByPID(uint)
{
    ++sessionLookups;
    return QDBusObjectPath(FakeLogindSession::path);
}

FakeSessionServices::FakeSessionServices(const QString& systemAddress, const QString& sessionAddress)
    : session(connect(systemAddress, QStringLiteral("fake-system"))),
      m_system(connect(systemAddress, QStringLiteral("fake-system"))),
      m_session(connect(sessionAddress, QStringLiteral("fake-session")))
{
    constexpr auto exportAll = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
        | QDBusConnection::ExportAllProperties;
    m_registered = m_system.isConnected() && m_session.isConnected()
        && m_system.registerObject("/org/freedesktop/login1", &logind, exportAll)
        && m_system.registerObject(FakeLogindSession::path, &session, exportAll)
        && m_session.registerObject("/ScreenSaver", &screenSaver, exportAll);
    publish();
}

void FakeSessionServices::publish()
{
    m_registered = m_registered && m_system.registerService("org.freedesktop.login1")
        && m_system.registerService("org.freedesktop.timedate1")
        && m_session.registerService("org.freedesktop.ScreenSaver");
}

void FakeSessionServices::withdraw()
{
    m_system.unregisterService("org.freedesktop.login1");
    m_system.unregisterService("org.freedesktop.timedate1");
    m_session.unregisterService("org.freedesktop.ScreenSaver");
}

void FakeSessionServices::changeTimeZone()
{
    auto signal = QDBusMessage::createSignal("/org/freedesktop/timedate1", "org.freedesktop.DBus.Properties",
                                             "PropertiesChanged");
    signal << QStringLiteral("org.freedesktop.timedate1") << QVariantMap { { "Timezone", "Europe/Lisbon" } }
           << QStringList();
    m_system.send(signal);
}

FakeSessionServices::~FakeSessionServices()
{
    withdraw();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-system"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-session"));
}

void pumpEvents(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace balcora::testing
