#pragma once

#include "base/Signal.h"
#include "browser/Browser.h"
#include "setup/Setup.h"
#include "storage/HistoryExport.h"
#include "tracker/Tracker.h"
#include "views/BrowserRow.h"
#include "views/ClassificationRow.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;

namespace balcora {

class AlertPresenter;
class Calendar;
class EventTransport;
class LoginItem;
class Scheduler;
class SecondaryLabel;
class SettingsRows;
class Workspace;

// The content of the settings window: site reading and its permission per browser, start at
// login, the counting start, clearing the history ("Geral"), and the classification of every
// activity ("Classificações"). It keeps only view state; the data stays in the tracker.
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    // What the user chose to export, and where to.
    struct ExportRequest {
        QString path;
        HistoryFormat format = HistoryFormat::csv;
        HistoryRange range;
    };
    // Asks the user over the parent; nothing when cancelled.
    using ExportChooser = std::function<std::optional<ExportRequest>(QWidget& parent)>;

    // Everything the view is given; it keeps references, so the services outlive it and every
    // permission request it starts.
    struct Services {
        Tracker& tracker;
        const Calendar& calendar; // its time zone dates the counting start
        Scheduler& scheduler; // runs the permission reads and requests off the main thread
        Workspace& workspace; // running browsers, launching them, opening the settings address
        EventTransport& transport;
        LoginItem& loginItem;
        AlertPresenter& alerts;
        // The installed browsers that can be read, in the order they are listed.
        std::function<std::vector<Browser>()> installedBrowsers;
        // Where the user changes a refused permission.
        std::string automationSettingsURL;
        // The store file the export reads; without it there is nothing to export.
        std::string storePath = {};
        // Tests answer in place of the dialogs.
        ExportChooser chooseExport = {};
    };

    // The format and range dialog, then the file chooser (the desktop portal's where Qt uses it).
    static std::optional<ExportRequest> askExport(QWidget& parent);

    static constexpr int contentWidth = 564;
    static constexpr int contentHeight = 454;
    static constexpr int margin = 12;
    static constexpr int pickerWidth = 125;

    explicit SettingsView(Services services, QWidget* parent = nullptr);
    ~SettingsView() override;

    // View state.
    bool loginEnabled() const { return m_loginEnabled; }
    const std::optional<QString>& loginError() const { return m_loginError; }
    const QString& search() const { return m_search; }
    bool confirmClearHistory() const { return m_confirmClearHistory; }
    // What the last export said: where it went, or why it failed.
    QString exportStatus() const;
    const std::vector<Browser>& browsers() const { return m_browsers; }
    const std::map<std::string, Setup::State>& permissions() const { return m_permissions; }

    // Reads the installed browsers again at once, and the permission state of each running one
    // on the scheduler's background queue; the states show when they come back.
    void refreshPermissions();

    // The activities the classification list shows for the search, in its order.
    Tracker::ActivityList listedActivities() const;

    // The rows shown, for tests.
    BrowserRow* browserRow(const std::string& id) const;
    ClassificationRow* classificationRow(const std::string& key) const;
    std::vector<ClassificationRow*> visibleClassificationRows() const;

Q_SIGNALS:
    // The login error appeared, went or changed, so the rows around it are drawn again.
    void loginErrorChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeGeneralTab();
    QWidget* makeClassificationsTab();
    void rebuildBrowserRows();
    void updateBrowserRows();
    void updateHistory();
    void updateCountingStart();
    void refreshClassifications();
    void loginToggled(bool enabled);
    void clearHistoryRequested();
    void exportHistoryRequested();
    void exportHistory(const ExportRequest& request);
    void requestPermission(const std::string& entryID);
    void openAutomationSettings();
    void classify(const std::shared_ptr<Activity>& activity, Category category);
    void trackerChanged();
    void applyScheme();

    Services m_services;

    bool m_loginEnabled = false;
    std::optional<QString> m_loginError;
    QString m_search;
    bool m_confirmClearHistory = false;
    std::vector<Browser> m_browsers;
    std::map<std::string, Setup::State> m_permissions;
    std::set<std::string> m_requesting;
    // One permission read at a time; a refresh asked for meanwhile reads again after it.
    bool m_readingPermissions = false;
    bool m_readPermissionsAgain = false;

    QTabWidget* m_tabs = nullptr;
    SettingsRows* m_monitoringRows = nullptr;
    std::vector<BrowserRow*> m_browserRows;
    QCheckBox* m_loginToggle = nullptr;
    SecondaryLabel* m_loginErrorLabel = nullptr;
    SecondaryLabel* m_countingStartValue = nullptr;
    QPushButton* m_clearHistoryButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    SecondaryLabel* m_exportStatus = nullptr;
    QLineEdit* m_searchField = nullptr;
    SettingsRows* m_classificationRows = nullptr;
    std::map<std::string, ClassificationRow*> m_rowsByKey;
    std::vector<std::string> m_listedKeys;

    std::vector<Subscription> m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace balcora
