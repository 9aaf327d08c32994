#include "views/SettingsView.h"

#include "base/Calendar.h"
#include "platform/LoginItem.h"
#include "platform/Workspace.h"
#include "views/Alerts.h"
#include "views/BrowserRow.h"
#include "views/ClassificationRow.h"
#include "views/Palette.h"
#include "views/SettingsControls.h"
#include "views/SettingsRowLayout.h"
#include "views/SettingsSearch.h"
#include "views/Symbols.h"
#include "views/Texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QRadioButton>
#include <QSaveFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace balcora {

namespace {

constexpr int generalTabIndex = 0;
constexpr int classificationsTabIndex = 1;
constexpr int formInset = 8;
constexpr int sectionSpacing = 12;
constexpr int tabIconSize = 16;

} // namespace

SettingsView::SettingsView(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName("settings");
    setFixedSize(contentWidth, contentHeight);
    setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));

    // Read once: afterwards only the user changes it, even if the system settings do meanwhile.
    m_loginEnabled = m_services.loginItem.status() == LoginItemStatus::enabled;
    if (m_services.installedBrowsers)
        m_browsers = m_services.installedBrowsers();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName("settingsTabs");
    m_tabs->addTab(makeGeneralTab(), qtText(viewTexts::generalTab));
    m_tabs->addTab(makeClassificationsTab(), qtText(viewTexts::classificationsTab));
    layout->addWidget(m_tabs);
    applyScheme();
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { trackerChanged(); });

    auto& tracker = m_services.tracker;
    m_subscriptions.push_back(tracker.revision().subscribe([this](const std::uint64_t&) { trackerChanged(); }));
    m_subscriptions.push_back(
        tracker.disabledBrowsers().subscribe([this](const std::set<std::string>&) { updateBrowserRows(); }));
    m_subscriptions.push_back(tracker.resetDate().subscribe([this](const Date&) { updateCountingStart(); }));

    // Back from the system settings or a consent prompt, the states are read afresh.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (window && isVisible())
            refreshPermissions();
    });

    rebuildBrowserRows();
    updateCountingStart();
    updateHistory();
    refreshClassifications();
}

SettingsView::~SettingsView()
{
    *m_alive = false;
    m_subscriptions.clear();
}

