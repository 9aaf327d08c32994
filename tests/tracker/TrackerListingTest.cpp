// Category totals, the activity listing, the unmonitored and classifiable lists, and the
// classification and site-reading commands.
#include "TrackerFixture.h"

#include <gmock/gmock.h>

#include <iterator>
#include <random>
#include <vector>

namespace balcora::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

class TrackerListing : public TrackerFixture {
protected:
    void SetUp() override
    {
        TrackerFixture::SetUp();
        defaults.set("historySeededV1", true);
    }

    void storeActivity(const std::string& key, const std::string& category, double seconds = 0,
        std::optional<std::string> previous = std::nullopt)
    {
        auto activity = std::make_shared<Activity>(key, key, Category::pending, seconds);
        activity->setCategoryValue(category);
        activity->setPreviousCategoryValue(std::move(previous));
        context().insert(activity);
        EXPECT_FALSE(context().save());
    }

    void setLastUsed(const std::string& key, std::optional<double> secondsAgo)
    {
        std::optional<Date> moment;
        if (secondsAgo)
            moment = scheduler.dateNow() - *secondsAgo;
        tracker->activity(key)->setLastUsedAt(moment);
    }

    static std::vector<std::string> keysOf(const Tracker::ActivityList& list)
    {
        std::vector<std::string> keys;
        for (const auto& activity : list)
            keys.push_back(activity->key());
        return keys;
    }

    std::vector<std::string> listed() { return keysOf(tracker->sorted()); }

    std::uint64_t revision() const { return tracker->revision().get(); }

    // An application the desktop reports as its own part, by where it is installed.
    void showSystemComponent(const std::string& entryID)
    {
        workspace.setFrontmost(FrontmostApplication { entryID, entryID, "/System/Library/" + entryID, false });
        workspaceCenter.post(notifications::didActivateApplication);
    }
};

