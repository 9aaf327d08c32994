#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

namespace balcora::testing {

// Just enough of logind's session object for the program: Lock/Unlock and two properties.
class FakeLogindSession final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)
    Q_PROPERTY(bool LockedHint READ lockedHint)

public:
    explicit FakeLogindSession(QDBusConnection bus) : m_bus(std::move(bus)) {}
    bool active() const { return m_active; }
    bool lockedHint() const { return m_lockedHint; }

    void setActive(bool active);
    void setLockedHint(bool locked);
    void lock() { Q_EMIT Lock(); }
    void unlock() { Q_EMIT Unlock(); }

    static constexpr const char* path = "/org/freedesktop/login1/session/_31";

Q_SIGNALS:
    void Lock();
    void Unlock();

private:
    void propertyChanged(const QString& name, bool value);
    QDBusConnection m_bus;
    bool m_active = true;
    bool m_lockedHint = false;
};

// logind's manager: the session lookups and PrepareForSleep.
class FakeLogind final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    int sessionLookups = 0;
    void prepareForSleep(bool starting) { Q_EMIT PrepareForSleep(starting); }

public Q_SLOTS:
    QDBusObjectPath GetSession(const QString& id);
    QDBusObjectPath GetSessionByPID(uint pid);

Q_SIGNALS:
    void PrepareForSleep(bool start);
};

// A screensaver on the freedesktop name.
class FakeScreenSaver final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    void setActive(bool active)
    {
        m_active = active;
        Q_EMIT ActiveChanged(active);
    }

public Q_SLOTS:
    bool GetActive() { return m_active; }

Q_SIGNALS:
    void ActiveChanged(bool active);

private:
    bool m_active = false;
};

// The fake services on their two buses.
class FakeSessionServices {
public:
    FakeSessionServices(const QString& systemAddress, const QString& sessionAddress);
    ~FakeSessionServices();
    bool registered() const { return m_registered; }
    // timedated reports a new time zone.
    void changeTimeZone();
    // Takes the services off the buses (and puts them back).
    void withdraw();
    void publish();

    FakeLogind logind;
    FakeLogindSession session;
    FakeScreenSaver screenSaver;

private:
    QDBusConnection m_system;
    QDBusConnection m_session;
    bool m_registered = false;
};

// Runs the test process's event loop (for the fake services) for a while.
void pumpEvents(int milliseconds);

// Runs the event loop until the condition holds or the time is up.
template <typename Condition>
bool pumpUntil(Condition condition, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (condition())
            return true;
        pumpEvents(10);
    }
    return condition();
}

} // namespace balcora::testing