QWidget* SettingsView::makeGeneralTab()
{
    auto* page = new QWidget;
    page->setObjectName("generalTab");
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName("generalScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageLayout->addWidget(scroll);

    auto* form = new QWidget;
    form->setObjectName("generalForm");
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(formInset, formInset, formInset, formInset);
    formLayout->setSpacing(sectionSpacing);

    auto* monitoring = new SettingsSection(qtText(viewTexts::monitoringSection), form);
    monitoring->setObjectName("monitoringSection");
    m_monitoringRows = &monitoring->rows();
    auto* monitoringNote = new SecondaryLabel(qtText(viewTexts::monitoringNote), SecondaryLabel::Size::caption);
    monitoringNote->setObjectName("monitoringNote");
    m_monitoringRows->addRow(monitoringNote);
    formLayout->addWidget(monitoring);

    auto* general = new SettingsSection(qtText(viewTexts::generalSection), form);
    general->setObjectName("generalSection");
    m_loginToggle = new QCheckBox(qtText(viewTexts::startAtLogin));
    m_loginToggle->setObjectName("loginToggle");
    m_loginToggle->setChecked(m_loginEnabled);
    // Connected after the first value is in place: only the user's changes act.
    connect(m_loginToggle, &QCheckBox::toggled, this, [this](bool checked) { loginToggled(checked); });
    general->rows().addRow(m_loginToggle);
    m_loginErrorLabel = new SecondaryLabel({}, SecondaryLabel::Size::caption);
    m_loginErrorLabel->setObjectName("loginError");
    general->rows().addRow(m_loginErrorLabel);
    connect(this, &SettingsView::loginErrorChanged, &general->rows(), qOverload<>(&QWidget::update));
    m_loginErrorLabel->hide();
    auto* countingNote = new SecondaryLabel(qtText(viewTexts::countingNote), SecondaryLabel::Size::caption);
    countingNote->setObjectName("countingNote");
    general->rows().addRow(countingNote);
    auto* countingRow = new QWidget;
    countingRow->setObjectName("countingStartRow");
    auto* countingLayout = bareRow(countingRow);
    auto* countingLabel = new QLabel(qtText(viewTexts::countingStart), countingRow);
    countingLabel->setObjectName("countingStartLabel");
    countingLayout->addWidget(countingLabel);
    countingLayout->addStretch(1);
    m_countingStartValue = new SecondaryLabel({}, SecondaryLabel::Size::body, countingRow);
    m_countingStartValue->setObjectName("countingStart");
    countingLabel->setBuddy(m_countingStartValue);
    m_countingStartValue->setAccessibleName(qtText(viewTexts::countingStart));
    countingLayout->addWidget(m_countingStartValue);
    general->rows().addRow(countingRow);
    formLayout->addWidget(general);

    auto* history = new SettingsSection(qtText(viewTexts::historySection), form);
    history->setObjectName("historySection");
    auto* historyNote = new SecondaryLabel(qtText(viewTexts::historyNote), SecondaryLabel::Size::caption);
    historyNote->setObjectName("historyNote");
    history->rows().addRow(historyNote);
    auto* clearRow = new QWidget;
    auto* clearLayout = bareRow(clearRow);
    m_clearHistoryButton = new QPushButton(qtText(viewTexts::clearHistory), clearRow);
    m_clearHistoryButton->setObjectName("clearHistoryButton");
    m_clearHistoryButton->setAutoDefault(false);
    clearLayout->addWidget(m_clearHistoryButton);
    clearLayout->addStretch(1);
    connect(m_clearHistoryButton, &QAbstractButton::clicked, this, [this] { clearHistoryRequested(); });
    m_exportButton = new QPushButton(qtText(viewTexts::exportHistory), clearRow);
    m_exportButton->setObjectName("exportHistoryButton");
    m_exportButton->setAutoDefault(false);
    clearLayout->insertWidget(0, m_exportButton);
    connect(m_exportButton, &QAbstractButton::clicked, this, [this] { exportHistoryRequested(); });
    history->rows().addRow(clearRow);
    m_exportStatus = new SecondaryLabel({}, SecondaryLabel::Size::caption);
    m_exportStatus->setObjectName("exportStatus");
    m_exportStatus->setWordWrap(true);
    m_exportStatus->hide();
    history->rows().addRow(m_exportStatus);
    formLayout->addWidget(history);
    formLayout->addStretch(1);

    scroll->setWidget(form);
    // The scroll area paints the page's own background behind the sections.
    form->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return page;
}

QWidget* SettingsView::makeClassificationsTab()
{
    auto* page = new QWidget;
    page->setObjectName("classificationsTab");
    auto* layout = new QVBoxLayout(page);

    m_searchField = new QLineEdit(page);
    m_searchField->setObjectName("searchField");
    m_searchField->setPlaceholderText(qtText(viewTexts::searchPlaceholder));
    m_searchField->setAccessibleName(qtText(viewTexts::searchPlaceholder));
    m_searchField->setClearButtonEnabled(true);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_search = text;
        refreshClassifications();
    });
    layout->addWidget(m_searchField);

    auto* scroll = new QScrollArea(page);
    scroll->setObjectName("classificationList");
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_classificationRows = new SettingsRows(SettingsRows::Frame::none);
    m_classificationRows->setObjectName("classificationRows");
    m_classificationRows->rowLayout().addStretch(1);
    scroll->setWidget(m_classificationRows);
    m_classificationRows->setBackgroundRole(QPalette::Base);
    scroll->viewport()->setBackgroundRole(QPalette::Base);
    layout->addWidget(scroll, 1);

    auto* note = new SecondaryLabel(qtText(viewTexts::classificationsNote), SecondaryLabel::Size::caption, page);
    note->setObjectName("classificationsNote");
    layout->addWidget(note);
    return page;
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshPermissions();
    updateHistory();
    refreshClassifications();
}

void SettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyScheme();
}

void SettingsView::applyScheme()
{
    if (!m_tabs || !m_clearHistoryButton)
        return;
    const QColor symbol = palette().color(QPalette::WindowText);
    m_tabs->setTabIcon(generalTabIndex, symbolIcon(Symbol::gearshape, symbol, tabIconSize));
    m_tabs->setTabIcon(classificationsTabIndex, symbolIcon(Symbol::tag, symbol, tabIconSize));
    // The destructive role: the accent red, lighter on dark buttons so that it reads.
    QPalette destructive = m_clearHistoryButton->palette();
    const auto text = Palette::of(*this).destructiveText;
    for (const auto group : { QPalette::Active, QPalette::Inactive })
        destructive.setColor(group, QPalette::ButtonText, text);
    m_clearHistoryButton->setPalette(destructive);
}