TEST_F(TrackerListing, BriefItemsAreHiddenUnlessRecentlyUsedOrAllAreShown)
{
    struct Row {
        const char* key;
        const char* category;
        double seconds;
        std::optional<double> usedAgo;
        bool listed;
        bool listedWithAll;
    };
    const Row rows[] = {
        { "app:org.example.recent", "pending", 59, 240, true, true },
        { "app:org.example.stale", "pending", 59, 300, false, true },
        { "app:org.example.never", "pending", 59, std::nullopt, false, true },
        { "app:org.example.barely", "pending", 0.5, 299.5, true, true },
        { "app:org.example.minute", "production", 60, std::nullopt, true, true },
        { "app:org.example.long", "consumption", 4000, 86'400, true, true },
        { "app:org.example.zero", "pending", 0, 10, false, false },
        { "app:org.example.muted", "ignored", 600, 10, false, false },
        { "app:org.example.capital", "Ignored", 600, 10, true, true },
        { "app:org.example.quiet", "neutral", 600, 10, true, true }, // neutral is made ignored at launch
    };
    for (const auto& row : rows)
        storeActivity(row.key, row.category, row.seconds);
    makeTracker();
    tracker->classify(tracker->activity("app:org.example.quiet"), Category::neutral);
    for (const auto& row : rows)
        setLastUsed(row.key, row.usedAgo);

    std::vector<std::string> expected;
    std::vector<std::string> expectedWithAll;
    for (const auto& row : rows) {
        if (row.listed)
            expected.push_back(row.key);
        if (row.listedWithAll)
            expectedWithAll.push_back(row.key);
    }
    EXPECT_THAT(listed(), UnorderedElementsAreArray(expected));
    tracker->setShowAllActivities(true);
    EXPECT_THAT(listed(), UnorderedElementsAreArray(expectedWithAll));
}

TEST_F(TrackerListing, TheItemInFrontIsListedFirstEvenBeforeItsFirstSecond)
{
    storeActivity("app:org.example.b", "pending", 100);
    storeActivity("app:org.example.a", "pending", 100);
    storeActivity("app:org.example.c", "production", 300);
    storeActivity("app:org.example.d", "consumption", 70);
    startTracker();
    EXPECT_THAT(
        listed(), ElementsAre("app:org.example.c", "app:org.example.a", "app:org.example.b", "app:org.example.d"));

    activate("org.example.d");
    EXPECT_THAT(
        listed(), ElementsAre("app:org.example.d", "app:org.example.c", "app:org.example.a", "app:org.example.b"));

    activate("org.example.fresh");
    ASSERT_EQ(secondsOf("app:org.example.fresh"), 0);
    EXPECT_THAT(listed(),
        ElementsAre("app:org.example.fresh", "app:org.example.c", "app:org.example.a", "app:org.example.b",
            "app:org.example.d"));

    // Gone from the front with no second credited: not listed, even with everything shown.
    activateNothing();
    tracker->setShowAllActivities(true);
    EXPECT_THAT(
        listed(), ElementsAre("app:org.example.c", "app:org.example.a", "app:org.example.b", "app:org.example.d"));
}

TEST_F(TrackerListing, RowsAreReusedWithinOneSecondOfOneRevision)
{
    const auto key = "app:org.example.recent";
    storeActivity(key, "pending", 59);
    makeTracker();
    setLastUsed(key, 240);
    ASSERT_THAT(listed(), ElementsAre(key));

    setLastUsed(key, 1000);
    EXPECT_THAT(listed(), ElementsAre(key)) << "same second and revision";

    tracker->setShowAllActivities(true);
    EXPECT_THAT(listed(), ElementsAre(key));
    tracker->setShowAllActivities(false);
    EXPECT_THAT(listed(), IsEmpty()) << "the flag changed";

    setLastUsed(key, 240);
    EXPECT_THAT(listed(), IsEmpty());
    scheduler.shiftWallClock(1);
    EXPECT_THAT(listed(), ElementsAre(key)) << "a new second";

    setLastUsed(key, 1000);
    tracker->refreshFocus();
    EXPECT_THAT(listed(), IsEmpty()) << "a new revision";
}

TEST_F(TrackerListing, TotalsSumEligibleSecondsByCategory)
{
    storeActivity("app:org.example.editor", "production", 100);
    storeActivity("site:docs.example", "production", 50);
    storeActivity("site:video.example", "consumption", 30);
    storeActivity("app:org.example.new", "pending", 7);
    storeActivity("app:org.example.capital", "Ignored", 5);
    storeActivity("app:org.example.muted", "ignored", 1000);
    storeActivity("app:org.example.quiet", "production", 11);
    storeActivity("unknown:org.example.thing", "production", 10'000);
    makeTracker();
    tracker->classify(tracker->activity("app:org.example.quiet"), Category::neutral);

    EXPECT_EQ(tracker->total(Category::production), 150);
    EXPECT_EQ(tracker->total(Category::consumption), 30);
    EXPECT_EQ(tracker->total(Category::pending), 12);
    EXPECT_EQ(tracker->total(Category::ignored), 1000);
    EXPECT_EQ(tracker->total(Category::neutral), 11);

    // Served from the cache until the next revision.
    tracker->activity("app:org.example.editor")->setSeconds(400);
    EXPECT_EQ(tracker->total(Category::production), 150);
    tracker->refreshFocus();
    EXPECT_EQ(tracker->total(Category::production), 450);

    // A reclassification moves all the time already counted.
    tracker->classify(tracker->activity("site:docs.example"), Category::consumption);
    EXPECT_EQ(tracker->total(Category::production), 400);
    EXPECT_EQ(tracker->total(Category::consumption), 80);
}

// Ticks of the item in front add their credit to the totals kept; every other change sums them
// again. Over a long random run, with the totals read at every revision as the tray does, they
// always equal the sums over the classifiable items, whatever was classified, ignored, resumed,
// paused or reset, the site in front of a browser included.
TEST_F(TrackerListing, KeptTotalsAlwaysEqualTheSumsOverTheItems)
{
    makeBrowser("org.chromium.Chromium");
    reader.setAutoReplyHost("news.example");
    startTracker();
    // As the tray does, every revision reads the totals at once.
    const auto reading
        = tracker->revision().subscribe([this](const std::uint64_t&) { tracker->total(Category::pending); });
    const char* fronts[] = { "org.example.editor", "org.example.player", "org.chromium.Chromium",
                             "org.example.mail" };
    const Category categories[] = { Category::production, Category::consumption, Category::ignored, Category::pending };
    double seen[allCategories.size()] {};
    std::mt19937 random(20261218);
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        switch (pick(10)) {
        case 0:
            activate(fronts[pick(std::size(fronts))]);
            break;
        case 1:
        case 2: {
            const auto items = tracker->classifiableActivities();
            if (!items.empty())
                tracker->classify(items[pick(items.size())], categories[pick(std::size(categories))]);
            break;
        }
        case 3:
            if (const auto items = tracker->unmonitored(); !items.empty())
                tracker->resumeMonitoring(items[pick(items.size())]);
            break;
        case 4:
            if (pick(10) == 0)
                tracker->togglePause();
            else if (pick(20) == 0)
                tracker->reset();
            break;
        default:
            scheduler.advance(std::uniform_real_distribution<double>(0.1, 3.7)(random));
            break;
        }
        double sums[allCategories.size()] {};
        for (const auto& item : tracker->classifiableActivities())
            sums[static_cast<std::size_t>(item->category())] += item->seconds();
        for (const auto category : allCategories) {
            const auto index = static_cast<std::size_t>(category);
            ASSERT_NEAR(tracker->total(category), sums[index], 1e-6) << "category " << static_cast<int>(category);
            seen[index] = std::max(seen[index], sums[index]);
        }
    }
    // The run counted time in both classified categories along the way.
    EXPECT_GT(seen[static_cast<std::size_t>(Category::production)], 0);
    EXPECT_GT(seen[static_cast<std::size_t>(Category::consumption)], 0);
}

TEST_F(TrackerListing, IneligibleKeysAreNeverListedCountedOrOffered)
{
    const std::pair<const char*, const char*> ineligible[] = {
        { "unknown:org.example.a", "production" }, { "unknown:org.example.b", "ignored" },
        { "app:org.example.shellpanel", "production" }, // excluded once seen in front
        { "app:com.apple.dock", "ignored" }, { "app:com.google.Chrome", "production" },
        { "app:com.apple.Safari", "ignored" }, { "app:org.mozilla.firefox", "production" }, // has a browser dialect
    };
    storeActivity("app:org.example.editor", "production", 600);
    for (const auto& [key, category] : ineligible)
        storeActivity(key, category, 600);
    storeActivity("site:video.example", "ignored", 600);
    makeBrowser("org.mozilla.firefox", BrowserDialect::gecko);
    startTracker();
    showSystemComponent("org.example.shellpanel");
    tracker->setShowAllActivities(true);

    EXPECT_THAT(listed(), ElementsAre("app:org.example.editor"));
    EXPECT_THAT(keysOf(tracker->unmonitored()), ElementsAre("site:video.example"));
    EXPECT_THAT(keysOf(tracker->classifiableActivities()), ElementsAre("app:org.example.editor", "site:video.example"))
        << "the Finder is a system component too";
    EXPECT_EQ(tracker->total(Category::production), 600);
    EXPECT_EQ(tracker->total(Category::ignored), 600);
}

TEST_F(TrackerListing, UnmonitoredHoldsExactlyTheIgnoredItemsBySeconds)
{
    storeActivity("site:c.example", "ignored", 10);
    storeActivity("site:b.example", "ignored", 50);
    storeActivity("site:a.example", "ignored", 50);
    storeActivity("site:d.example", "Ignored", 100);
    storeActivity("site:e.example", "pending", 0);
    makeTracker();

    EXPECT_THAT(keysOf(tracker->unmonitored()), ElementsAre("site:a.example", "site:b.example", "site:c.example"));
    EXPECT_THAT(keysOf(tracker->classifiableActivities()),
        ElementsAre("site:c.example", "site:b.example", "site:a.example", "site:d.example", "site:e.example"))
        << "stored order, whatever the category";
    EXPECT_EQ(tracker->total(Category::pending), 100);
}

TEST_F(TrackerListing, IgnoringRemembersTheCategoryThatResumingRestores)
{
    struct Case {
        const char* key;
        const char* initial;
        std::vector<Category> steps;
        const char* remembered;
        const char* resumed;
    };
    const Case cases[] = {
        { "site:a.example", "pending", { Category::ignored }, "pending", "pending" },
        { "site:b.example", "production", { Category::ignored, Category::consumption, Category::ignored },
            "consumption", "consumption" },
        { "site:c.example", "production", { Category::ignored, Category::ignored }, "production", "production" },
        { "site:d.example", "Production", { Category::ignored }, "Production", "pending" },
    };
    for (const auto& c : cases)
        storeActivity(c.key, c.initial, 30);
    makeTracker();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto activity = tracker->activity(c.key);
        for (const auto category : c.steps)
            tracker->classify(activity, category);
        EXPECT_EQ(activity->categoryValue(), "ignored");
        EXPECT_EQ(activity->previousCategoryValue(), c.remembered);
        tracker->resumeMonitoring(activity);
        EXPECT_EQ(activity->categoryValue(), c.resumed);
        EXPECT_EQ(activity->previousCategoryValue(), c.remembered) << "never cleared";
    }

    // Each command saved.
    EXPECT_FALSE(context().hasChanges());
    tracker.reset();
    openStore();
    const auto stored = context().fetchActivities();
    ASSERT_TRUE(stored);
    for (const auto& activity : stored.value()) {
        if (activity->key() == "site:b.example") {
            EXPECT_EQ(activity->categoryValue(), "consumption");
            EXPECT_EQ(activity->previousCategoryValue(), "consumption");
        }
    }
}

