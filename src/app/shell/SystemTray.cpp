#include "app/shell/SystemTray.h"

#include "app/shell/StatusIcon.h"
#include "app/shell/StatusNotifierItem.h"

#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QMenu>
#include <QSystemTrayIcon>

namespace balcora {

namespace {

// A host that never answers must not hold the item back for long.
constexpr int callTimeout = 5000;

} // namespace

SystemTray::SystemTray(QDBusConnection bus, Scheduler& scheduler, QObject* parent)
    : TrayItem(parent), m_bus(std::move(bus)), m_item(std::make_unique<StatusNotifierItem>(scheduler))
{
    connect(m_item.get(), &StatusNotifierItem::activated, this, [this](QPoint position) {
        m_lastGeometry = QRect(position, QSize(1, 1));
        Q_EMIT activated(position);
    });
    connect(m_item.get(), &StatusNotifierItem::contextMenuRequested, this, [this](QPoint position) {
        m_lastGeometry = QRect(position, QSize(1, 1));
        Q_EMIT contextMenuRequested(position);
    });
    connect(m_item.get(), &StatusNotifierItem::menuAboutToShow, this, &TrayItem::menuAboutToShow);
}

SystemTray::~SystemTray()
{
    if (m_itemOnBus) {
        m_bus.unregisterObject(QString::fromLatin1(StatusNotifierItem::menuPath));
        m_bus.unregisterObject(QString::fromLatin1(StatusNotifierItem::itemPath));
    }
}

void SystemTray::show()
{
    if (m_shown)
        return;
    m_shown = true;
    if (!m_bus.isConnected()) {
        useXEmbed();
        return;
    }
    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(watcherService), m_bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &SystemTray::watcherAppeared);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &SystemTray::watcherVanished);

    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                  QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    message << QString::fromLatin1(watcherService);
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeout), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        if (m_carrier == Carrier::statusNotifierItem)
            return;
        if (!reply.isError() && reply.value())
            registerWithWatcher();
        else
            useXEmbed();
    });
}

void SystemTray::watcherAppeared() { registerWithWatcher(); }

void SystemTray::watcherVanished()
{
    if (m_carrier == Carrier::statusNotifierItem)
        useXEmbed();
}

void SystemTray::registerWithWatcher()
{
    if (!m_itemOnBus)
        m_itemOnBus = m_item->registerOn(m_bus);
    if (!m_itemOnBus) {
        useXEmbed();
        return;
    }
    auto message = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
                                                  QString::fromLatin1(watcherService),
                                                  QStringLiteral("RegisterStatusNotifierItem"));
    // Our unique name, so the host looks for the item on the standard path.
    message << m_bus.baseService();
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeout), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (call->isError()) {
            useXEmbed();
            return;
        }
        if (m_xembed)
            m_xembed->hide();
        setCarrier(Carrier::statusNotifierItem);
    });
}

void SystemTray::useXEmbed()
{
    if (!m_xembed) {
        m_xembed = std::make_unique<QSystemTrayIcon>();
        connect(m_xembed.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            const auto where = m_xembed->geometry();
            if (where.isValid())
                m_lastGeometry = where;
            if (reason == QSystemTrayIcon::Trigger)
                Q_EMIT activated(QCursor::pos());
            else if (reason == QSystemTrayIcon::Context)
                Q_EMIT contextMenuRequested(QCursor::pos());
        });
        if (m_presentation)
            m_xembed->setIcon(statusIconSet(m_presentation->symbol, m_presentation->tint));
        m_xembed->setToolTip(m_toolTip);
    }
    m_xembed->show();
    setCarrier(Carrier::xembed);
}

void SystemTray::setCarrier(Carrier carrier)
{
    if (carrier == m_carrier)
        return;
    m_carrier = carrier;
    Q_EMIT carrierChanged(carrier);
}

void SystemTray::setTitle(const StatusPresentation& presentation)
{
    const bool iconChanged
        = !m_presentation || m_presentation->symbol != presentation.symbol || m_presentation->tint != presentation.tint;
    m_presentation = presentation;
    m_item->setTitle(presentation);
    if (m_xembed && iconChanged)
        m_xembed->setIcon(statusIconSet(presentation.symbol, presentation.tint));
}

void SystemTray::setToolTip(const QString& text)
{
    m_toolTip = text;
    m_item->setToolTip(text);
    if (m_xembed)
        m_xembed->setToolTip(text);
}

void SystemTray::setMenu(QMenu* menu)
{
    m_menu = menu;
    m_item->setMenu(menu);
}

std::optional<QRect> SystemTray::geometry() const
{
    if (m_carrier == Carrier::xembed && m_xembed) {
        const auto where = m_xembed->geometry();
        if (where.isValid() && !where.isEmpty())
            return where;
    }
    return m_lastGeometry;
}

} // namespace balcora
