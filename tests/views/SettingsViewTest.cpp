#include "ViewsFixture.h"

#include "browser/EventTransport.h"
#include "platform/LoginItem.h"
#include "platform/sim/SimEventTransport.h"
#include "platform/sim/SimLoginItem.h"
#include "support/SimBrowsers.h"
#include "views/SettingsSearch.h"
#include "views/SettingsView.h"
#include "views/Texts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRadioButton>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace balcora::test {
namespace {

constexpr const char* settingsURL = "settings:automation";

class SettingsViewTest : public ViewsFixture {
public:
    void TearDown() override
    {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ViewsFixture::TearDown();
    }

    // An installed browser; with a process identifier it is running, with that permission status.
    void addBrowser(const std::string& id, const std::string& name, std::optional<std::int32_t> pid,
        std::int32_t status = permissionStatus::wouldRequireConsent)
    {
        installBrowser(workspace, id, name);
        if (pid) {
            workspace.setRunningInstances(id, { { *pid, false } });
            transport.statuses[*pid] = status;
        }
        browsers.push_back({ id, name, browsers.empty() });
    }

    SettingsView& makeView(const Calendar* viewCalendar = nullptr)
    {
        if (!tracker)
            startTracker();
        view = std::make_unique<SettingsView>(SettingsView::Services {
            *tracker,
            viewCalendar ? *viewCalendar : calendar,
            scheduler,
            workspace,
            transport,
            loginItem,
            alerts,
            [this] {
                ++browserReads;
                return browsers;
            },
            settingsURL,
            withStorePath ? storePath() : std::string(),
            [this](QWidget&) {
                ++exportAsks;
                return exportAnswer;
            },
        });
        view->show();
        scheduler.drainAll();
        return *view;
    }

    bool withStorePath = true;
    std::optional<SettingsView::ExportRequest> exportAnswer;
    int exportAsks = 0;

    template <typename T = QWidget> T& child(const QString& name, QWidget* parent = nullptr) const
    {
        auto* widget = (parent ? parent : view.get())->findChild<T*>(name);
        if (!widget)
            throw std::runtime_error("no widget named " + name.toStdString());
        return *widget;
    }

    BrowserRow& row(const std::string& id) const
    {
        auto* found = view->browserRow(id);
        if (!found)
            throw std::runtime_error("no row for " + id);
        return *found;
    }

    std::vector<std::string> listedNames() const
    {
        std::vector<std::string> names;
        for (auto* shown : view->visibleClassificationRows())
            names.push_back(shown->name().toStdString());
        return names;
    }

    // On the check box's own text, where a click toggles it.
    static void clickText(QCheckBox& box) { QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, box.height() / 2)); }

    void search(const QString& text)
    {
        auto& field = child<QLineEdit>("searchField");
        field.clear();
        QTest::keyClicks(&field, text);
    }

    SimLoginItem loginItem;
    SimEventTransport transport;
    std::vector<Browser> browsers;
    int browserReads = 0;
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, TwoTabsInTheWindowsContentFrame)
{
    makeView();
    EXPECT_EQ(view->size(), QSize(564, 454));
    auto& tabs = child<QTabWidget>("settingsTabs");
    EXPECT_EQ(tabs.geometry(), QRect(12, 12, 540, 430));
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(0), "Geral");
    EXPECT_EQ(tabs.tabText(1), "Classificações");
    EXPECT_FALSE(tabs.tabIcon(0).isNull());
    EXPECT_FALSE(tabs.tabIcon(1).isNull());
    EXPECT_EQ(view->locale().name(), "pt_BR");
}

// ---- Classifications ----

TEST(SettingsSearchTest, CaseInsensitiveAccentSensitiveContainment)
{
    const struct {
        const char* name;
        const char* search;
        bool matches;
    } cases[] = {
        { "Terminal", "", true },
        { "terminal", "TERM", true },
        { "Café", "CAFÉ", true },
        { "Café", "cafe", false },
        { "Cafe\u0301 Pilão", "café", true }, // a decomposed accent is the same letter
        { "AÇÃO", "ção", true },
        { "água", "a", true },
        { "água", "áx", false },
        { "Konsole", "konsole ", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.search);
        EXPECT_EQ(SettingsSearch(c.search).matches(c.name), c.matches);
    }
}