TEST_F(TrackerListing, ResumingFallsBackToPendingAndLeavesMonitoredItemsAlone)
{
    struct Case {
        const char* key;
        const char* category;
        std::optional<std::string> previous;
        const char* expected;
    };
    const Case cases[] = {
        { "site:none.example", "ignored", std::nullopt, "pending" },
        { "site:empty.example", "ignored", "", "pending" },
        { "site:self.example", "ignored", "ignored", "pending" },
        { "site:bogus.example", "ignored", "whatever", "pending" },
        { "site:kept.example", "ignored", "production", "production" },
        { "site:monitored.example", "consumption", "production", "consumption" },
        { "site:capital.example", "Ignored", "production", "Ignored" },
    };
    for (const auto& c : cases)
        storeActivity(c.key, c.category, 30, c.previous);
    makeTracker();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto activity = tracker->activity(c.key);
        const auto before = revision();
        tracker->resumeMonitoring(activity);
        EXPECT_EQ(activity->categoryValue(), c.expected);
        const bool acted = std::string_view(c.category) == "ignored";
        EXPECT_EQ(revision() != before, acted);
    }
}

TEST_F(TrackerListing, ArrowsSetOnlyProductionOrConsumptionAndNeverUndo)
{
    struct Case {
        const char* key;
        const char* from;
        Category requested;
        const char* expected;
        bool acted;
    };
    const Case cases[] = {
        { "site:a.example", "pending", Category::production, "production", true },
        { "site:b.example", "production", Category::consumption, "consumption", true },
        { "site:c.example", "production", Category::production, "production", false },
        { "site:d.example", "Production", Category::production, "production", true },
        { "site:e.example", "ignored", Category::consumption, "consumption", true },
        { "site:f.example", "consumption", Category::neutral, "consumption", false },
        { "site:g.example", "consumption", Category::pending, "consumption", false },
        { "site:h.example", "bogus", Category::pending, "bogus", false },
        { "site:i.example", "consumption", Category::ignored, "consumption", false },
    };
    for (const auto& c : cases)
        storeActivity(c.key, c.from, 30);
    makeTracker();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto activity = tracker->activity(c.key);
        const auto before = revision();
        tracker->selectClassification(activity, c.requested);
        EXPECT_EQ(activity->categoryValue(), c.expected);
        EXPECT_EQ(revision() != before, c.acted);
    }
}

