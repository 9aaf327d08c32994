#include "platform/linux/wayland/GnomeShellExtension.h"

#include "platform/linux/wayland/GnomeShellSignals.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <climits>
#include <utility>

namespace balcora {

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

std::optional<std::string> nonEmpty(const QVariant& value)
{
    auto text = value.toString().toStdString();
    if (text.empty())
        return std::nullopt;
    return text;
}

class GnomeShellFocus final : public FrontWindowSource {
public:
    GnomeShellFocus(std::function<void()> changed, QDBusConnection bus);
    ~GnomeShellFocus() override;
    GnomeShellFocus(const GnomeShellFocus&) = delete;
    GnomeShellFocus& operator=(const GnomeShellFocus&) = delete;

    std::optional<WindowIdentity> activeWindow() override { return isConnected() ? m_identity : std::nullopt; }
    std::optional<std::string> activeWindowTitle() override { return activeWindow() ? m_title : std::nullopt; }
    bool isConnected() const override { return !m_owner.isEmpty() && m_read; }

private:
    void ownerChanged(const QString& owner);
    void apply(const QVariantMap& properties);
    void received(const QDBusMessage& message);

    std::function<void()> m_changed;
    QDBusConnection m_bus;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<GnomeShellSignals> m_signals;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    QString m_owner;
    int m_generation = 0;
    bool m_read = false;
    QVariantMap m_properties;
    std::optional<WindowIdentity> m_identity;
    std::optional<std::string> m_title;
};

GnomeShellFocus::GnomeShellFocus(std::function<void()> changed, QDBusConnection bus)
    : m_changed(std::move(changed))
    , m_bus(std::move(bus))
    , m_context(std::make_unique<QObject>())
    , m_signals(std::make_unique<GnomeShellSignals>([this](const QDBusMessage& message) { received(message); }))
{
    if (!m_bus.isConnected())
        return;
    m_watcher = std::make_unique<QDBusServiceWatcher>(QLatin1String(gnomeshell::service), m_bus,
                                                      QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, m_context.get(),
                     [this](const QString&, const QString&, const QString& owner) { ownerChanged(owner); });
    // From any sender, checked against the owner on arrival: a match on the name would drop what
    // comes before QtDBus has resolved its owner.
    m_bus.connect(QString(), QLatin1String(gnomeshell::path), propertiesInterface, QStringLiteral("PropertiesChanged"),
                  m_signals.get(), SLOT(received(QDBusMessage)));
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(QLatin1String(gnomeshell::service));
    if (owner.isValid())
        ownerChanged(owner.value());
}

GnomeShellFocus::~GnomeShellFocus()
{
    if (m_bus.isConnected())
        m_bus.disconnect(QString(), QLatin1String(gnomeshell::path), propertiesInterface,
                         QStringLiteral("PropertiesChanged"), m_signals.get(), SLOT(received(QDBusMessage)));
}

void GnomeShellFocus::ownerChanged(const QString& owner)
{
    if (owner == m_owner)
        return;
    const bool wasConnected = isConnected();
    ++m_generation;
    m_owner = owner;
    m_read = false;
    m_properties.clear();
    m_identity.reset();
    m_title.reset();
    if (wasConnected && m_changed)
        m_changed();
    if (m_owner.isEmpty())
        return;
    auto message = QDBusMessage::createMethodCall(m_owner, QLatin1String(gnomeshell::path), propertiesInterface,
                                                  QStringLiteral("GetAll"));
    message.setArguments({ QLatin1String(gnomeshell::interface) });
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), m_context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context.get(),
                     [this, watcher, generation = m_generation] {
                         watcher->deleteLater();
                         const QDBusReply<QVariantMap> reply = *watcher;
                         if (generation != m_generation || !reply.isValid())
                             return;
                         // A change signal may have come first; it is newer than this reply.
                         auto properties = reply.value();
                         for (auto it = m_properties.cbegin(); it != m_properties.cend(); ++it)
                             properties.insert(it.key(), it.value());
                         m_read = true;
                         apply(properties);
                         if (m_changed)
                             m_changed();
                     });
}

void GnomeShellFocus::received(const QDBusMessage& message)
{
    if (m_owner.isEmpty() || message.service() != m_owner)
        return;
    const auto arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String(gnomeshell::interface))
        return;
    const auto changedProperties = qdbus_cast<QVariantMap>(arguments.at(1));
    auto properties = m_properties;
    for (auto it = changedProperties.cbegin(); it != changedProperties.cend(); ++it)
        properties.insert(it.key(), it.value());
    const auto before = m_identity;
    const bool wasRead = m_read;
    apply(properties);
    if (wasRead && before != m_identity && m_changed)
        m_changed();
}

void GnomeShellFocus::apply(const QVariantMap& properties)
{
    m_properties = properties;
    WindowIdentity window;
    window.applicationID = nonEmpty(properties.value(QStringLiteral("ApplicationID")));
    window.wmClass = nonEmpty(properties.value(QStringLiteral("WmClass")));
    window.wmInstance = nonEmpty(properties.value(QStringLiteral("WmClassInstance")));
    bool ok = false;
    const auto pid = properties.value(QStringLiteral("Pid")).toLongLong(&ok);
    if (ok && pid > 0 && pid <= INT_MAX)
        window.pid = static_cast<int>(pid);
    window.systemWindow = properties.value(QStringLiteral("ShellSurface")).toBool();
    if (window.applicationID || window.wmClass || window.wmInstance || window.pid || window.systemWindow)
        m_identity = std::move(window);
    else
        m_identity.reset();
    m_title = nonEmpty(properties.value(QStringLiteral("Title")));
}

} // namespace

std::unique_ptr<FrontWindowSource> connectGnomeShellSource(std::function<void()> changed, QDBusConnection bus)
{
    return std::make_unique<GnomeShellFocus>(std::move(changed), std::move(bus));
}

std::unique_ptr<FrontWindowSource> connectGnomeShellSource(std::function<void()> changed)
{
    return connectGnomeShellSource(std::move(changed), QDBusConnection::sessionBus());
}

} // namespace balcora
