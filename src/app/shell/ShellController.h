#pragma once

#include "app/shell/StatusPresentation.h"
#include "base/Date.h"
#include "base/Signal.h"
#include "browser/BrowserDialect.h"
#include "browser/BrowserReading.h"
#include "platform/NotificationCenter.h"
#include "platform/linux/tray/TrayFigures.h"
#include "views/Alerts.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QMenu;

class QWidget;

namespace balcora {

class ShellExtension;

class Calendar;
class EventTransport;
class LoginItem;
class Popover;
class Preferences;
class Scheduler;
class SettingsWindow;
class Setup;
class SqliteStore;
class Timer;
class Tracker;
class TrayItem;
class Workspace;
class X11ButtonListener;

// The tray style the preference "trayFigures" forces, if any.
std::optional<TrayFigures> figuresPreference(const Preferences& defaults);

// What the panel in the popover is built from.
struct PanelContext {
    Tracker& tracker;
    Setup& setup;
    std::function<void()> openSettings;
    std::function<void()> quit;
};

// Everything the shell is given; it keeps references, so the services outlive it.
struct ShellServices {
    Preferences& defaults;              // the application's domain
    const Preferences& legacyDefaults;  // the domain of the earlier build
    std::filesystem::path applicationSupport;

    BrowserReading& reader;
    std::function<std::optional<BrowserDialect>(const std::string& entryID)> dialect;
    std::function<double()> now;   // monotonic seconds
    std::function<Date()> dateNow; // wall clock
    const Calendar& calendar;
    Workspace& workspace;
    Scheduler& scheduler;
    NotificationCenter& workspaceCenter;
    NotificationCenter& defaultCenter;
    NotificationCenter& distributedCenter;
    LoginItem& loginItem;
    EventTransport& transport;
    std::string automationSettingsURL;
    // The shell extension the session needs to follow the front window, or none.
    ShellExtension* shellExtension = nullptr;
};

// The parts of the shell a test or the program may replace; an empty member keeps the default.
struct ShellHooks {
    // Default: the tray item on the session bus (StatusNotifierItem, XEmbed fallback).
    std::function<std::unique_ptr<TrayItem>()> makeTrayItem;
    // Default: the panel. Built anew on every opening.
    std::function<QWidget*(const PanelContext&)> makePanel;
    // Default: the settings view. Built once.
    std::function<QWidget*(Tracker&)> makeSettingsView;
    // Default: a modal critical message box.
    std::function<void(const QString& message, const QString& informative)> showLaunchAlert;
    // Default: QCoreApplication::quit().
    std::function<void()> quit;
    // Default: XInput 2 raw button presses on X11, none elsewhere. Made while the popover is open.
    std::function<std::unique_ptr<X11ButtonListener>()> listenToButtons;
};

// The application shell: launches the engine, keeps the tray item's title in step with it, opens
// and closes the popover, shows the status menu and the settings window. Main thread only.
class ShellController final : public QObject {
    Q_OBJECT
public:
    enum class LaunchResult { running, storeUnavailable };

    // A click on the tray item that closes a just-dismissed popover, not one that reopens it.
    static constexpr double reopenGuard = 0.3;
    static constexpr double closeRefreshDelay = 0.2;
    // After a dialog of ours closes, the window manager may give the focus to another program
    // instead of the panel; for this long that takes the focus back rather than closing it.
    static constexpr double refocusGuard = 0.5;

    ShellController(ShellServices services, ShellHooks hooks = {}, QObject* parent = nullptr);
    ~ShellController() override;

    // Runs the start-up steps in order; with an unopenable store, shows the alert and builds
    // nothing else, and the program should then exit with a failure status.
    LaunchResult launch();

    // Stops dismissal monitoring and the tracker, which credits and saves; safe to call twice.
    void willTerminate();

    // Another launch of the program handed over: the settings window if it is up, else the panel.
    void reopen();

    // A left click on the tray item at the global position.
    void togglePopover(QPoint position);
    void showPopover(std::optional<QRect> anchor = std::nullopt);
    void closePopover();
    // A right click on the tray item: closes the popover and shows the status menu there.
    void showStatusMenu(QPoint position);
    void showSettings();
    void toggleShowAll();
    void updateStatus();
    void showAbout();

    // Parts, for main() and tests; empty until launch() builds them.
    const std::shared_ptr<Tracker>& tracker() const { return m_tracker; }
    const std::shared_ptr<Setup>& setup() const { return m_setup; }
    TrayItem* trayItem() const { return m_status.get(); }
    Popover* popover() const;
    SettingsWindow* settingsWindow() const;
    QMenu* statusMenu() const { return m_statusMenu.get(); }
    // The settings window's menu, built at launch and handed to the window when it is made.
    QMenu* mainMenu() const;
    QMessageBox* aboutBox() const { return m_aboutBox.get(); }
    bool isMonitoringDismissal() const { return m_workspaceObserver.has_value(); }
    bool isListeningToButtons() const { return m_buttonListener != nullptr; }
    MessageBoxAlerts& alerts() { return m_alerts; }

private:
    // The menus' entries, each made once; the status menu and the settings window's menu share
    // Settings and Quit. Children of the shell, so they outlive every menu that shows them.
    struct MenuActions {
        QAction* showAll = nullptr;
        QAction* settings = nullptr;
        QAction* about = nullptr;
        QAction* close = nullptr;
        QAction* quit = nullptr;
    };
    const MenuActions& menuActions();
    void installEditMenu();
    void buildStatusMenu();
    void syncShowAllCheck();
    void popoverDidClose();
    void windowWillClose();
    void startPopoverDismissalMonitoring();
    void stopPopoverDismissalMonitoring();
    enum class DismissCause { focus, click };
    void dismissPopover(DismissCause cause);
    QRect defaultAnchor() const;

    ShellServices m_services;
    MessageBoxAlerts m_alerts;
    ShellHooks m_hooks;

    // In the order the shell's fields are listed.
    std::unique_ptr<SqliteStore> m_container;
    std::shared_ptr<Tracker> m_tracker;
    std::unique_ptr<TrayItem> m_status;
    std::unique_ptr<Popover> m_popover;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::shared_ptr<Setup> m_setup;
    Subscription m_subscription;
    QMetaObject::Connection m_outsideClickMonitor;
    std::optional<ObserverToken> m_workspaceObserver;
    std::unique_ptr<X11ButtonListener> m_buttonListener;

    Subscription m_showAllSubscription;
    std::unique_ptr<QMenu> m_statusMenu;
    MenuActions m_actions;
    std::unique_ptr<QMenu> m_mainMenu;
    std::unique_ptr<QMessageBox> m_aboutBox;
    std::shared_ptr<Timer> m_closeRefresh;
    std::optional<StatusPresentation> m_shownTitle;
    std::optional<std::string> m_shownToolTip;
    std::optional<double> m_dismissedAt;
    std::optional<double> m_alertClosedAt;
    // What was in front when the popover opened, for reports that come before it has the focus.
    std::optional<std::string> m_frontBeforePopover;
    bool m_frontBeforePopoverUnknown = false;
    bool m_popoverHadFocus = false;
    bool m_terminated = false;
};

} // namespace balcora
