#include "ViewsFixture.h"

#include "platform/sim/SimEventTransport.h"
#include "platform/sim/SimLoginItem.h"
#include "setup/Setup.h"
#include "views/HistoryGrid.h"
#include "views/SettingsView.h"
#include "views/SetupView.h"
#include "views/PanelBands.h"

#include <QCursor>
#include <QTabWidget>
#include <QDir>
#include <QPixmap>

namespace balcora::test {
namespace {

enum class Scheme { light, dark };

// Renders the views the way the user sees them and saves them as PNG files in the build tree.
class ScreenshotTest : public ViewsFixture {
public:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        // Away from every window, so that no button shows the hover tint.
        QCursor::setPos(QPoint(5000, 5000));
    }

    static QString path(const QString& name, Scheme scheme)
    {
        QDir().mkpath(BALCORA_SCREENSHOT_DIR);
        return QString(BALCORA_SCREENSHOT_DIR) + '/' + name + (scheme == Scheme::dark ? "-dark" : "-light") + ".png";
    }

    static void save(QWidget& widget, const QString& name, Scheme scheme)
    {
        QCoreApplication::processEvents();
        const QPixmap pixmap = widget.grab();
        ASSERT_FALSE(pixmap.isNull());
        ASSERT_TRUE(pixmap.save(path(name, scheme)));
    }