TEST_F(SettingsViewTest, SearchFiltersAndOrdersByPlainStringOrder)
{
    spend("org.gnome.Terminal", 30, Category::production, "terminal");
    spend("org.kde.konsole", 30, Category::production, "Konsole");
    spend("org.example.Cafe", 30, Category::consumption, "Café");
    spend("dev.zed.Zed", 30, Category::ignored, "Zed");
    spend("org.example.Alpha", 30, std::nullopt, "alpha");
    makeView();
    child<QTabWidget>("settingsTabs").setCurrentIndex(1);

    const struct {
        const char* search;
        std::vector<std::string> names;
    } cases[] = {
        // Capitals sort before small letters.
        { "", { "Café", "Konsole", "Zed", "alpha", "terminal" } },
        { "TERM", { "terminal" } },
        { "caf", { "Café" } },
        { "cafe", {} },
        { "E", { "Konsole", "Zed", "terminal" } },
        { "xyz", {} },
        { "", { "Café", "Konsole", "Zed", "alpha", "terminal" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("search \"") + c.search + "\"");
        search(QString::fromUtf8(c.search));
        EXPECT_EQ(view->search(), QString::fromUtf8(c.search));
        EXPECT_EQ(listedNames(), c.names);
    }
}

TEST_F(SettingsViewTest, EqualNamesKeepTheTrackersOrder)
{
    spend("org.example.One", 30, Category::production, "Mesmo");
    spend("org.example.Two", 60, Category::production, "Mesmo");
    makeView();
    const auto classifiable = tracker->classifiableActivities();
    std::vector<std::string> expected;
    for (const auto& activity : classifiable)
        expected.push_back(activity->key());
    std::vector<std::string> listed;
    for (auto* shown : view->visibleClassificationRows())
        listed.push_back(shown->activity()->key());
    EXPECT_EQ(listed, expected);
}

TEST_F(SettingsViewTest, PickersClassifyAndDropPendingOnceLeft)
{
    const auto activity = spend("org.gnome.Nautilus", 30, std::nullopt, "Arquivos");
    spend("org.gnome.Terminal", 30, Category::production, "Terminal");
    makeView();
    child<QTabWidget>("settingsTabs").setCurrentIndex(1);

    auto* pending = view->classificationRow("app:org.gnome.Nautilus");
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->options(),
        (std::vector { Category::pending, Category::production, Category::consumption, Category::ignored }));
    EXPECT_EQ(pending->selection(), Category::pending);
    EXPECT_EQ(pending->picker().currentText(), "Pendente");
    EXPECT_EQ(pending->picker().width(), 125);
    EXPECT_EQ(pending->picker().accessibleName(), "Categoria");

    auto* production = view->classificationRow("app:org.gnome.Terminal");
    ASSERT_NE(production, nullptr);
    EXPECT_EQ(production->options(), (std::vector { Category::production, Category::consumption, Category::ignored }));
    EXPECT_EQ(production->selection(), Category::production);

    // The user steps the picker down one option, to "Produção".
    QTest::keyClick(&pending->picker(), Qt::Key_Down);
    EXPECT_EQ(activity->category(), Category::production);
    pending = view->classificationRow("app:org.gnome.Nautilus");
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->options(), (std::vector { Category::production, Category::consumption, Category::ignored }));
    EXPECT_EQ(pending->selection(), Category::production);
    EXPECT_EQ(pending->picker().currentText(), "Produção");

    // Ignored activities stay in the list, so they can be brought back.
    QTest::keyClick(&pending->picker(), Qt::Key_End);
    EXPECT_EQ(activity->category(), Category::ignored);
    EXPECT_EQ(listedNames(), (std::vector<std::string> { "Arquivos", "Terminal" }));
    EXPECT_EQ(view->classificationRow("app:org.gnome.Nautilus")->selection(), Category::ignored);
}

