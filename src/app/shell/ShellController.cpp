#include "app/shell/ShellController.h"

#include "app/Version.h"
#include "app/shell/Popover.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/StatusIcon.h"
#include "app/shell/Texts.h"
#include "browser/Browser.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"
#include "platform/linux/X11ButtonListener.h"
#include "platform/linux/tray/SystemTray.h"
#include "platform/linux/tray/TrayItem.h"
#include "setup/Setup.h"
#include "storage/ActivityStore.h"
#include "storage/PreferencesMigration.h"
#include "tracker/Tracker.h"
#include "views/Palette.h"
#include "views/PanelRoot.h"
#include "views/SettingsView.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

namespace balcora {

namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

} // namespace

std::optional<TrayFigures> figuresPreference(const Preferences& defaults)
{
    const auto value = defaults.object(trayFiguresKey);
    const auto* text = value ? value->get<std::string>() : nullptr;
    return text ? trayFiguresPreference(*text) : std::nullopt;
}

ShellController::ShellController(ShellServices services, ShellHooks hooks, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_hooks(std::move(hooks))
{
    if (!m_hooks.makeTrayItem)
        m_hooks.makeTrayItem = [this] {
            auto tray = std::make_unique<SystemTray>(QDBusConnection::sessionBus(), m_services.scheduler,
                                                     trayTitle(statusPresentation({})), m_services.now);
            tray->setFiguresPreference(figuresPreference(m_services.defaults));
            return tray;
        };
    if (!m_hooks.makePanel) {
        m_hooks.makePanel = [this](const PanelContext& context) -> QWidget* {
            return new PanelRoot(context.setup, PanelView::Services { context.tracker, m_services.calendar,
                                                                      m_services.scheduler, m_alerts,
                                                                      context.openSettings, context.quit });
        };
    }
    if (!m_hooks.makeSettingsView) {
        m_hooks.makeSettingsView = [this](Tracker& tracker) -> QWidget* {
            auto& workspace = m_services.workspace;
            return new SettingsView(SettingsView::Services {
                .tracker = tracker,
                .calendar = m_services.calendar,
                .scheduler = m_services.scheduler,
                .workspace = workspace,
                .transport = m_services.transport,
                .loginItem = m_services.loginItem,
                .alerts = m_alerts,
                .installedBrowsers = [&workspace] { return Browser::installed(workspace, BrowserDialectCache::shared()); },
                .automationSettingsURL = m_services.automationSettingsURL,
                .storePath
                = (m_services.applicationSupport / ActivityStore::folderName / ActivityStore::storeName).string(),
            });
        };
    }
    if (!m_hooks.showLaunchAlert) {
        m_hooks.showLaunchAlert = [](const QString& message, const QString& informative) {
            QMessageBox alert(QMessageBox::Critical, text(shell::texts::applicationName), message, QMessageBox::Ok);
            alert.setInformativeText(informative);
            alert.exec();
        };
    }
    if (!m_hooks.quit)
        m_hooks.quit = [] { QCoreApplication::quit(); };
    m_alerts.setOnClose([this] { m_alertClosedAt = m_services.now(); });
    if (!m_hooks.listenToButtons)
        m_hooks.listenToButtons = [] { return X11ButtonListener::start(); };
}

ShellController::~ShellController()
{
    stopPopoverDismissalMonitoring();
    // The windows go first, while everything they were shown with is still there.
    m_popover.reset();
    m_settingsWindow.reset();
    m_aboutBox.reset();
}

ShellController::LaunchResult ShellController::launch()
{
    PreferencesMigration::migrate(m_services.defaults, m_services.legacyDefaults);

    auto opened = ActivityStore::open(m_services.applicationSupport);
    if (!opened) {
        m_hooks.showLaunchAlert(text(shell::texts::storeFailed), QString::fromStdString(opened.error().localizedDescription()));
        return LaunchResult::storeUnavailable;
    }
    m_container = std::move(opened).value();

    auto& workspace = m_services.workspace;
    m_tracker = Tracker::create(TrackerServices {
        .context = m_container->mainContext(),
        .reader = m_services.reader,
        .defaults = m_services.defaults,
        .dialect = m_services.dialect,
        .now = m_services.now,
        .dateNow = m_services.dateNow,
        .calendar = m_services.calendar,
        .frontmost = frontmostSource(workspace),
        .scheduler = m_services.scheduler,
        .workspaceCenter = m_services.workspaceCenter,
        .defaultCenter = m_services.defaultCenter,
        .distributedCenter = m_services.distributedCenter,
        .ownBundleIdentifier = workspace.ownBundleIdentifier(),
        .applicationPath = [&workspace](const std::string& id) { return workspace.applicationPath(id); },
        .fileManagers = fileManagerSource(workspace),
    });

    // There is no window to keep out of the taskbar until the settings open.

    m_status = m_hooks.makeTrayItem();
    buildStatusMenu();
    connect(m_status.get(), &TrayItem::activated, this, &ShellController::togglePopover);
    connect(m_status.get(), &TrayItem::contextMenuRequested, this, &ShellController::showStatusMenu);
    connect(m_status.get(), &TrayItem::menuAboutToShow, this, [this] {
        closePopover();
        syncShowAllCheck();
    });
    m_status->setMenu(m_statusMenu.get());
    m_status->show();

    m_popover = std::make_unique<Popover>();
    connect(m_popover.get(), &Popover::didClose, this, &ShellController::popoverDidClose);

    QPointer<ShellController> weak(this);
    m_subscription = m_tracker->revision().subscribe([weak](const std::uint64_t&) {
        if (weak)
            weak->updateStatus();
    });
    m_showAllSubscription = m_tracker->showAllActivities().subscribe([weak](const bool&) {
        if (weak)
            weak->syncShowAllCheck();
    });

    installEditMenu();
    updateStatus();
    followSchemeInToolTips();

    m_setup = Setup::create(
        SetupServices {
            .scheduler = m_services.scheduler,
            .defaults = m_services.defaults,
            .workspace = workspace,
            .loginItem = m_services.loginItem,
            .transport = m_services.transport,
            .automationSettingsURL = m_services.automationSettingsURL,
            .shellExtension = m_services.shellExtension,
            .workspaceCenter = &m_services.workspaceCenter,
            .distributedCenter = &m_services.distributedCenter,
        },
        [weak]() -> std::vector<Browser> {
            if (!weak || !weak->m_tracker)
                return {};
            const auto& disabled = weak->m_tracker->disabledBrowsers().get();
            auto browsers = Browser::installed(weak->m_services.workspace);
            std::erase_if(browsers, [&](const Browser& browser) { return disabled.contains(browser.id); });
            return browsers;
        });

    m_tracker->start();

    m_setup->setOnGrant([weak] {
        if (weak)
            weak->showPopover();
    });

    if (!m_setup->isReady()) {
        m_services.scheduler.postToMain([weak] {
            if (weak)
                weak->showPopover();
        });
    }
    return LaunchResult::running;
}

void ShellController::willTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    stopPopoverDismissalMonitoring();
    if (m_tracker)
        m_tracker->stop();
}

