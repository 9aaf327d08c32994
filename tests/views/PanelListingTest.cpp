#include "ViewsFixture.h"

#include "views/ActivityRow.h"
#include "views/HistoryGrid.h"
#include "views/PanelBands.h"
#include "views/Texts.h"

#include <variant>

namespace balcora::test {
namespace {

using Listing = PanelView::Listing;

enum class Pointer {
    enterHistory,
    leaveHistory,
    enterUnmonitored,
    leaveUnmonitored,
    clickHistory,
    clickUnmonitored,
    enterArea,
    leaveArea,
};

struct Wait {
    double seconds;
};

struct Expect {
    Listing listing;
    std::optional<Listing> pinned;
};

using Step = std::variant<Pointer, Wait, Expect>;

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

class PanelListingTest : public ViewsFixture {
public:
    void perform(Pointer pointer)
    {
        auto& history = find<ListingButton>("historyButton");
        auto& unmonitored = find<ListingButton>("unmonitoredButton");
        auto& area = find("listingArea");
        switch (pointer) {
        case Pointer::enterHistory:
            enter(history);
            break;
        case Pointer::leaveHistory:
            leave(history);
            break;
        case Pointer::enterUnmonitored:
            enter(unmonitored);
            break;
        case Pointer::leaveUnmonitored:
            leave(unmonitored);
            break;
        case Pointer::clickHistory:
            click(history);
            break;
        case Pointer::clickUnmonitored:
            click(unmonitored);
            break;
        case Pointer::enterArea:
            enter(area);
            break;
        case Pointer::leaveArea:
            leave(area);
            break;
        }
    }