    // A day's worth of apps and sites in every category, spread over a few weeks.
    void seed()
    {
        // Seven weeks back, a few hours a day; the store keeps each day's records.
        const Date today = scheduler.dateNow();
        const auto moveTo = [this](Date date) { scheduler.shiftWallClock(date - scheduler.dateNow()); };
        moveTo(today - 49 * 86'400.0);
        startTracker();
        for (int day = 0; day < 49; ++day) {
            moveTo(today - (49 - day) * 86'400.0);
            if (day % 7 != 3) {
                spend("org.gnome.TextEditor", 1800 + (day * 1373) % 7200, Category::production, "Editor de Texto");
                spend("org.mozilla.Thunderbird", 600 + (day * 977) % 5400, Category::consumption, "Thunderbird");
            }
            if (day % 5 == 0)
                spend("org.example.Pending", 900, std::nullopt, "Pendente");
        }
        moveTo(today);
        spend("org.gnome.Terminal", 4000, Category::production, "Terminal");
        spend("org.kde.konsole", 1300, Category::production, "Konsole");
        spend("com.example.VeryLongApplicationNameThatDoesNotFit", 700, Category::consumption,
              "Aplicativo com um nome muito comprido que não cabe na linha");
        spend("org.videolan.vlc", 900, Category::ignored, "VLC");
        spend("org.gnome.Nautilus", 200, std::nullopt, "Arquivos");
        activate("org.gnome.Terminal", "Terminal");
        scheduler.advance(5);
    }

    void shoot(Scheme scheme)
    {
        makePanel();
        if (scheme == Scheme::dark)
            panel->setPalette(darkPalette());
        // The popover opens with no control focused; a bare window would focus its first button.
        settle();
        if (auto* focused = QApplication::focusWidget())
            focused->clearFocus();
        save(*panel, "panel-activities", scheme);

        auto& unmonitored = find<ListingButton>("unmonitoredButton");
        click(unmonitored);
        save(*panel, "panel-unmonitored", scheme);
        click(unmonitored);

        click(find<ListingButton>("historyButton"));
        auto& grid = find<HistoryGrid>("historyGrid");
        const auto weeks = tracker->historyWeeks(13);
        const auto& hovered = weeks.back().front();
        if (auto* cell = grid.cell(hovered.id))
            enter(*cell);
        save(*panel, "panel-history", scheme);

        // The keyboard on the day before: its bar under the square, the header describing it.
        leave(find("historyDays"));
        panel->activateWindow();
        QApplication::setActiveWindow(panel.get());
        if (auto* cell = grid.cell(weeks.back().size() > 1 ? weeks.back()[weeks.back().size() - 2].id : hovered.id)) {
            cell->setFocus(Qt::TabFocusReason);
            save(*panel, "panel-history-keyboard", scheme);
            cell->clearFocus();
        }

        // Yesterday pinned: the grid at the top, that day's rows under it.
        leave(find("historyDays"));
        const auto& lastWeek = weeks.back();
        const auto& yesterday = lastWeek.size() > 1 ? lastWeek[lastWeek.size() - 2] : weeks[weeks.size() - 2].back();
        if (auto* cell = grid.cell(yesterday.id))
            click(*cell);
        EXPECT_EQ(panel->pinnedDay(), yesterday.id);
        save(*panel, "panel-pinned-day", scheme);
    }
};

TEST_F(ScreenshotTest, PanelLight)
{
    seed();
    shoot(Scheme::light);
}

TEST_F(ScreenshotTest, PanelDark)
{
    seed();
    shoot(Scheme::dark);
}

TEST_F(ScreenshotTest, SetupView)
{
    SimLoginItem loginItem;
    loginItem.current = LoginItemStatus::enabled;
    SimEventTransport transport;
    std::vector<Browser> browsers;
    const std::tuple<const char*, const char*, bool, std::int32_t, std::int32_t> installed[] = {
        { "org.chromium.Chromium", "Chromium", true, 401, permissionStatus::wouldRequireConsent },
        { "org.mozilla.firefox", "Firefox", false, 402, permissionStatus::granted },
        { "com.brave.Browser", "Brave", false, 403, permissionStatus::refused },
    };
    for (const auto& [id, name, isDefault, pid, status] : installed) {
        SimWorkspace::Application application;
        application.bundleIdentifier = id;
        application.displayName = name;
        application.path = std::string("/usr/share/applications/") + id + ".desktop";
        workspace.install(std::move(application));
        workspace.setRunningInstances(id, { { pid, false } });
        transport.statuses[pid] = status;
        browsers.push_back({ id, name, isDefault });
    }
    auto setup = balcora::Setup::create(SetupServices { scheduler, defaults, workspace, loginItem, transport, "" },
                                        [&browsers] { return browsers; });
    // The steps are read on the main queue.
    scheduler.drainAll();
    for (const auto scheme : { Scheme::light, Scheme::dark }) {
        SetupView view(*setup, {});
        if (scheme == Scheme::dark)
            view.setPalette(darkPalette());
        view.show();
        settle();
        if (auto* focused = QApplication::focusWidget())
            focused->clearFocus();
        save(view, "setup", scheme);
    }
}

// The settings window's two tabs over the seeded history, with a browser in each permission state.
class SettingsScreenshotTest : public ScreenshotTest {
public:
    void shootSettings(Scheme scheme)
    {
        seed();
        SimLoginItem loginItem;
        loginItem.current = LoginItemStatus::enabled;
        SimEventTransport transport;
        std::vector<Browser> browsers;
        const std::tuple<const char*, const char*, std::int32_t, std::int32_t> installed[] = {
            { "org.chromium.Chromium", "Chromium", 401, permissionStatus::granted },
            { "org.mozilla.firefox", "Firefox", 402, permissionStatus::wouldRequireConsent },
            { "com.brave.Browser", "Brave", 403, permissionStatus::refused },
        };
        for (const auto& [id, name, pid, status] : installed) {
            SimWorkspace::Application application;
            application.bundleIdentifier = id;
            application.displayName = name;
            application.path = std::string("/usr/share/applications/") + id + ".desktop";
            workspace.install(std::move(application));
            workspace.setRunningInstances(id, { { pid, false } });
            transport.statuses[pid] = status;
            browsers.push_back({ id, name, browsers.empty() });
        }
        tracker->setSitesEnabled("com.brave.Browser", false);

        SettingsView view(SettingsView::Services {
            *tracker, calendar, scheduler, workspace, transport, loginItem, alerts,
            [&browsers] { return browsers; }, "settings:automation" });
        if (scheme == Scheme::dark)
            view.setPalette(darkPalette());
        view.show();
        save(view, "settings-general", scheme);
        view.findChild<QTabWidget*>("settingsTabs")->setCurrentIndex(1);
        save(view, "settings-classifications", scheme);
    }
};

TEST_F(SettingsScreenshotTest, SettingsLight) { shootSettings(Scheme::light); }

TEST_F(SettingsScreenshotTest, SettingsDark) { shootSettings(Scheme::dark); }

} // namespace
} // namespace balcora::test