void SettingsView::refreshPermissions()
{
    if (m_services.installedBrowsers)
        m_browsers = m_services.installedBrowsers();
    rebuildBrowserRows();
    if (m_readingPermissions) {
        m_readPermissionsAgain = true;
        return;
    }
    m_readingPermissions = true;
    m_readPermissionsAgain = false;
    std::vector<std::string> ids;
    for (const auto& browser : m_browsers)
        ids.push_back(browser.id);
    Setup::readAutomationStates(m_services.scheduler, m_services.workspace, m_services.transport, std::move(ids),
        [this, alive = std::weak_ptr<bool>(m_alive)](Setup::AutomationReadings readings) {
            if (!alive.lock())
                return;
            m_readingPermissions = false;
            for (const auto& [id, reading] : readings) {
                // A browser that is not running gets no entry and shows "Permitir"; one whose
                // state is unknown keeps what it showed.
                if (!reading.running)
                    m_permissions.erase(id);
                else if (reading.state)
                    m_permissions[id] = *reading.state;
            }
            std::erase_if(m_permissions, [&](const auto& entry) { return !readings.contains(entry.first); });
            updateBrowserRows();
            if (std::exchange(m_readPermissionsAgain, false))
                refreshPermissions();
        });
}

void SettingsView::rebuildBrowserRows()
{
    const bool sameBrowsers
        = std::equal(m_browsers.begin(), m_browsers.end(), m_browserRows.begin(), m_browserRows.end(),
            [](const Browser& browser, const BrowserRow* row) { return browser.id == row->entryID(); });
    if (sameBrowsers) {
        for (std::size_t i = 0; i < m_browsers.size(); ++i)
            m_browserRows[i]->setName(QString::fromStdString(m_browsers[i].name));
    } else {
        // A row may be the sender of the signal that got here, so it goes later.
        for (auto* row : m_browserRows) {
            QWidget* cell = row->parentWidget();
            m_monitoringRows->rowLayout().removeWidget(cell);
            cell->hide();
            cell->deleteLater();
        }
        m_browserRows.clear();
        int index = 0;
        for (const auto& browser : m_browsers) {
            auto* row = new BrowserRow(browser, nullptr);
            const std::string id = browser.id;
            connect(row, &BrowserRow::sitesToggled, this, [this, id](bool enabled) {
                m_services.tracker.setSitesEnabled(id, enabled);
                refreshPermissions();
            });
            connect(row, &BrowserRow::permitClicked, this, [this, id] { requestPermission(id); });
            connect(row, &BrowserRow::openSettingsClicked, this, [this] { openAutomationSettings(); });
            m_monitoringRows->insertRow(index++, row);
            m_browserRows.push_back(row);
        }
    }
    updateBrowserRows();
}

void SettingsView::updateBrowserRows()
{
    const auto& disabled = m_services.tracker.disabledBrowsers().get();
    for (auto* row : m_browserRows) {
        const auto& id = row->entryID();
        const auto permission = m_permissions.find(id);
        row->setState(!disabled.contains(id),
            permission == m_permissions.end() ? std::nullopt : std::optional(permission->second),
            m_requesting.contains(id));
    }
    m_monitoringRows->update();
}

void SettingsView::requestPermission(const std::string& entryID)
{
    if (!m_requesting.insert(entryID).second)
        return;
    updateBrowserRows();
    Setup::requestAutomation(m_services.scheduler, m_services.workspace, m_services.transport, entryID,
        [this, alive = std::weak_ptr<bool>(m_alive), entryID] {
            if (!alive.lock())
                return;
            m_requesting.erase(entryID);
            refreshPermissions();
        });
}

void SettingsView::openAutomationSettings()
{
    if (!m_services.automationSettingsURL.empty())
        m_services.workspace.openURL(m_services.automationSettingsURL);
}

