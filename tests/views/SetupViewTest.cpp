#include "ViewsFixture.h"

#include "platform/sim/SimEventTransport.h"
#include "platform/sim/SimLoginItem.h"
#include "platform/sim/SimShellExtension.h"
#include "setup/Setup.h"
#include "support/SimBrowsers.h"
#include "views/GridButtonStyle.h"
#include "views/PanelRoot.h"
#include "views/SetupView.h"

#include <map>

namespace balcora::test {
namespace {

class SetupViewTest : public ViewsFixture {
public:
    // A running browser with its permission status.
    void addBrowser(const std::string& id, const std::string& name, bool isDefault, std::int32_t pid,
                    std::int32_t status)
    {
        installBrowser(workspace, id, name);
        workspace.setRunningInstances(id, { { pid, false } });
        transport.statuses[pid] = status;
        browsers.push_back({ id, name, isDefault });
    }

    balcora::Setup& makeSetup()
    {
        setup = balcora::Setup::create(SetupServices { scheduler, defaults, workspace, loginItem, transport,
                                                       "settings:automation", shellExtension },
                              [this] { return browsers; });
        scheduler.drainAll();
        return *setup;
    }

    SetupView& makeView()
    {
        view = std::make_unique<SetupView>(*setup, [this] { ++quits; });
        view->show();
        return *view;
    }

    void TearDown() override
    {
        root.reset();
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ViewsFixture::TearDown();
    }