    void run(const Scenario& scenario)
    {
        SCOPED_TRACE(scenario.name);
        makePanel();
        int index = 0;
        for (const auto& step : scenario.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            if (const auto* pointer = std::get_if<Pointer>(&step))
                perform(*pointer);
            else if (const auto* wait = std::get_if<Wait>(&step))
                scheduler.advance(wait->seconds);
            else if (const auto* expect = std::get_if<Expect>(&step)) {
                EXPECT_EQ(panel->listing(), expect->listing);
                EXPECT_EQ(panel->pinned(), expect->pinned);
            }
        }
    }
};

const Scenario scenarios[] = {
    { "preview falls back 0.35 s after leaving the button sideways",
      { Pointer::enterHistory, Expect { Listing::history, {} }, Pointer::leaveHistory, Wait { 0.34 },
        Expect { Listing::history, {} }, Wait { 0.02 }, Expect { Listing::activities, {} } } },
    { "re-entering the button within the delay keeps the preview",
      { Pointer::enterHistory, Pointer::leaveHistory, Wait { 0.2 }, Pointer::enterHistory, Wait { 1 },
        Expect { Listing::history, {} } } },
    { "button leave then area enter keeps the preview",
      { Pointer::enterUnmonitored, Pointer::leaveUnmonitored, Pointer::enterArea, Wait { 1 },
        Expect { Listing::unmonitored, {} }, Pointer::leaveArea, Wait { 0.36 }, Expect { Listing::activities, {} } } },
    { "area enter reported before the button leave keeps the preview",
      { Pointer::enterHistory, Pointer::enterArea, Pointer::leaveHistory, Wait { 1 }, Expect { Listing::history, {} },
        Pointer::leaveArea, Wait { 0.36 }, Expect { Listing::activities, {} } } },
    { "area leave reported after the button enter keeps the preview",
      { Pointer::enterHistory, Pointer::enterArea, Pointer::leaveHistory, Pointer::enterHistory, Pointer::leaveArea,
        Wait { 1 }, Expect { Listing::history, {} } } },
    { "re-entering the area within the delay keeps the preview",
      { Pointer::enterHistory, Pointer::leaveHistory, Pointer::enterArea, Pointer::leaveArea, Wait { 0.3 },
        Pointer::enterArea, Wait { 1 }, Expect { Listing::history, {} } } },
    { "a click pins until clicked again",
      { Pointer::enterHistory, Pointer::clickHistory, Expect { Listing::history, Listing::history },
        Pointer::leaveHistory, Wait { 1 }, Expect { Listing::history, Listing::history }, Pointer::enterHistory,
        Pointer::clickHistory, Expect { Listing::activities, {} }, Pointer::leaveHistory, Wait { 1 },
        Expect { Listing::activities, {} } } },
    { "a preview over a pinned listing falls back to the pinned one",
      { Pointer::enterUnmonitored, Pointer::clickUnmonitored, Pointer::leaveUnmonitored, Pointer::enterHistory,
        Expect { Listing::history, Listing::unmonitored }, Pointer::leaveHistory, Wait { 0.36 },
        Expect { Listing::unmonitored, Listing::unmonitored } } },
    { "clicking the previewed button over a pinned one pins it",
      { Pointer::clickUnmonitored, Pointer::enterHistory, Pointer::clickHistory,
        Expect { Listing::history, Listing::history }, Pointer::leaveHistory, Wait { 1 },
        Expect { Listing::history, Listing::history } } },
};

TEST_F(PanelListingTest, StateTable)
{
    for (const auto& scenario : scenarios) {
        run(scenario);
        panel.reset();
    }
}

TEST_F(PanelListingTest, ShownListingHasTheGreenButtonWhetherPreviewedOrPinned)
{
    makePanel();
    auto& history = find<ListingButton>("historyButton");
    auto& unmonitored = find<ListingButton>("unmonitoredButton");
    EXPECT_FALSE(history.isSelected());
    enter(history);
    EXPECT_TRUE(history.isSelected());
    click(history);
    leave(history);
    enter(unmonitored);
    EXPECT_TRUE(unmonitored.isSelected());
    EXPECT_FALSE(history.isSelected());
    leave(unmonitored);
    scheduler.advance(1);
    EXPECT_TRUE(history.isSelected());
    EXPECT_EQ(history.toolTip(), "Histórico por dia · clique para manter aberto");
    EXPECT_EQ(unmonitored.toolTip(), "Não monitorados · clique para manter aberto");
    EXPECT_EQ(history.accessibleName(), "Histórico por dia");
}

TEST_F(PanelListingTest, PendingStopBlocksPreviewsButNotPinning)
{
    spend("com.example.editor", 120, Category::production, "Editor");
    makePanel();
    auto* row = find<RowList>("activitiesList").row("app:com.example.editor");
    ASSERT_NE(row, nullptr);
    enter(*row);
    click(*row->stopButton());
    ASSERT_TRUE(alerts.open());
    ASSERT_TRUE(panel->pendingStop());

    auto& history = find<ListingButton>("historyButton");
    enter(history);
    EXPECT_EQ(panel->listing(), Listing::activities);
    leave(history);
    scheduler.advance(1);
    EXPECT_EQ(panel->listing(), Listing::activities);
    click(history);
    EXPECT_EQ(panel->listing(), Listing::history);
    EXPECT_EQ(panel->pinned(), Listing::history);
    alerts.answer(AlertAnswer::cancel);
}

TEST_F(PanelListingTest, StopClickCancelsAPendingFallBack)
{
    spend("com.example.editor", 120, Category::production, "Editor");
    makePanel();
    auto* row = find<RowList>("activitiesList").row("app:com.example.editor");
    ASSERT_NE(row, nullptr);
    auto& history = find<ListingButton>("historyButton");
    enter(history);
    leave(history);
    ASSERT_TRUE(panel->hasPendingDismissal());
    row->stopButton()->click();
    EXPECT_FALSE(panel->hasPendingDismissal());
    scheduler.advance(1);
    EXPECT_EQ(panel->listing(), Listing::history);
    alerts.answer(AlertAnswer::cancel);
}

TEST_F(PanelListingTest, HidingThePanelCancelsThePendingFallBack)
{
    makePanel();
    enter(find<ListingButton>("historyButton"));
    leave(find<ListingButton>("historyButton"));
    panel->hide();
    scheduler.advance(1);
    EXPECT_EQ(panel->listing(), Listing::history);
    EXPECT_FALSE(panel->hasPendingDismissal());
}

TEST_F(PanelListingTest, Footnotes)
{
    makePanel();
    auto& activities = find<RowList>("activitiesList");
    EXPECT_EQ(activities.footnote(), "Use um app para iniciar a contagem.");
    click(find<ListingButton>("unmonitoredButton"));
    EXPECT_EQ(find<RowList>("unmonitoredList").footnote(), "Nenhum app ou site não monitorado.");
    click(find<ListingButton>("unmonitoredButton"));

    // Time counted, but every item brief and long out of use: hidden unless "Mostrar todos".
    spend("com.example.brief", 20, Category::production, "Brief");
    scheduler.advance(600);
    tracker->refreshFocus();
    EXPECT_EQ(activities.rowCount(), 0u);
    EXPECT_EQ(activities.footnote(), "Itens breves ocultos · clique direito para mostrar todos.");
    tracker->setShowAllActivities(true);
    settle();
    EXPECT_EQ(activities.rowCount(), 1u);
    EXPECT_EQ(activities.footnote(), "");
}

TEST_F(PanelListingTest, ListingChangeClearsTheHoveredDay)
{
    spend("com.example.editor", 600, Category::production, "Editor");
    makePanel();
    click(find<ListingButton>("historyButton"));
    auto& grid = find<HistoryGrid>("historyGrid");
    auto* today = grid.cell("2024-03-09");
    ASSERT_NE(today, nullptr);
    enter(*today);
    EXPECT_EQ(panel->hoveredDay(), "2024-03-09");
    click(find<ListingButton>("unmonitoredButton"));
    EXPECT_EQ(panel->hoveredDay(), std::nullopt);
}

} // namespace
} // namespace balcora::test

namespace balcora::test {
namespace {

// The same crossing with the pointer moved by the window system, whatever order it reports in.
TEST_F(PanelListingTest, RealPointerCrossesFromTheButtonIntoItsListing)
{
    makePanel();
    QTest::mouseMove(panel.get(), QPoint(160, 20));
    QTest::mouseMove(panel.get(), QPoint(254, 66));
    EXPECT_EQ(panel->listing(), Listing::history);
    QTest::mouseMove(panel.get(), QPoint(254, 100));
    QTest::mouseMove(panel.get(), QPoint(200, 200));
    scheduler.advance(1);
    EXPECT_EQ(panel->listing(), Listing::history);
    QTest::mouseMove(panel.get(), QPoint(100, 330));
    scheduler.advance(0.36);
    EXPECT_EQ(panel->listing(), Listing::activities);
}

} // namespace
} // namespace balcora::test