void ShellController::reopen()
{
    if (m_settingsWindow && (m_settingsWindow->isVisible() || m_settingsWindow->isMinimized()))
        showSettings();
    else
        showPopover();
}

void ShellController::updateStatus()
{
    if (!m_status || !m_tracker)
        return;
    const auto presentation = statusPresentation(StatusFigures::of(*m_tracker));
    if (!m_shownTitle || m_shownTitle->title() != presentation.title() || m_shownTitle->tint != presentation.tint) {
        m_shownTitle = presentation;
        m_status->setTitle(trayTitle(presentation));
    }
    if (m_shownToolTip != presentation.toolTip) {
        m_shownToolTip = presentation.toolTip;
        m_status->setToolTip(QString::fromStdString(presentation.toolTip));
    }
    // Without a focus or a browser to read no tick follows, so the last figures are final.
    if (!m_tracker->accumulator().focus && !m_tracker->browserID())
        m_status->settleToolTip();
}

void ShellController::togglePopover(QPoint position)
{
    if (m_popover && m_popover->isShown()) {
        closePopover();
        return;
    }
    // The press on the tray item that made us lose the focus already closed the popover.
    if (m_dismissedAt && m_services.now() - *m_dismissedAt < reopenGuard) {
        m_dismissedAt.reset();
        return;
    }
    showPopover(QRect(position, QSize(1, 1)));
}