TEST_F(SettingsViewTest, ANeutralActivityMatchesNoOption)
{
    const auto activity = spend("org.gnome.Nautilus", 30, Category::production, "Arquivos");
    makeView();
    activity->setCategory(Category::neutral);
    search("arq");
    auto* shown = view->classificationRow("app:org.gnome.Nautilus");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->options(), (std::vector { Category::production, Category::consumption, Category::ignored }));
    EXPECT_EQ(shown->selection(), std::nullopt);
    EXPECT_EQ(shown->picker().currentIndex(), -1);
}

TEST_F(SettingsViewTest, NewActivitiesJoinTheListWhileItIsShown)
{
    spend("org.gnome.Terminal", 30, Category::production, "Terminal");
    makeView();
    child<QTabWidget>("settingsTabs").setCurrentIndex(1);
    EXPECT_EQ(listedNames(), (std::vector<std::string> { "Terminal" }));
    spend("org.kde.konsole", 30, Category::production, "Konsole");
    EXPECT_EQ(listedNames(), (std::vector<std::string> { "Konsole", "Terminal" }));
}

// ---- History ----

TEST_F(SettingsViewTest, ClearHistoryIsDisabledWithoutRecordedDays)
{
    makeView();
    EXPECT_EQ(tracker->historyDayCount(), 0);
    EXPECT_FALSE(child<QPushButton>("clearHistoryButton").isEnabled());
}

static QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(SettingsViewTest, ExportWritesTheChosenFormatAndRangeWithTodaysUnsavedSeconds)
{
    // Two past days and today's time, which the tracker has not written yet.
    scheduler.shiftWallClock(-2 * 86'400.0);
    spend("org.gnome.Terminal", 600, Category::production, "Terminal");
    scheduler.shiftWallClock(86'400.0);
    spend("org.mozilla.Thunderbird", 300, Category::consumption, "Thunderbird, \"o correio\"");
    scheduler.shiftWallClock(86'400.0 - 900.002);
    tracker->refreshFocus();
    spend("org.gnome.Terminal", 120);
    // Half a minute more in front: the ticks credit it, the file does not have it yet.
    activate("org.gnome.Terminal", "Terminal");
    scheduler.advance(30);
    const struct {
        const char* name;
        HistoryFormat format;
        HistoryRange range;
        std::vector<std::string> days;
    } cases[] = {
        { "whole history as CSV", HistoryFormat::csv, {}, { "2024-03-07", "2024-03-08", "2024-03-09" } },
        { "a range as JSON", HistoryFormat::json, { "2024-03-08", "2024-03-09" }, { "2024-03-08", "2024-03-09" } },
        { "one day as CSV", HistoryFormat::csv, { "2024-03-07", "2024-03-07" }, { "2024-03-07" } },
    };
    makeView();
    ASSERT_TRUE(child<QPushButton>("exportHistoryButton").isEnabled());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = QString::fromStdString(dir.file(std::string("export-") + c.name));
        exportAnswer = SettingsView::ExportRequest { path, c.format, c.range };
        click(child<QPushButton>("exportHistoryButton"));

        const auto rows = history::read(storePath(), c.range);
        ASSERT_TRUE(rows);
        std::vector<std::string> days;
        for (const auto& row : rows.value()) {
            if (days.empty() || days.back() != row.day)
                days.push_back(row.day);
        }
        EXPECT_EQ(days, c.days);
        if (c.days.back() == "2024-03-09") {
            EXPECT_NEAR(rows.value().back().seconds, 150, 1.01) << "today's seconds were saved first";
        }
        const auto expected = history::format(rows.value(), c.format);
        EXPECT_EQ(fileContents(path).toStdString(), expected);
        EXPECT_EQ(view->exportStatus(), "Histórico exportado para " + path + '.');
    }
}

TEST_F(SettingsViewTest, ExportCancelledOrFailedWritesNothing)
{
    spend("org.gnome.Terminal", 600, Category::production);
    makeView();
    const auto path = QString::fromStdString(dir.file("cancelled.csv"));
    exportAnswer.reset();
    click(child<QPushButton>("exportHistoryButton"));
    EXPECT_EQ(exportAsks, 1);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(view->exportStatus(), QString());

    const auto unwritable = QString::fromStdString(dir.file("no-such-folder/history.csv"));
    exportAnswer = SettingsView::ExportRequest { unwritable, HistoryFormat::csv, {} };
    click(child<QPushButton>("exportHistoryButton"));
    EXPECT_FALSE(QFile::exists(unwritable));
    EXPECT_TRUE(view->exportStatus().startsWith("Não foi possível exportar o histórico: "))
        << view->exportStatus().toStdString();
}

// The real dialogs: JSON and a range in the first, a file name typed into Qt's file chooser.
TEST_F(SettingsViewTest, ExportDialogsGiveFormatRangeAndFile)
{
    makeView();
    const auto folder = QString::fromStdString(dir.file("chosen"));
    QDir().mkpath(folder);
    int answered = 0;
    const std::function<void()> answer = [&] {
        auto* modal = QApplication::activeModalWidget();
        if (!modal) {
            QTimer::singleShot(10, answer);
            return;
        }
        if (modal->objectName() == "exportDialog") {
            modal->findChildren<QComboBox*>().front()->setCurrentIndex(1);
            auto radios = modal->findChildren<QRadioButton*>();
            radios.back()->setChecked(true);
            auto dates = modal->findChildren<QDateEdit*>();
            dates.front()->setDate(QDate(2024, 3, 1));
            dates.back()->setDate(QDate(2024, 3, 8));
            static_cast<QDialog*>(modal)->accept();
        } else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            // Typed in whole, as a user may: selectFile() waits on the folder's listing.
            chooser->findChild<QLineEdit*>("fileNameEdit")->setText(folder + "/semana");
            static_cast<QDialog*>(chooser)->accept(); // its own accept() takes the typed name
        }
        if (++answered < 2)
            QTimer::singleShot(10, answer);
    };
    QTimer::singleShot(10, answer);
    const auto request = SettingsView::askExport(*view);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->format, HistoryFormat::json);
    EXPECT_EQ(request->range.from, "2024-03-01");
    EXPECT_EQ(request->range.to, "2024-03-08");
    EXPECT_EQ(request->path, folder + "/semana.json") << "the format's extension is added";
}