void SettingsView::loginToggled(bool enabled)
{
    m_loginEnabled = enabled;
    auto& loginItem = m_services.loginItem;
    const auto failure = enabled ? loginItem.registerItem() : loginItem.unregisterItem();
    // The switch stays where the user put it, whatever happened.
    if (failure)
        m_loginError = QString::fromStdString(*failure);
    else if (loginItem.status() == LoginItemStatus::requiresApproval)
        m_loginError = qtText(viewTexts::loginNeedsApproval);
    else
        m_loginError.reset();
    m_loginErrorLabel->setText(m_loginError.value_or(QString()));
    m_loginErrorLabel->setVisible(m_loginError.has_value());
    Q_EMIT loginErrorChanged();
}

void SettingsView::updateCountingStart()
{
    m_countingStartValue->setText(
        countingStartText(m_services.tracker.resetDate().get(), m_services.calendar.timeZoneID()));
}

void SettingsView::updateHistory()
{
    const bool hasHistory = m_services.tracker.historyDayCount() > 0;
    m_clearHistoryButton->setEnabled(hasHistory);
    m_exportButton->setEnabled(hasHistory && !m_services.storePath.empty());
}

QString SettingsView::exportStatus() const { return m_exportStatus->isHidden() ? QString() : m_exportStatus->text(); }

std::optional<SettingsView::ExportRequest> SettingsView::askExport(QWidget& parent)
{
    QDialog dialog(&parent);
    dialog.setObjectName("exportDialog");
    dialog.setWindowTitle(qtText(viewTexts::exportTitle));
    auto* layout = new QFormLayout(&dialog);
    auto* format = new QComboBox(&dialog);
    format->addItem(QStringLiteral("CSV"));
    format->addItem(QStringLiteral("JSON"));
    layout->addRow(qtText(viewTexts::exportFormat), format);
    auto* whole = new QRadioButton(qtText(viewTexts::exportWhole), &dialog);
    whole->setChecked(true);
    layout->addRow(whole);
    auto* period = new QRadioButton(qtText(viewTexts::exportPeriod), &dialog);
    auto* from = new QDateEdit(QDate::currentDate().addDays(-30), &dialog);
    auto* to = new QDateEdit(QDate::currentDate(), &dialog);
    for (auto* edit : { from, to }) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        edit->setEnabled(false);
        QObject::connect(period, &QRadioButton::toggled, edit, &QWidget::setEnabled);
    }
    // The end never comes before the start.
    QObject::connect(from, &QDateEdit::dateChanged, to, [to](QDate date) { to->setMinimumDate(date); });
    auto* periodRow = new QHBoxLayout;
    periodRow->addWidget(from);
    periodRow->addWidget(new QLabel(qtText(viewTexts::exportPeriodTo), &dialog));
    periodRow->addWidget(to);
    layout->addRow(period, periodRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(qtText(viewTexts::exportConfirm));
    buttons->button(QDialogButtonBox::Cancel)->setText(qtText(viewTexts::cancel));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;

    ExportRequest request;
    request.format = format->currentIndex() == 1 ? HistoryFormat::json : HistoryFormat::csv;
    if (period->isChecked())
        request.range = { from->date().toString(Qt::ISODate).toStdString(), to->date().toString(Qt::ISODate).toStdString() };
    const bool json = request.format == HistoryFormat::json;
    const QString suffix = json ? QStringLiteral("json") : QStringLiteral("csv");
    // Qt hands this to the desktop portal's file chooser where the platform theme asks for it.
    request.path = QFileDialog::getSaveFileName(&parent, qtText(viewTexts::exportTitle),
                                                qtText(viewTexts::exportFileName) + '.' + suffix,
                                                qtText(json ? viewTexts::exportJsonFilter : viewTexts::exportCsvFilter));
    if (request.path.isEmpty())
        return std::nullopt;
    if (QFileInfo(request.path).suffix().isEmpty())
        request.path += '.' + suffix;
    return request;
}

void SettingsView::exportHistoryRequested()
{
    if (m_services.storePath.empty())
        return;
    const auto request = m_services.chooseExport ? m_services.chooseExport(*this) : askExport(*this);
    if (request)
        exportHistory(*request);
}

void SettingsView::exportHistory(const ExportRequest& request)
{
    // The file then holds every second counted so far; the export reads it read-only.
    m_services.tracker.save();
    QString status;
    auto rows = history::read(m_services.storePath, request.range);
    if (!rows) {
        status = qtText(viewTexts::exportFailed) + QString::fromStdString(rows.error().localizedDescription());
    } else {
        const auto text = history::format(rows.value(), request.format);
        // Written beside and renamed over the target, so a failure never leaves half a file.
        QSaveFile file(request.path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
            || !file.commit())
            status = qtText(viewTexts::exportFailed) + file.errorString();
        else
            status = qtText(viewTexts::exportDone) + QDir::toNativeSeparators(request.path) + '.';
    }
    m_exportStatus->setText(status);
    m_exportStatus->show();
}