void ShellController::showPopover(std::optional<QRect> anchor)
{
    if (!m_popover || m_popover->isShown() || !m_status || !m_tracker || !m_setup)
        return;
    m_dismissedAt.reset();
    m_tracker->setInspecting(true);
    m_tracker->refreshFocus();
    m_tracker->queryBrowser();

    QPointer<ShellController> weak(this);
    m_popover->setContent(m_hooks.makePanel(PanelContext {
        .tracker = *m_tracker,
        .setup = *m_setup,
        .openSettings = [weak] {
            if (weak)
                weak->showSettings();
        },
        .quit = [weak] {
            if (weak)
                weak->m_hooks.quit();
        },
    }));
    startPopoverDismissalMonitoring();
    if (!anchor)
        anchor = m_status->geometry();
    m_popover->open(anchor.value_or(defaultAnchor()), anchor.has_value());
}

QRect ShellController::defaultAnchor() const
{
    // Without a known item position: the top right corner, where tray areas usually are.
    auto* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const auto area = screen->availableGeometry();
    return QRect(area.right() - Popover::contentWidth / 2, area.top(), 1, 1);
}

void ShellController::closePopover()
{
    if (m_popover && m_popover->isShown())
        m_popover->close();
}

void ShellController::popoverDidClose()
{
    stopPopoverDismissalMonitoring();
    if (m_tracker) {
        m_tracker->setInspecting(false);
        m_tracker->refreshFocus();
    }
    if (m_popover)
        m_popover->clearContent();
}

void ShellController::startPopoverDismissalMonitoring()
{
    stopPopoverDismissalMonitoring();
    QPointer<ShellController> weak(this);
    auto& workspace = m_services.workspace;
    const auto front = workspace.frontmostApplication();
    m_frontBeforePopover = front ? std::optional<std::string>(front->bundleIdentifier) : std::nullopt;
    m_frontBeforePopoverUnknown = !workspace.knowsFrontmost();
    m_popoverHadFocus = false;
    // Losing the focus to another application is how a click there shows here; we take no grab.
    m_outsideClickMonitor = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                    [weak](Qt::ApplicationState state) {
                                        if (weak && state == Qt::ApplicationActive)
                                            weak->m_popoverHadFocus = true;
                                        else if (weak)
                                            weak->dismissPopover(DismissCause::focus);
                                    });
    // A click where no window takes the focus (the bare desktop, a panel) shows only on the
    // display: every press there, outside our own windows, closes the popover.
    m_buttonListener = m_hooks.listenToButtons();
    if (m_buttonListener) {
        connect(m_buttonListener.get(), &X11ButtonListener::pressed, this, [weak] {
            if (weak && !QGuiApplication::topLevelAt(QCursor::pos()))
                weak->dismissPopover(DismissCause::click);
        });
    }
    m_workspaceObserver = m_services.workspaceCenter.addObserver(notifications::didActivateApplication, [weak] {
        if (!weak)
            return;
        auto& workspace = weak->m_services.workspace;
        const auto front = workspace.frontmostApplication();
        if (!front)
            return;
        if (front->bundleIdentifier == workspace.ownBundleIdentifier()) {
            weak->m_popoverHadFocus = true;
            return;
        }
        // Until the popover has the focus, a report of what was in front before it (the first
        // report of a desktop that had told nothing yet) is no turn to another application.
        if (!weak->m_popoverHadFocus) {
            if (weak->m_frontBeforePopoverUnknown) {
                weak->m_frontBeforePopoverUnknown = false;
                weak->m_frontBeforePopover = front->bundleIdentifier;
                return;
            }
            if (front->bundleIdentifier == weak->m_frontBeforePopover)
                return;
        }
        weak->dismissPopover(DismissCause::focus);
    });
}

void ShellController::stopPopoverDismissalMonitoring()
{
    if (m_outsideClickMonitor)
        disconnect(m_outsideClickMonitor);
    m_outsideClickMonitor = {};
    // Later: its own signal may be what closed the popover.
    if (m_buttonListener)
        m_buttonListener.release()->deleteLater();
    if (m_workspaceObserver)
        m_services.workspaceCenter.removeObserver(*m_workspaceObserver);
    m_workspaceObserver.reset();
}

void ShellController::dismissPopover(DismissCause cause)
{
    if (!m_popover || !m_popover->isShown())
        return;
    if (cause == DismissCause::focus && m_alertClosedAt && m_services.now() - *m_alertClosedAt < refocusGuard) {
        m_popover->activateWindow();
        return;
    }
    m_dismissedAt = m_services.now();
    m_popover->close();
}

