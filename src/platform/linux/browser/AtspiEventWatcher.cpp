#include "platform/linux/browser/AtspiEventWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <string>

namespace balcora {

namespace {

// A page load or a moved focus (a tab switch) says the address may have changed.
struct Listened {
    const char* registryName;
    const char* interface;
    const char* member;
};
constexpr Listened listened[] = {
    { "document:load-complete", "org.a11y.atspi.Event.Document", "LoadComplete" },
    { "document:reload", "org.a11y.atspi.Event.Document", "Reload" },
    { "object:state-changed:focused", "org.a11y.atspi.Event.Object", "StateChanged" },
};

// Calls on the main thread answer within this, or are given up.
constexpr int callTimeout = 300;

bool descends(std::int32_t process, std::int32_t ancestor)
{
    for (int depth = 0; depth < 8 && process > 1; ++depth) {
        if (process == ancestor)
            return true;
        std::ifstream in("/proc/" + std::to_string(process) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size())
            return false;
        process = std::atoi(stat.c_str() + stat.find(' ', close + 2) + 1);
    }
    return false;
}

} // namespace

AtspiEventWatcher::AtspiEventWatcher(QDBusConnection sessionBus, std::function<void()> pageChanged)
    : m_session(std::make_unique<QDBusConnection>(std::move(sessionBus))), m_pageChanged(std::move(pageChanged))
{
    m_quiet = new QTimer(this);
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(150);
    connect(m_quiet, &QTimer::timeout, this, [this] {
        if (m_following && m_pageChanged)
            m_pageChanged();
    });
}

AtspiEventWatcher::~AtspiEventWatcher()
{
    follow(std::nullopt);
    if (m_bus) {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_busName);
    }
}

bool AtspiEventWatcher::connectBus()
{
    if (m_bus && m_bus->isConnected())
        return true;
    if (m_bus) {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_busName);
        m_subscribed = false;
        m_processOfSender.clear();
    }
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                               QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = m_session->call(call, QDBus::Block, callTimeout);
    if (!address.isValid() || address.value().isEmpty())
        return false;
    static std::atomic<int> counter { 0 };
    m_busName = QStringLiteral("balcora-a11y-events-%1").arg(counter++);
    auto connection = QDBusConnection::connectToBus(address.value(), m_busName);
    if (!connection.isConnected()) {
        QDBusConnection::disconnectFromBus(m_busName);
        return false;
    }
    m_bus = std::make_unique<QDBusConnection>(connection);
    return true;
}

void AtspiEventWatcher::subscribe(bool on)
{
    if (on == m_subscribed || !m_bus)
        return;
    m_subscribed = on;
    for (const auto& event : listened) {
        const auto interface = QString::fromLatin1(event.interface);
        const auto member = QString::fromLatin1(event.member);
        if (on)
            m_bus->connect(QString(), QString(), interface, member, this, SLOT(onEvent(QDBusMessage)));
        else
            m_bus->disconnect(QString(), QString(), interface, member, this, SLOT(onEvent(QDBusMessage)));
        // Bridges send only the events someone registered for.
        auto call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                                                   QStringLiteral("org.a11y.atspi.Registry"),
                                                   on ? QStringLiteral("RegisterEvent") : QStringLiteral("DeregisterEvent"));
        if (on)
            call.setArguments({ QString::fromLatin1(event.registryName), QStringList(), QString() });
        else
            call.setArguments({ QString::fromLatin1(event.registryName) });
        m_bus->call(call, QDBus::NoBlock);
    }
}

void AtspiEventWatcher::follow(std::optional<std::int32_t> processID)
{
    m_following = processID;
    if (!processID) {
        m_quiet->stop();
        subscribe(false);
        return;
    }
    if (connectBus())
        subscribe(true);
}

std::optional<std::int32_t> AtspiEventWatcher::processOf(const QString& sender)
{
    if (const auto it = m_processOfSender.find(sender); it != m_processOfSender.end())
        return it->second;
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    call.setArguments({ sender });
    const QDBusReply<uint> reply = m_bus->call(call, QDBus::Block, callTimeout);
    if (!reply.isValid())
        return std::nullopt;
    const auto process = static_cast<std::int32_t>(reply.value());
    m_processOfSender.emplace(sender, process);
    return process;
}

void AtspiEventWatcher::onEvent(const QDBusMessage& message)
{
    if (!m_following || !m_bus)
        return;
    // StateChanged("focused", 1, ...): only a gained focus.
    if (message.member() == QLatin1String("StateChanged")) {
        const auto arguments = message.arguments();
        if (arguments.size() < 2 || arguments[0].toString() != QLatin1String("focused") || arguments[1].toInt() != 1)
            return;
    }
    const auto process = processOf(message.service());
    if (!process || !(descends(*process, *m_following) || descends(*m_following, *process)))
        return;
    ++m_events;
    if (!m_quiet->isActive())
        m_quiet->start();
}

} // namespace balcora