TEST_F(TrackerListing, ClassifyingCreditsTheRunningTimeFirst)
{
    const auto editor = "app:org.example.editor";
    storeActivity(editor, "pending");
    startTracker();
    activate("org.example.editor");
    scheduler.advance(10);
    scheduler.advance(0.5);

    tracker->classify(tracker->activity(editor), Category::production);

    EXPECT_EQ(secondsOf(editor), 10.5);
    EXPECT_EQ(daySeconds("2024-03-09", editor), 10.5);
    EXPECT_EQ(tracker->total(Category::production), 10.5);
    EXPECT_EQ(tracker->total(Category::pending), 0);
    EXPECT_EQ(tracker->dayTotals().at("2024-03-09"), (DayTotals { 10.5, 0, 0 }));
    EXPECT_EQ(tracker->activeKey().get(), editor);
    EXPECT_FALSE(context().hasChanges());

    scheduler.advance(2); // the ticks at 11 and 12 seconds
    EXPECT_EQ(tracker->total(Category::production), 12);
}

TEST_F(TrackerListing, IgnoringTheItemInFrontStopsItsTimeAndResumingRestartsIt)
{
    const auto editor = "app:org.example.editor";
    storeActivity(editor, "production");
    startTracker();
    activate("org.example.editor");
    scheduler.advance(5);

    tracker->classify(tracker->activity(editor), Category::ignored);
    EXPECT_FALSE(tracker->activeKey().get());
    EXPECT_FALSE(tracker->hasTickTimer());
    scheduler.advance(10);
    EXPECT_EQ(secondsOf(editor), 5);
    EXPECT_THAT(listed(), IsEmpty());
    EXPECT_THAT(keysOf(tracker->unmonitored()), ElementsAre(editor));

    tracker->resumeMonitoring(tracker->activity(editor));
    EXPECT_EQ(tracker->activity(editor)->categoryValue(), "production");
    EXPECT_EQ(tracker->activeKey().get(), editor);
    scheduler.advance(3);
    EXPECT_EQ(secondsOf(editor), 8);
}

