#include "ViewsFixture.h"

#include "tracker/Tracker.h"
#include "views/ActivityRow.h"
#include "views/PanelBands.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace balcora::test {
namespace {

using Listing = PanelView::Listing;

class PanelViewTest : public ViewsFixture {};

TEST_F(PanelViewTest, FixedFrameOfFourBands)
{
    makePanel();
    EXPECT_EQ(panel->size(), QSize(320, 352));
    const std::pair<const char*, QRect> bands[] = {
        { "metrics", QRect(0, 0, 320, 44) },
        { "titleBar", QRect(0, 44, 320, 44) },
        { "listingArea", QRect(0, 88, 320, 220) },
        { "footer", QRect(0, 308, 320, 44) },
    };
    for (const auto& [name, geometry] : bands) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find(name).geometry(), geometry);
    }
    EXPECT_EQ(find("header").width() + find("historyButton").width() + find("unmonitoredButton").width(), 320);
    EXPECT_EQ(find("pauseButton").width() + find("resetButton").width() + find("quitButton").width(), 320);
}

struct MetricsCase {
    const char* name;
    double production, consumption, pending;
    const char* left;
    const char* right;
    double greenWidth;
    bool share;
};

class PanelMetricsTest : public ViewsFixture, public ::testing::WithParamInterface<MetricsCase> {};

TEST_P(PanelMetricsTest, MetricsAndRatioBar)
{
    const auto& c = GetParam();
    if (c.production > 0)
        spend("org.gnome.Terminal", c.production, Category::production);
    if (c.consumption > 0)
        spend("org.mozilla.Thunderbird", c.consumption, Category::consumption);
    if (c.pending > 0)
        spend("org.gnome.Nautilus", c.pending, Category::pending);
    makePanel();
    auto& metrics = find<MetricsRow>("metrics");
    EXPECT_EQ(metrics.production().valueText(), c.left);
    EXPECT_EQ(metrics.consumption().valueText(), c.right);
    EXPECT_NEAR(metrics.greenWidth(), c.greenWidth, 0.01);
    EXPECT_EQ(metrics.hasShare(), c.share);
    EXPECT_EQ(metrics.production().accessibleName(), QString("↑ ") + c.left + " PRODUÇÃO");
}

INSTANTIATE_TEST_SUITE_P(Shares, PanelMetricsTest,
                         ::testing::Values(MetricsCase { "nothing counted", 0, 0, 0, "—", "—", 0, false },
                                           MetricsCase { "only pending time", 0, 0, 300, "—", "—", 0, false },
                                           MetricsCase { "production only", 600, 0, 0, "100%", "0%", 320, true },
                                           MetricsCase { "three to one", 900, 300, 120, "75%", "25%", 240, true },
                                           MetricsCase { "consumption only", 0, 500, 0, "0%", "100%", 0, true }));

TEST_F(PanelViewTest, HeaderTitleAndValueByListing)
{
    spend("org.gnome.Terminal", 3700, Category::production);
    spend("org.gnome.Nautilus", 100, Category::pending);
    spend("org.videolan.vlc", 50, Category::ignored);
    makePanel();
    auto& header = find<HeaderCell>("header");
    EXPECT_EQ(header.title(), "MONITORANDO");
    EXPECT_EQ(header.value(), "1:03:20");
    click(find("unmonitoredButton"));
    EXPECT_EQ(header.title(), "NÃO MONITORADOS");
    EXPECT_EQ(header.value(), "1");
    click(find("historyButton"));
    EXPECT_EQ(header.title(), "HISTÓRICO");
    EXPECT_EQ(header.value(), "1");
    click(find("historyButton"));
    click(find("pauseButton"));
    EXPECT_EQ(header.title(), "PAUSADO");
}

TEST_F(PanelViewTest, PauseButtonFollowsTheTracker)
{
    makePanel();
    auto& pause = find<FooterButton>("pauseButton");
    EXPECT_EQ(pause.symbol(), Symbol::pause);
    EXPECT_EQ(pause.toolTip(), "Pausar");
    click(pause);
    EXPECT_TRUE(tracker->paused().get());
    EXPECT_EQ(pause.symbol(), Symbol::play);
    EXPECT_EQ(pause.toolTip(), "Retomar");
    EXPECT_EQ(pause.accessibleName(), "Retomar");
    EXPECT_EQ(find("quitButton").toolTip(), "Sair · clique direito para Ajustes");
    EXPECT_EQ(find("quitButton").accessibleName(), "Sair");
    EXPECT_EQ(find("resetButton").toolTip(), "Zerar tempo");
    click(find("quitButton"));
    EXPECT_EQ(quits, 1);
}