TEST_F(SettingsViewTest, ExportNeedsHistoryAndTheStoreFile)
{
    makeView();
    EXPECT_FALSE(child<QPushButton>("exportHistoryButton").isEnabled()) << "no recorded day";
    view.reset();
    spend("org.gnome.Terminal", 600, Category::production);
    withStorePath = false;
    makeView();
    EXPECT_FALSE(child<QPushButton>("exportHistoryButton").isEnabled()) << "no store file given";
    withStorePath = true;
    view.reset();
    makeView();
    EXPECT_TRUE(child<QPushButton>("exportHistoryButton").isEnabled());
}

struct ClearHistoryCase {
    const char* name;
    AlertAnswer answer;
    int daysAfter;
};

class ClearHistoryTest : public SettingsViewTest, public ::testing::WithParamInterface<ClearHistoryCase> { };

TEST_P(ClearHistoryTest, ConfirmationDecides)
{
    const auto& c = GetParam();
    spend("org.gnome.Terminal", 120, Category::production, "Terminal");
    makeView();
    auto& button = child<QPushButton>("clearHistoryButton");
    EXPECT_EQ(button.text(), "Apagar histórico…");
    ASSERT_TRUE(button.isEnabled());
    const double seconds = secondsOf("app:org.gnome.Terminal");

    click(button);
    ASSERT_TRUE(alerts.open());
    EXPECT_TRUE(view->confirmClearHistory());
    EXPECT_EQ(alerts.open()->title, "Apagar o histórico por dia?");
    EXPECT_EQ(alerts.open()->message,
        "Os dias registrados serão apagados. A sessão atual e as classificações serão preservadas.");
    EXPECT_EQ(alerts.open()->cancelText, "Cancelar");
    EXPECT_EQ(alerts.open()->destructiveText, "Apagar");
    // A second click while the question is open asks nothing more.
    click(button);
    EXPECT_EQ(alerts.presented().size(), 1U);
    EXPECT_EQ(tracker->historyDayCount(), 1);

    ASSERT_TRUE(alerts.answer(c.answer));
    EXPECT_FALSE(view->confirmClearHistory());
    EXPECT_EQ(tracker->historyDayCount(), c.daysAfter);
    EXPECT_EQ(button.isEnabled(), c.daysAfter > 0);
    // The session's time and the classifications stay either way.
    EXPECT_EQ(secondsOf("app:org.gnome.Terminal"), seconds);
    EXPECT_EQ(tracker->activity("app:org.gnome.Terminal")->category(), Category::production);
}