    SimLoginItem loginItem;
    SimEventTransport transport;
    SimShellExtension simShellExtension;
    ShellExtension* shellExtension = nullptr; // set where the session needs the GNOME Shell extension
    std::vector<Browser> browsers;
    std::shared_ptr<balcora::Setup> setup;
    std::unique_ptr<SetupView> view;
    std::unique_ptr<PanelRoot> root;
};

struct RowExpectation {
    const char* id;
    const char* label;
    const char* hint;
    bool clickable;
};

TEST_F(SetupViewTest, StepStatesAndProgress)
{
    addBrowser("org.chromium.Chromium", "Chromium", true, 401, permissionStatus::wouldRequireConsent);
    makeSetup();
    auto& shown = makeView();
    EXPECT_EQ(shown.progressText(), "0/2");
    EXPECT_EQ(shown.progress(), 0.0);

    const struct {
        const char* name;
        LoginItemStatus login;
        std::int32_t browser;
        const char* progress;
        RowExpectation rows[2];
    } cases[] = {
        { "nothing granted", LoginItemStatus::notRegistered, permissionStatus::wouldRequireConsent, "0/2",
          { { "login", "PERMITIR", "Abrir o balcora ao entrar na sessão", true },
            { "org.chromium.Chromium", "PERMITIR", "Permitir ler o domínio da aba ativa", true } } },
        { "login done, browser refused", LoginItemStatus::enabled, permissionStatus::refused, "1/2",
          { { "login", "", "Ativo", false },
            { "org.chromium.Chromium", "AJUSTES", "Ativar o balcora nos Ajustes do Sistema", true } } },
        { "login awaiting approval", LoginItemStatus::requiresApproval, permissionStatus::refused, "0/2",
          { { "login", "AJUSTES", "Ativar o balcora nos Ajustes do Sistema", true },
            { "org.chromium.Chromium", "AJUSTES", "Ativar o balcora nos Ajustes do Sistema", true } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loginItem.current = c.login;
        transport.statuses[401] = c.browser;
        setup->refresh();
        scheduler.drainAll();
        EXPECT_EQ(shown.progressText(), c.progress);
        ASSERT_EQ(shown.rows().size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& expected = c.rows[i];
            auto* row = shown.rows()[i];
            EXPECT_EQ(row->step().id, expected.id);
            EXPECT_EQ(row->actionLabel(), expected.label);
            EXPECT_EQ(row->action().toolTip(), expected.hint);
            EXPECT_EQ(row->action().accessibleName(), QString::fromStdString(row->step().name) + ": " + expected.hint);
            EXPECT_EQ(row->action().isEnabled(), expected.clickable);
            EXPECT_EQ(row->action().testAttribute(Qt::WA_TransparentForMouseEvents), !expected.clickable);
        }
    }
    EXPECT_FALSE(shown.showsOptionalHeader());
    EXPECT_EQ(shown.findChild<QWidget*>("brand")->accessibleName(), "balcora");
}

TEST_F(SetupViewTest, TheGnomeShellExtensionStepTellsHowToSwitchItOn)
{
    loginItem.current = LoginItemStatus::enabled;
    addBrowser("org.chromium.Chromium", "Chromium", true, 401, permissionStatus::granted);
    shellExtension = &simShellExtension;
    simShellExtension.current = ShellExtensionStatus::notLoaded;
    makeSetup();
    auto& shown = makeView();

    const char* const enableHint
        = "Ativar a extensão no app Extensões ou com gnome-extensions enable balcora-focus@corvanth.com";
    const char* const loginAgainHint
        = "Sair e entrar de novo na sessão, pois o GNOME carrega uma extensão nova no próximo login; depois, ativar a "
          "extensão no app Extensões ou com gnome-extensions enable balcora-focus@corvanth.com";
    const struct {
        const char* name;
        ShellExtensionStatus status;
        const char* progress;
        RowExpectation row;
    } cases[] = {
        { "installed after the login", ShellExtensionStatus::notLoaded, "2/3",
          { "shell-extension", "AJUSTES", loginAgainHint, true } },
        { "failed", ShellExtensionStatus::failed, "2/3", { "shell-extension", "AJUSTES", loginAgainHint, true } },
        { "disabled", ShellExtensionStatus::disabled, "2/3", { "shell-extension", "PERMITIR", enableHint, true } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simShellExtension.current = c.status;
        setup->refresh();
        scheduler.drainAll();
        EXPECT_EQ(shown.progressText(), c.progress);
        ASSERT_EQ(shown.rows().size(), 3u);
        auto* row = shown.rows()[1];
        EXPECT_EQ(row->step().id, c.row.id);
        EXPECT_EQ(row->step().name, "Extensão do GNOME");
        EXPECT_EQ(row->actionLabel(), c.row.label);
        EXPECT_EQ(row->action().toolTip(), c.row.hint);
        EXPECT_EQ(row->action().accessibleName(), QString("Extensão do GNOME: ") + c.row.hint);
        EXPECT_EQ(row->action().isEnabled(), c.row.clickable);
    }

    // Disabled: the row's action switches it on through the shell, which finishes the setup.
    click(shown.rows()[1]->action());
    scheduler.drainAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(simShellExtension.enableRequests, 1);
    EXPECT_EQ(simShellExtension.settingsOpened, 0);
    EXPECT_TRUE(setup->isReady());
}

TEST_F(SetupViewTest, HalfDoneProgressAndOptionalBrowsers)
{
    loginItem.current = LoginItemStatus::enabled;
    addBrowser("org.chromium.Chromium", "Chromium", true, 401, permissionStatus::wouldRequireConsent);
    addBrowser("org.mozilla.firefox", "Firefox", false, 402, permissionStatus::granted);
    makeSetup();
    auto& shown = makeView();
    EXPECT_EQ(shown.progressText(), "1/2");
    EXPECT_EQ(shown.progress(), 0.5);
    EXPECT_TRUE(shown.showsOptionalHeader());
    ASSERT_EQ(shown.rows().size(), 3u);
    EXPECT_EQ(shown.rows()[2]->step().name, "Sites no Firefox");
    EXPECT_EQ(shown.rows()[2]->action().toolTip(), "Permitido");
    // The optional row sits below the header.
    EXPECT_EQ(shown.rows()[2]->y(), 3 * 44);
}

TEST_F(SetupViewTest, ActionPerformsTheStepAndQuitQuits)
{
    addBrowser("org.chromium.Chromium", "Chromium", true, 401, permissionStatus::wouldRequireConsent);
    makeSetup();
    auto& shown = makeView();
    click(shown.rows()[0]->action());
    EXPECT_EQ(loginItem.registrations, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown.progressText(), "1/2");
    click(*shown.findChild<GridButton*>("quitButton"));
    EXPECT_EQ(quits, 1);
}

TEST_F(SetupViewTest, RootSwitchesToThePanelWhenTheSetupIsReady)
{
    addBrowser("org.chromium.Chromium", "Chromium", true, 401, permissionStatus::wouldRequireConsent);
    makeSetup();
    startTracker();
    root = std::make_unique<PanelRoot>(*setup, PanelView::Services { *tracker, calendar, scheduler, alerts, {}, {} });
    root->show();
    ASSERT_NE(root->setupView(), nullptr);
    EXPECT_EQ(root->panel(), nullptr);

    loginItem.current = LoginItemStatus::enabled;
    transport.statuses[401] = permissionStatus::granted;
    scheduler.advance(1);
    scheduler.drainAll();
    EXPECT_TRUE(setup->isReady());
    EXPECT_EQ(root->setupView(), nullptr);
    ASSERT_NE(root->panel(), nullptr);
    EXPECT_TRUE(root->panel()->isVisible());
    EXPECT_EQ(root->panel()->listing(), PanelView::Listing::activities);
}

} // namespace
} // namespace balcora::test