void SettingsView::clearHistoryRequested()
{
    if (m_confirmClearHistory)
        return;
    m_confirmClearHistory = true;
    const Alert alert {
        "clearHistoryAlert",
        qtText(viewTexts::clearHistoryTitle),
        qtText(viewTexts::clearHistoryMessage),
        qtText(viewTexts::cancel),
        qtText(viewTexts::clearHistoryConfirm),
    };
    m_services.alerts.present(*this, alert, [this, alive = std::weak_ptr<bool>(m_alive)](AlertAnswer answer) {
        if (!alive.lock())
            return;
        m_confirmClearHistory = false;
        if (answer == AlertAnswer::destructive)
            m_services.tracker.clearHistory();
        updateHistory();
    });
}

void SettingsView::trackerChanged()
{
    // A hidden window catches up when it is shown again.
    if (!isVisible())
        return;
    updateHistory();
    if (m_tabs->currentIndex() == classificationsTabIndex)
        refreshClassifications();
}

Tracker::ActivityList SettingsView::listedActivities() const
{
    return SettingsSearch(m_search.toStdString()).filter(m_services.tracker.classifiableActivities());
}

void SettingsView::refreshClassifications()
{
    const auto all = m_services.tracker.classifiableActivities();
    const auto listed = SettingsSearch(m_search.toStdString()).filter(all);

    // Rows of activities that left the list for good go; the others wait, hidden, for the search to change.
    std::set<std::string> present;
    for (const auto& activity : all)
        present.insert(activity->key());
    auto& layout = m_classificationRows->rowLayout();
    for (auto it = m_rowsByKey.begin(); it != m_rowsByKey.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        layout.removeWidget(it->second);
        it->second->hide();
        it->second->deleteLater();
        it = m_rowsByKey.erase(it);
    }

    std::vector<std::string> keys;
    keys.reserve(listed.size());
    for (const auto& activity : listed) {
        const auto& key = activity->key();
        keys.push_back(key);
        auto& row = m_rowsByKey[key];
        if (row) {
            row->setActivity(activity);
            continue;
        }
        row = new ClassificationRow(activity, m_classificationRows);
        connect(row, &ClassificationRow::categoryChosen, this,
            [this, row](Category category) { classify(row->activity(), category); });
        layout.insertWidget(layout.count() - 1, row);
    }

    if (keys != m_listedKeys) {
        int index = 0;
        for (const auto& key : keys) {
            auto* row = m_rowsByKey[key];
            if (layout.indexOf(row) != index) {
                layout.removeWidget(row);
                layout.insertWidget(index, row);
            }
            row->show();
            ++index;
        }
        const std::set<std::string> shown(keys.begin(), keys.end());
        for (const auto& [key, row] : m_rowsByKey) {
            if (!shown.contains(key))
                row->hide();
        }
        m_listedKeys = std::move(keys);
        m_classificationRows->update();
    }
}

void SettingsView::classify(const std::shared_ptr<Activity>& activity, Category category)
{
    if (!activity || activity->category() == category)
        return;
    m_services.tracker.classify(activity, category);
    refreshClassifications();
}

BrowserRow* SettingsView::browserRow(const std::string& id) const
{
    const auto it = std::find_if(
        m_browserRows.begin(), m_browserRows.end(), [&id](const BrowserRow* row) { return row->entryID() == id; });
    return it == m_browserRows.end() ? nullptr : *it;
}

ClassificationRow* SettingsView::classificationRow(const std::string& key) const
{
    const auto it = m_rowsByKey.find(key);
    return it == m_rowsByKey.end() ? nullptr : it->second;
}

std::vector<ClassificationRow*> SettingsView::visibleClassificationRows() const
{
    std::vector<ClassificationRow*> rows;
    auto& layout = m_classificationRows->rowLayout();
    for (int i = 0; i < layout.count(); ++i) {
        auto* row = qobject_cast<ClassificationRow*>(layout.itemAt(i)->widget());
        if (row && !row->isHidden())
            rows.push_back(row);
    }
    return rows;
}

} // namespace balcora
