#include "platform/linux/tray/SystemTray.h"

#include "platform/linux/tray/StatusNotifierItem.h"

#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace balcora {

namespace {

// A host that never answers must not hold the item back for long.
constexpr int callTimeout = 5000;

// The name of the program the process runs: its executable's, else its command name.
QString programOf(uint pid)
{
    const auto proc = QStringLiteral("/proc/%1/").arg(pid);
    const auto executable = QFileInfo(proc + QStringLiteral("exe")).symLinkTarget();
    // xfce4-panel runs its tray plugin in a wrapper process of its own.
    if (executable.contains(QStringLiteral("/xfce4/panel/")))
        return QStringLiteral("xfce4-panel");
    if (!executable.isEmpty())
        return QFileInfo(executable).fileName();
    QFile command(proc + QStringLiteral("comm"));
    if (command.open(QIODevice::ReadOnly))
        return QString::fromUtf8(command.readAll()).trimmed();
    return {};
}

// Every size of the icon in one QIcon.
QIcon iconSet(const TrayTitle& title, TrayFigures figures)
{
    QIcon icon;
    for (const auto& image : title.icon->images(figures))
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

} // namespace

SystemTray::SystemTray(
    QDBusConnection bus, Scheduler& scheduler, const TrayTitle& initial, std::function<double()> now, QObject* parent)
    : TrayItem(parent), m_bus(std::move(bus)),
      m_item(std::make_unique<StatusNotifierItem>(scheduler, initial, std::move(now)))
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

// Who the host is decides the style, so it is known before the host first reads the item.
void SystemTray::registerWithWatcher()
{
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                  QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus"),
                                                  QStringLiteral("GetConnectionUnixProcessID"));
    message << QString::fromLatin1(watcherService);
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeout), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        m_hostProgram = reply.isError() ? QString() : programOf(reply.value());
        applyFigures();
        registerItem();
    });
}

void SystemTray::registerItem()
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
        m_xembed->setToolTip(m_toolTip);
    }
    setCarrier(Carrier::xembed);
    if (m_title)
        m_xembed->setIcon(iconSet(*m_title, figures()));
    m_xembed->show();
}

void SystemTray::setCarrier(Carrier carrier)
{
    if (carrier == m_carrier)
        return;
    m_carrier = carrier;
    Q_EMIT carrierChanged(carrier);
}

void SystemTray::setFiguresPreference(std::optional<TrayFigures> figures)
{
    m_forcedFigures = figures;
    applyFigures();
}

TrayFigures SystemTray::figures() const
{
    if (m_forcedFigures)
        return *m_forcedFigures;
    // An XEmbed tray has no label.
    if (m_carrier == Carrier::xembed)
        return TrayFigures::icon;
    return m_item->figures();
}

void SystemTray::applyFigures()
{
    m_item->setFigures(m_forcedFigures.value_or(trayFiguresForHost(m_hostProgram.toStdString())));
    if (m_xembed && m_title && m_carrier == Carrier::xembed)
        m_xembed->setIcon(iconSet(*m_title, figures()));
}

void SystemTray::setTitle(const TrayTitle& title)
{
    const bool iconChanged = !m_title || !m_title->icon->sameImages(*title.icon, figures());
    m_title = title;
    m_item->setTitle(title);
    if (m_xembed && iconChanged && m_carrier == Carrier::xembed)
        m_xembed->setIcon(iconSet(title, figures()));
}

void SystemTray::setToolTip(const QString& text)
{
    m_toolTip = text;
    m_item->setToolTip(text);
    if (m_xembed)
        m_xembed->setToolTip(text);
}

void SystemTray::settleToolTip() { m_item->settleToolTip(); }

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