TEST_F(PanelViewTest, ResetConfirmation)
{
    spend("org.gnome.Terminal", 600, Category::production);
    makePanel();
    auto& metrics = find<MetricsRow>("metrics");

    click(find("resetButton"));
    ASSERT_TRUE(alerts.open());
    EXPECT_TRUE(panel->confirmReset());
    EXPECT_EQ(alerts.open()->title, "Zerar o tempo acumulado?");
    EXPECT_EQ(alerts.open()->message, "O tempo acumulado será apagado. Suas classificações serão preservadas.");
    EXPECT_EQ(alerts.open()->cancelText, "Cancelar");
    EXPECT_EQ(alerts.open()->destructiveText, "Zerar");
    alerts.answer(AlertAnswer::cancel);
    EXPECT_FALSE(panel->confirmReset());
    EXPECT_EQ(secondsOf("app:org.gnome.Terminal"), 600.001);
    EXPECT_EQ(metrics.production().valueText(), "100%");

    click(find("resetButton"));
    alerts.answer(AlertAnswer::destructive);
    EXPECT_FALSE(panel->confirmReset());
    EXPECT_EQ(secondsOf("app:org.gnome.Terminal"), 0);
    EXPECT_EQ(tracker->activity("app:org.gnome.Terminal")->category(), Category::production);
    EXPECT_EQ(metrics.production().valueText(), "—");
    EXPECT_EQ(metrics.consumption().valueText(), "—");
}

TEST_F(PanelViewTest, ContextMenu)
{
    makePanel();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 150), panel->mapToGlobal(QPoint(100, 150)));
    QCoreApplication::sendEvent(panel.get(), &event);
    auto& menu = find<QMenu>("panelMenu");
    EXPECT_TRUE(menu.isVisible());
    auto* showAll = menu.findChild<QAction*>("showAllAction");
    ASSERT_NE(showAll, nullptr);
    EXPECT_EQ(showAll->text(), "Mostrar todos");
    EXPECT_FALSE(showAll->isChecked());
    showAll->trigger();
    EXPECT_TRUE(tracker->showAllActivities().get());
    auto* settings = menu.findChild<QAction*>("settingsAction");
    EXPECT_EQ(settings->text(), "Ajustes…");
    settings->trigger();
    EXPECT_EQ(settingsOpened, 1);
    menu.hide();
    QCoreApplication::sendEvent(panel.get(), &event);
    EXPECT_TRUE(showAll->isChecked());
    menu.hide();
}

TEST_F(PanelViewTest, StatusLineShowsOnlyOnTheActivityListingWithoutPendingStop)
{
    spend("org.gnome.Terminal", 120, Category::production, "Terminal");
    makeBrowser("org.chromium.Chromium");
    tracker->setSitesEnabled("org.chromium.Chromium", false);
    makePanel();
    activate("org.chromium.Chromium", "Chromium");
    settle();
    auto& status = find<StatusLine>("statusLine");
    EXPECT_TRUE(status.isVisible());
    EXPECT_EQ(status.text(), "Ative a identificação de sites nos Ajustes");
    EXPECT_EQ(status.geometry().bottom() + 1, 220);
    EXPECT_EQ(status.x(), 0);

    click(find("historyButton"));
    EXPECT_FALSE(status.isVisible());
    click(find("historyButton"));
    EXPECT_TRUE(status.isVisible());

    auto* row = find<RowList>("activitiesList").row("app:org.gnome.Terminal");
    ASSERT_NE(row, nullptr);
    enter(*row);
    click(*row->stopButton());
    EXPECT_FALSE(status.isVisible());
    alerts.answer(AlertAnswer::cancel);
    EXPECT_TRUE(status.isVisible());
}

TEST_F(PanelViewTest, RedrawsOncePerRevisionAndNeverWhileIdle)
{
    makePanel();
    settle();
    auto renders = panel->refreshCount();
    scheduler.advance(60);
    settle();
    EXPECT_EQ(panel->refreshCount(), renders);

    activate("org.gnome.Terminal", "Terminal");
    settle();
    renders = panel->refreshCount();
    const auto revision = tracker->revision().get();
    scheduler.advance(5);
    settle();
    EXPECT_EQ(tracker->revision().get() - revision, 5u);
    EXPECT_EQ(panel->refreshCount() - renders, 5u);
}

} // namespace
} // namespace balcora::test
