#pragma once

#include "platform/linux/tray/TrayFigures.h"
#include "platform/linux/tray/TrayItem.h"

#include <QDBusConnection>
#include <QPointer>

#include <functional>
#include <memory>

class QDBusServiceWatcher;
class QSystemTrayIcon;

namespace balcora {

class Scheduler;
class StatusNotifierItem;

// The tray item on Linux: our StatusNotifierItem while a StatusNotifierWatcher is on the session
// bus, otherwise an XEmbed tray icon; it moves to the StatusNotifierItem when a watcher appears.
// A missing bus only leaves the fallback; no call waits for a reply.
class SystemTray final : public TrayItem {
    Q_OBJECT
public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* watcherPath = "/StatusNotifierWatcher";

    enum class Carrier { none, statusNotifierItem, xembed };

    // The item shows the initial title until it gets another; the scheduler and the monotonic
    // clock pace the tooltip (StatusNotifierItem).
    SystemTray(QDBusConnection bus, Scheduler& scheduler, const TrayTitle& initial, std::function<double()> now = {},
        QObject* parent = nullptr);
    ~SystemTray() override;

    void show() override;
    void setTitle(const TrayTitle& title) override;
    void setToolTip(const QString& text) override;
    void settleToolTip() override;
    void setMenu(QMenu* menu) override;
    std::optional<QRect> geometry() const override;

    Carrier carrier() const { return m_carrier; }

    // The style the user chose (preference "trayFigures"); none lets the host decide.
    void setFiguresPreference(std::optional<TrayFigures> figures);
    // The style the item shows now.
    TrayFigures figures() const;
    // The program that owns the watcher, as last identified; empty when unknown.
    const QString& hostProgram() const { return m_hostProgram; }
    StatusNotifierItem& statusNotifierItem() const { return *m_item; }

Q_SIGNALS:
    // The item moved to another carrier.
    void carrierChanged(balcora::SystemTray::Carrier carrier);

private:
    void watcherAppeared();
    void watcherVanished();
    void registerWithWatcher();
    void registerItem();
    void applyFigures();
    void useXEmbed();
    void setCarrier(Carrier carrier);

    QDBusConnection m_bus;
    std::unique_ptr<StatusNotifierItem> m_item;
    bool m_itemOnBus = false;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_xembed;
    QPointer<QMenu> m_menu;
    bool m_shown = false;
    Carrier m_carrier = Carrier::none;
    std::optional<TrayTitle> m_title;
    QString m_toolTip;
    std::optional<QRect> m_lastGeometry;
    std::optional<TrayFigures> m_forcedFigures;
    QString m_hostProgram;
};

} // namespace balcora