const ShellController::MenuActions& ShellController::menuActions()
{
    if (m_actions.quit)
        return m_actions;
    namespace texts = shell::texts;
    const auto make = [this](std::string_view title, const QKeySequence& shortcut, auto onTrigger) {
        auto* action = new QAction(text(title), this);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, onTrigger);
        return action;
    };
    m_actions.showAll = make(texts::showAll, {}, [this] { toggleShowAll(); });
    m_actions.showAll->setCheckable(true);
    m_actions.settings = make(texts::settings, QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { showSettings(); });
    m_actions.about = make(texts::about, {}, [this] { showAbout(); });
    m_actions.close = make(texts::close, QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
        if (m_settingsWindow)
            m_settingsWindow->close();
    });
    m_actions.quit = make(texts::quit, QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { m_hooks.quit(); });
    return m_actions;
}

void ShellController::buildStatusMenu()
{
    const auto& actions = menuActions();
    m_statusMenu = std::make_unique<QMenu>();
    m_statusMenu->setObjectName(QStringLiteral("statusMenu"));
    m_statusMenu->addAction(actions.showAll);
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(actions.settings);
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(actions.quit);
    connect(m_statusMenu.get(), &QMenu::aboutToShow, this, &ShellController::syncShowAllCheck);
    syncShowAllCheck();
}

void ShellController::syncShowAllCheck()
{
    if (m_actions.showAll && m_tracker)
        m_actions.showAll->setChecked(m_tracker->showAllActivities().get());
}

void ShellController::showStatusMenu(QPoint position)
{
    closePopover();
    syncShowAllCheck();
    m_statusMenu->popup(position);
}

void ShellController::toggleShowAll()
{
    if (!m_tracker)
        return;
    m_tracker->setShowAllActivities(!m_tracker->showAllActivities().get());
    syncShowAllCheck();
}

Popover* ShellController::popover() const { return m_popover.get(); }

SettingsWindow* ShellController::settingsWindow() const { return m_settingsWindow.get(); }

QMenu* ShellController::mainMenu() const
{
    if (m_settingsWindow)
        return m_settingsWindow->menu();
    return m_mainMenu.get();
}

// The settings window's menu, behind its menu button: the about box and the commands that end
// the window or the program. Cut, copy, paste and select-all are the fields' own shortcuts.
void ShellController::installEditMenu()
{
    const auto& actions = menuActions();
    m_mainMenu = std::make_unique<QMenu>();
    m_mainMenu->setObjectName(QStringLiteral("mainMenu"));
    m_mainMenu->setTitle(text(shell::texts::applicationMenu));
    m_mainMenu->addAction(actions.about);
    m_mainMenu->addSeparator();
    m_mainMenu->addAction(actions.close);
    m_mainMenu->addAction(actions.quit);
}

void ShellController::showSettings()
{
    if (!m_tracker)
        return;
    if (!m_settingsWindow) {
        if (!m_mainMenu)
            installEditMenu();
        m_settingsWindow = std::make_unique<SettingsWindow>(m_hooks.makeSettingsView(*m_tracker), m_mainMenu.release());
        // Ctrl+, as everywhere else in the program; here it only brings the window up.
        m_settingsWindow->addAction(menuActions().settings);
        connect(m_settingsWindow.get(), &SettingsWindow::willClose, this, &ShellController::windowWillClose);
    }
    closePopover();
    m_tracker->setInspecting(false);
    m_tracker->refreshFocus();
    m_settingsWindow->bringToFront();
    // With our own window in front and the panel closed, the tracker goes idle.
    m_tracker->refreshFocus();
}

void ShellController::windowWillClose()
{
    if (!m_tracker)
        return;
    m_tracker->setInspecting(false);
    m_tracker->refreshFocus();
    // The desktop hands the focus on a moment after the window goes.
    QPointer<ShellController> weak(this);
    m_closeRefresh = m_services.scheduler.scheduleTimer(closeRefreshDelay, TimerRepeat::once, 0, [weak] {
        if (weak && weak->m_tracker)
            weak->m_tracker->refreshFocus();
    });
}

void ShellController::showAbout()
{
    namespace texts = shell::texts;
    if (!m_aboutBox) {
        m_aboutBox = std::make_unique<QMessageBox>(QMessageBox::NoIcon, text(texts::about),
                                                   text(texts::applicationName), QMessageBox::Ok);
        m_aboutBox->setObjectName(QStringLiteral("aboutBox"));
        m_aboutBox->setInformativeText(text(texts::versionFormat).arg(QStringLiteral(BALCORA_VERSION)));
        m_aboutBox->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
        m_aboutBox->setModal(false);
    }
    m_aboutBox->show();
    m_aboutBox->raise();
    m_aboutBox->activateWindow();
}

} // namespace balcora