TEST_F(TrackerListing, ResumingAnIgnoredSiteAsksTheBrowserAtOnce)
{
    const auto site = "site:news.example";
    storeActivity(site, "ignored", 0, "consumption");
    makeBrowser("org.chromium.Chromium");
    reader.setAutoReplyHost("news.example");
    startTracker();
    activate("org.chromium.Chromium");
    scheduler.advance(3);
    EXPECT_FALSE(tracker->activeKey().get()) << "an ignored site is like no site";
    EXPECT_EQ(secondsOf(site), 0);

    const auto reads = reader.requests().size();
    tracker->resumeMonitoring(tracker->activity(site));
    EXPECT_EQ(reader.requests().size(), reads + 1);
    scheduler.runMainQueue();
    EXPECT_EQ(tracker->activeKey().get(), site);
    scheduler.advance(2);
    EXPECT_EQ(secondsOf(site), 2);
    EXPECT_EQ(tracker->total(Category::consumption), 2);
}

TEST_F(TrackerListing, ClassifyingARowTakenFromTheListing)
{
    // The row's pointer lives in the listing's cache, which the command empties on its way.
    storeActivity("site:a.example", "pending", 120);
    storeActivity("site:b.example", "pending", 90);
    makeTracker();

    tracker->classify(tracker->sorted().front(), Category::ignored);
    EXPECT_EQ(tracker->activity("site:a.example")->categoryValue(), "ignored");
    EXPECT_EQ(tracker->activity("site:a.example")->previousCategoryValue(), "pending");

    tracker->selectClassification(tracker->sorted().front(), Category::consumption);
    EXPECT_EQ(tracker->activity("site:b.example")->categoryValue(), "consumption");
    EXPECT_THAT(listed(), ElementsAre("site:b.example"));
}

TEST_F(TrackerListing, SiteReadingSwitchesWriteTheSortedSet)
{
    makeTracker();
    const auto stored = [this] { return defaults.stringArray("disabledBrowsers"); };

    tracker->setSitesEnabled("org.mozilla.firefox", false);
    EXPECT_THAT(stored(), ::testing::Optional(ElementsAre("org.mozilla.firefox")));
    tracker->setSitesEnabled("com.brave.Browser", false);
    EXPECT_THAT(stored(), ::testing::Optional(ElementsAre("com.brave.Browser", "org.mozilla.firefox")));
    EXPECT_THAT(tracker->disabledBrowsers().get(), ElementsAre("com.brave.Browser", "org.mozilla.firefox"));
    tracker->setSitesEnabled("org.mozilla.firefox", true);
    EXPECT_THAT(stored(), ::testing::Optional(ElementsAre("com.brave.Browser")));
    tracker->setSitesEnabled("com.brave.Browser", true);
    EXPECT_THAT(stored(), ::testing::Optional(IsEmpty())) << "an empty list, not a missing key";
}

TEST_F(TrackerListing, SwitchingSiteReadingFollowsTheBrowserInFront)
{
    const auto site = "site:docs.example";
    makeBrowser("org.mozilla.firefox", BrowserDialect::gecko);
    reader.setAutoReplyHost("docs.example");
    startTracker();
    activate("org.mozilla.firefox");
    scheduler.advance(3);
    ASSERT_EQ(tracker->activeKey().get(), site);
    const auto credited = secondsOf(site);

    tracker->setSitesEnabled("org.mozilla.firefox", false);
    EXPECT_EQ(tracker->browserStatus().get(), "Ative a identificação de sites nos Ajustes");
    EXPECT_FALSE(tracker->activeKey().get());
    scheduler.advance(5);
    EXPECT_EQ(secondsOf(site), credited);

    const auto reads = reader.requests().size();
    tracker->setSitesEnabled("org.mozilla.firefox", true);
    EXPECT_EQ(tracker->browserStatus().get(), "");
    EXPECT_EQ(reader.requests().size(), reads + 1);
    scheduler.runMainQueue();
    EXPECT_EQ(tracker->activeKey().get(), site);
}

} // namespace
} // namespace balcora::test