INSTANTIATE_TEST_SUITE_P(Answers, ClearHistoryTest,
    ::testing::Values(ClearHistoryCase { "cancel", AlertAnswer::cancel, 1 },
        ClearHistoryCase { "destructive", AlertAnswer::destructive, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Counting start ----

TEST(CountingStartTextTest, BrazilianFormInTheCalendarsTimeZone)
{
    const Date moment = Date::fromUnix(1709978400); // 2024-03-09 10:00:00 UTC
    const struct {
        const char* zone;
        const char* text;
    } cases[] = {
        { "UTC", "9 de mar. de 2024, 10:00" },
        { "America/Sao_Paulo", "9 de mar. de 2024, 07:00" },
        { "Asia/Kolkata", "9 de mar. de 2024, 15:30" },
        { "UTC-03:00", "9 de mar. de 2024, 07:00" },
        { "Pacific/Kiritimati", "10 de mar. de 2024, 00:00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(countingStartText(moment, c.zone), QString::fromUtf8(c.text));
    }
}

TEST_F(SettingsViewTest, CountingStartFollowsTheResetDate)
{
    const SimCalendar brasilia(-3 * 3600);
    makeView(&brasilia);
    EXPECT_EQ(child<QLabel>("countingStartLabel").text(), "Início da contagem");
    auto& value = child<QLabel>("countingStart");
    EXPECT_EQ(value.text(), "9 de mar. de 2024, 07:00");
    scheduler.advance(3600 + 1800);
    tracker->reset();
    EXPECT_EQ(value.text(), "9 de mar. de 2024, 08:30");
}

// ---- Login item ----

TEST_F(SettingsViewTest, LoginToggleReadsTheStatusOnce)
{
    loginItem.current = LoginItemStatus::enabled;
    makeView();
    auto& toggle = child<QCheckBox>("loginToggle");
    EXPECT_EQ(toggle.text(), "Iniciar ao entrar na sessão");
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(view->loginEnabled());

    // Changed in the system meanwhile: the reopened window keeps its own value.
    loginItem.current = LoginItemStatus::notRegistered;
    view->hide();
    view->show();
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(loginItem.current, LoginItemStatus::notRegistered);
}

TEST_F(SettingsViewTest, LoginToggleMessages)
{
    const struct {
        const char* name;
        std::optional<std::string> failure;
        LoginItemStatus afterRegistering;
        std::optional<const char*> message;
    } cases[] = {
        { "registered", std::nullopt, LoginItemStatus::enabled, std::nullopt },
        { "needs approval", std::nullopt, LoginItemStatus::requiresApproval,
            "Autorize o balcora nos Itens de Início dos Ajustes do Sistema." },
        { "failed", "Não foi possível gravar o arquivo de início automático.", LoginItemStatus::enabled,
            "Não foi possível gravar o arquivo de início automático." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        loginItem = SimLoginItem();
        loginItem.failure = c.failure;
        loginItem.afterRegistering = c.afterRegistering;
        makeView();
        auto& toggle = child<QCheckBox>("loginToggle");
        auto& message = child<QLabel>("loginError");
        ASSERT_FALSE(toggle.isChecked());
        EXPECT_FALSE(message.isVisible());

        clickText(toggle);
        // The switch stays where the user put it, even on failure.
        EXPECT_TRUE(toggle.isChecked());
        EXPECT_TRUE(view->loginEnabled());
        EXPECT_EQ(view->loginError().has_value(), c.message.has_value());
        EXPECT_EQ(message.isVisible(), c.message.has_value());
        EXPECT_EQ(message.text(), c.message ? QString::fromUtf8(*c.message) : QString());

        // A later change that succeeds clears the message.
        loginItem.failure.reset();
        clickText(toggle);
        EXPECT_FALSE(toggle.isChecked());
        EXPECT_EQ(view->loginError(), std::nullopt);
        EXPECT_FALSE(message.isVisible());
        EXPECT_EQ(loginItem.current, LoginItemStatus::notRegistered);
    }
}

// ---- Browsers ----

TEST_F(SettingsViewTest, PermissionControlByState)
{
    addBrowser("org.chromium.Chromium", "Chromium", 401, permissionStatus::granted);
    addBrowser("com.brave.Browser", "Brave", 402, permissionStatus::refused);
    addBrowser("org.mozilla.firefox", "Firefox", 403, permissionStatus::wouldRequireConsent);
    // Granted before, but not running now.
    addBrowser("com.vivaldi.Vivaldi", "Vivaldi", std::nullopt);
    transport.statuses[404] = permissionStatus::granted;
    makeView();

    const struct {
        const char* id;
        const char* label;
        const char* control;
    } cases[] = {
        { "org.chromium.Chromium", "Identificar sites no Chromium", "permitted" },
        { "com.brave.Browser", "Identificar sites no Brave", "openSettings" },
        { "org.mozilla.firefox", "Identificar sites no Firefox", "permit" },
        { "com.vivaldi.Vivaldi", "Identificar sites no Vivaldi", "permit" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto& shown = row(c.id);
        EXPECT_EQ(shown.label(), c.label);
        EXPECT_EQ(shown.sitesSwitch().accessibleName(), c.label);
        EXPECT_TRUE(shown.sitesSwitch().isChecked());
        EXPECT_EQ(shown.shownControl(), c.control);
    }
    EXPECT_EQ(child<QWidget>("permittedLabel", &row("org.chromium.Chromium")).accessibleName(), "Permitido");
    EXPECT_EQ(child<QPushButton>("openSettingsButton", &row("com.brave.Browser")).text(), "Abrir Ajustes do Sistema");
    EXPECT_EQ(child<QPushButton>("permitButton", &row("org.mozilla.firefox")).text(), "Permitir");
    EXPECT_EQ(view->permissions().size(), 3U);

    click(child<QPushButton>("openSettingsButton", &row("com.brave.Browser")));
    EXPECT_EQ(workspace.openedURLs(), std::vector<std::string> { settingsURL });
    EXPECT_EQ(transport.asks, 0);
}

TEST_F(SettingsViewTest, PermitLaunchesAStoppedBrowserAndShowsTheAnswer)
{
    addBrowser("org.chromium.Chromium", "Chromium", std::nullopt);
    makeView();
    auto& permit = child<QPushButton>("permitButton", &row("org.chromium.Chromium"));
    ASSERT_EQ(row("org.chromium.Chromium").shownControl(), "permit");

    click(permit);
    EXPECT_EQ(workspace.launchedHidden(),
        std::vector<std::string> { "/usr/share/applications/org.chromium.Chromium.desktop" });
    EXPECT_FALSE(permit.isEnabled());
    // The launched browser is up; the user consents to the prompt.
    workspace.setRunningInstances("org.chromium.Chromium", { { 501, false } });
    transport.answers[501] = permissionStatus::granted;
    scheduler.drainAll();

    EXPECT_EQ(transport.asks, 1);
    EXPECT_EQ(row("org.chromium.Chromium").shownControl(), "permitted");
    EXPECT_EQ(view->permissions().at("org.chromium.Chromium"), Setup::State::done);
}

TEST_F(SettingsViewTest, BrowserSwitchWritesDisabledBrowsers)
{
    addBrowser("org.chromium.Chromium", "Chromium", 401, permissionStatus::granted);
    addBrowser("org.mozilla.firefox", "Firefox", 402, permissionStatus::granted);
    makeView();
    auto& chromium = row("org.chromium.Chromium");
    auto& sitesSwitch = chromium.sitesSwitch();
    ASSERT_TRUE(sitesSwitch.isChecked());

    click(sitesSwitch);
    EXPECT_FALSE(sitesSwitch.isChecked());
    EXPECT_EQ(tracker->disabledBrowsers().get(), std::set<std::string> { "org.chromium.Chromium" });
    EXPECT_EQ(defaults.stringArray("disabledBrowsers"), std::vector<std::string> { "org.chromium.Chromium" });
    // Reading off: only the name and the switch.
    EXPECT_EQ(chromium.shownControl(), "");
    EXPECT_EQ(row("org.mozilla.firefox").shownControl(), "permitted");

    // Refused meanwhile: switching back on shows the state of now, not the one read before.
    transport.statuses[401] = permissionStatus::refused;
    click(sitesSwitch);
    scheduler.drainAll();
    EXPECT_TRUE(sitesSwitch.isChecked());
    EXPECT_EQ(defaults.stringArray("disabledBrowsers"), std::vector<std::string> {});
    EXPECT_EQ(chromium.shownControl(), "openSettings");
}

TEST_F(SettingsViewTest, ShowingAgainRereadsBrowsersAndPermissions)
{
    addBrowser("org.chromium.Chromium", "Chromium", 401, permissionStatus::wouldRequireConsent);
    makeView();
    EXPECT_EQ(row("org.chromium.Chromium").shownControl(), "permit");
    view->hide();

    transport.statuses[401] = permissionStatus::granted;
    addBrowser("org.mozilla.firefox", "Firefox", std::nullopt);
    const int reads = browserReads;
    view->show();
    scheduler.drainAll();
    EXPECT_GT(browserReads, reads);
    EXPECT_EQ(row("org.chromium.Chromium").shownControl(), "permitted");
    EXPECT_EQ(row("org.mozilla.firefox").shownControl(), "permit");
}

TEST_F(SettingsViewTest, AWindowBecomingActiveRereadsPermissions)
{
    addBrowser("org.chromium.Chromium", "Chromium", 401, permissionStatus::wouldRequireConsent);
    makeView();
    ASSERT_EQ(row("org.chromium.Chromium").shownControl(), "permit");

    // Granted elsewhere, as in the desktop's settings; coming back to one of our windows shows it.
    transport.statuses[401] = permissionStatus::granted;
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    scheduler.drainAll();
    EXPECT_EQ(row("org.chromium.Chromium").shownControl(), "permitted");
}

// The permission query can wait on a silent bus: it runs on the background queue, and a query
// that timed out leaves the control as it was.
TEST_F(SettingsViewTest, PermissionsAreReadOffTheMainThreadAndATimeoutChangesNothing)
{
    addBrowser("org.chromium.Chromium", "Chromium", 401, permissionStatus::granted);
    addBrowser("com.brave.Browser", "Brave", 402, permissionStatus::wouldRequireConsent);
    makeView();
    ASSERT_EQ(row("org.chromium.Chromium").shownControl(), "permitted");

    transport.statuses[401] = permissionStatus::timedOut;
    transport.statuses[402] = permissionStatus::timedOut;
    const int before = transport.queries;
    view->refreshPermissions();
    view->refreshPermissions();
    EXPECT_EQ(transport.queries, before) << "a permission query ran on the main thread";
    scheduler.drainAll();
    EXPECT_GT(transport.queries, before);
    EXPECT_EQ(row("org.chromium.Chromium").shownControl(), "permitted");
    EXPECT_EQ(row("com.brave.Browser").shownControl(), "permit");
    EXPECT_EQ(view->permissions().at("org.chromium.Chromium"), Setup::State::done);

    // The bus answers again.
    transport.statuses[401] = permissionStatus::refused;
    view->refreshPermissions();
    scheduler.drainAll();
    EXPECT_EQ(row("org.chromium.Chromium").shownControl(), "openSettings");
}

TEST_F(SettingsViewTest, DisabledBrowserStartsWithTheSwitchOff)
{
    addBrowser("org.chromium.Chromium", "Chromium", 401, permissionStatus::granted);
    startTracker();
    tracker->setSitesEnabled("org.chromium.Chromium", false);
    makeView();
    EXPECT_FALSE(row("org.chromium.Chromium").sitesSwitch().isChecked());
    EXPECT_EQ(row("org.chromium.Chromium").shownControl(), "");
}

} // namespace
} // namespace balcora::test
