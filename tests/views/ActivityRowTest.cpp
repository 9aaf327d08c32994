#include "ViewsFixture.h"

#include "tracker/Tracker.h"
#include "views/ActivityRow.h"
#include "views/PanelBands.h"

#include <QAccessible>

namespace balcora::test {
namespace {

QString accessibleValueOf(QWidget& widget)
{
    auto* interface = QAccessible::queryAccessibleInterface(&widget);
    return interface ? interface->text(QAccessible::Value) : QString();
}

class ActivityRowTest : public ViewsFixture {
public:
    ActivityRow& row(const std::string& key, const char* list = "activitiesList")
    {
        auto* found = find<RowList>(list).row(key);
        if (!found)
            throw std::runtime_error("no row " + key);
        return *found;
    }
};

struct ArrowCase {
    const char* stored;
    bool production;
    bool consumption;
    bool hint;
};

TEST_F(ActivityRowTest, ArrowsShowTheStoredCategory)
{
    const auto editor = spend("org.gnome.TextEditor", 300, std::nullopt, "Editor");
    makePanel();
    const ArrowCase cases[] = {
        { "production", true, false, false },
        { "consumption", false, true, false },
        { "pending", false, false, true },
        { "not-a-category", false, false, true },
        { "neutral", false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        editor->setCategoryValue(c.stored);
        panel->refresh();
        auto& shown = row("app:org.gnome.TextEditor");
        auto& up = *shown.productionButton();
        auto& down = *shown.consumptionButton();
        EXPECT_EQ(up.isSelected(), c.production);
        EXPECT_EQ(down.isSelected(), c.consumption);
        EXPECT_EQ(accessibleValueOf(up), c.production ? "Selecionado" : "Não selecionado");
        EXPECT_EQ(accessibleValueOf(down), c.consumption ? "Selecionado" : "Não selecionado");
        EXPECT_EQ(up.accessibleName(), "Editor: Produção");
        EXPECT_EQ(down.accessibleName(), "Editor: Consumo");
        EXPECT_EQ(up.toolTip(), c.production ? "Produção selecionada" : "Marcar Editor como produção");
        EXPECT_EQ(down.toolTip(), c.consumption ? "Consumo selecionada" : "Marcar Editor como consumo");
        EXPECT_EQ(shown.toolTip(), c.hint ? "Editor · escolha ↑ ou ↓ para classificar" : "Editor");
    }
}

TEST_F(ActivityRowTest, ArrowClassifiesThroughTheTracker)
{
    spend("org.gnome.TextEditor", 300, std::nullopt, "Editor");
    makePanel();
    auto& down = *row("app:org.gnome.TextEditor").consumptionButton();
    click(down);
    EXPECT_EQ(tracker->activity("app:org.gnome.TextEditor")->category(), Category::consumption);
    auto& refreshed = *row("app:org.gnome.TextEditor").consumptionButton();
    EXPECT_TRUE(refreshed.isSelected());
    EXPECT_EQ(accessibleValueOf(refreshed), "Selecionado");
    // The look eases over to the new state; the state itself is there at once.
    EXPECT_LT(refreshed.selection(), 1.0);
    click(*row("app:org.gnome.TextEditor").productionButton());
    EXPECT_EQ(tracker->activity("app:org.gnome.TextEditor")->category(), Category::production);
}

TEST_F(ActivityRowTest, ActiveDotOnlyOnTheActiveRowAndNotWhilePaused)
{
    spend("org.gnome.TextEditor", 300, Category::production, "Editor");
    spend("org.gnome.Terminal", 200, Category::production, "Terminal");
    makePanel();
    activate("org.gnome.Terminal", "Terminal");
    settle();
    EXPECT_TRUE(row("app:org.gnome.Terminal").showsActiveDot());
    EXPECT_FALSE(row("app:org.gnome.TextEditor").showsActiveDot());
    auto* dot = row("app:org.gnome.Terminal").findChild<QWidget*>("activeDot");
    ASSERT_NE(dot, nullptr);
    EXPECT_TRUE(dot->isVisible());
    EXPECT_EQ(dot->accessibleName(), "Ativo");
    click(find("pauseButton"));
    settle();
    EXPECT_FALSE(row("app:org.gnome.Terminal").showsActiveDot());
    EXPECT_FALSE(dot->isVisible());
}

TEST_F(ActivityRowTest, LongNameIsElidedInTheMiddleAndTheDurationStays)
{
    const std::string name = "Começo do nome de um aplicativo muito comprido que termina aqui";
    spend("com.example.Long", 3725, Category::production, name);
    makePanel();
    auto& shown = row("app:com.example.Long");
    const QString elided = shown.elidedName();
    EXPECT_LT(elided.size(), static_cast<qsizetype>(QString::fromStdString(name).size()));
    EXPECT_TRUE(elided.startsWith("Come"));
    EXPECT_TRUE(elided.endsWith("aqui"));
    EXPECT_TRUE(elided.contains(QChar(0x2026)));
    EXPECT_EQ(shown.durationText(), "1:02:05");
    EXPECT_EQ(shown.toolTip(), QString::fromStdString(name));
}

TEST_F(ActivityRowTest, StopButtonFollowsTheHoveredRowEvenWithALateLeave)
{
    spend("org.gnome.TextEditor", 300, Category::production, "Editor");
    spend("org.gnome.Terminal", 200, Category::production, "Terminal");
    makePanel();
    auto& editor = row("app:org.gnome.TextEditor");
    auto& terminal = row("app:org.gnome.Terminal");
    EXPECT_FALSE(editor.stopButton()->isShown());
    enter(editor);
    EXPECT_TRUE(editor.stopButton()->isShown());
    EXPECT_FALSE(terminal.stopButton()->isShown());
    enter(terminal);
    leave(editor);
    EXPECT_EQ(panel->hoveredRow(), "app:org.gnome.Terminal");
    EXPECT_TRUE(terminal.stopButton()->isShown());
    EXPECT_FALSE(editor.stopButton()->isShown());
    EXPECT_EQ(terminal.stopButton()->toolTip(), "Parar de monitorar Terminal");
    EXPECT_EQ(terminal.stopButton()->accessibleName(), "Parar de monitorar Terminal");
    leave(terminal);
    EXPECT_EQ(panel->hoveredRow(), std::nullopt);
}

TEST_F(ActivityRowTest, StopConfirmationOutcomes)
{
    spend("org.gnome.TextEditor", 300, Category::consumption, "Editor");
    makePanel();
    for (const auto answer : { AlertAnswer::cancel, AlertAnswer::destructive }) {
        SCOPED_TRACE(answer == AlertAnswer::cancel ? "Cancelar" : "Parar");
        auto& editor = row("app:org.gnome.TextEditor");
        enter(editor);
        click(*editor.stopButton());
        ASSERT_TRUE(alerts.open());
        EXPECT_EQ(alerts.open()->title, "Parar de monitorar Editor?");
        EXPECT_EQ(alerts.open()->message, "O tempo e a classificação serão preservados. Você pode reativar o "
                                          "monitoramento pelo botão de olho riscado.");
        EXPECT_EQ(alerts.open()->destructiveText, "Parar");
        alerts.answer(answer);
        EXPECT_EQ(panel->pendingStop(), nullptr);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto editor = tracker->activity("app:org.gnome.TextEditor");
    EXPECT_EQ(editor->category(), Category::ignored);
    EXPECT_DOUBLE_EQ(editor->seconds(), 300.001);
    EXPECT_EQ(find<RowList>("activitiesList").row("app:org.gnome.TextEditor"), nullptr);

    click(find("unmonitoredButton"));
    auto& stopped = row("app:org.gnome.TextEditor", "unmonitoredList");
    EXPECT_TRUE(stopped.isMuted());
    EXPECT_EQ(stopped.stopButton(), nullptr);
    ASSERT_NE(stopped.resumeButton(), nullptr);
    EXPECT_EQ(stopped.resumeButton()->geometry(), QRect(232, 0, 88, 44));
    EXPECT_EQ(stopped.resumeButton()->toolTip(), "Reativar monitoramento de Editor");
    EXPECT_EQ(stopped.resumeButton()->accessibleName(), "Reativar monitoramento de Editor");

    click(*stopped.resumeButton());
    EXPECT_EQ(editor->category(), Category::consumption);
    EXPECT_EQ(find<RowList>("unmonitoredList").rowCount(), 0u);
}

TEST_F(ActivityRowTest, CancelledStopLeavesTheCategory)
{
    spend("org.gnome.TextEditor", 300, Category::production, "Editor");
    makePanel();
    alerts.setNextAnswer(AlertAnswer::cancel);
    auto& editor = row("app:org.gnome.TextEditor");
    enter(editor);
    click(*editor.stopButton());
    EXPECT_EQ(tracker->activity("app:org.gnome.TextEditor")->category(), Category::production);
    EXPECT_FALSE(editor.isMuted());
}

} // namespace
} // namespace balcora::test
