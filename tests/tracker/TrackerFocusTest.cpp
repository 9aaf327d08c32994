// Sampling the focus, crediting seconds to activities and days, and reading browser sites.
#include "TrackerFixture.h"

namespace balcora::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* unreadable = "Site indisponível ou aba interna";

class TrackerFocus : public TrackerFixture {
protected:
    void SetUp() override
    {
        TrackerFixture::SetUp();
        startTracker();
    }

    // Moves the wall clock to a local time on the same virtual timeline, before anything runs.
    void startAt(Date moment) { scheduler.shiftWallClock(moment - scheduler.dateNow()); }
};

TEST_F(TrackerFocus, OneCreditSplitsAcrossMidnights)
{
    struct Case {
        const char* name;
        Date end;
        double seconds;
        std::vector<std::pair<std::string, double>> days;
    };
    const Case cases[] = {
        { "30 s after midnight", calendar.date(2024, 3, 10, 0, 0, 30), 90,
          { { "2024-03-10", 30 }, { "2024-03-09", 60 } } },
        { "exactly at midnight", calendar.date(2024, 3, 10, 0, 0, 0), 90, { { "2024-03-09", 90 } } },
        { "three days", calendar.date(2024, 3, 12, 6, 0, 0), 3 * 86'400.0,
          { { "2024-03-12", 6 * 3600.0 }, { "2024-03-11", 86'400 }, { "2024-03-10", 86'400 },
            { "2024-03-09", 18 * 3600.0 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const auto key = std::string("app:org.example.") + std::to_string(&c - cases);
        // Starts tracking so that the next sample, at c.end, credits c.seconds in one piece.
        startAt(c.end - c.seconds);
        defaults.set("resetDate", calendar.startOfDay(c.end - c.seconds));
        makeTracker();
        tracker->start();
        activate(key.substr(4));
        scheduler.stall(c.seconds);
        tracker->refreshFocus();

        double sum = 0;
        for (const auto& [day, seconds] : c.days) {
            EXPECT_DOUBLE_EQ(daySeconds(day, key), seconds) << day;
            sum += seconds;
        }
        EXPECT_DOUBLE_EQ(sum, c.seconds);
        std::size_t records = 0;
        for (const auto& [id, record] : tracker->dayRecords())
            records += record->key() == key ? 1 : 0;
        EXPECT_EQ(records, c.days.size());
    }
}

TEST_F(TrackerFocus, FirstSampleOfANewDayRollsTheCountOver)
{
    startAt(calendar.date(2024, 3, 9, 23, 59, 0));
    defaults.set("resetDate", calendar.date(2024, 3, 9, 8, 0, 0));
    makeTracker();
    tracker->start();
    activate("org.example.older");
    scheduler.advance(20);
    activate("org.example.editor");
    scheduler.advance(30);
    const auto before = tracker->revision().get();

    scheduler.stall(40); // from 23:59:50 to 00:00:30
    tracker->refreshFocus();
    EXPECT_EQ(tracker->resetDate().get(), calendar.date(2024, 3, 10));
    EXPECT_EQ(defaults.date("resetDate"), calendar.date(2024, 3, 10));
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.editor"), 30);
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.older"), 0);
    EXPECT_DOUBLE_EQ(daySeconds("2024-03-09", "app:org.example.editor"), 40);
    EXPECT_DOUBLE_EQ(daySeconds("2024-03-10", "app:org.example.editor"), 30);
    EXPECT_GE(tracker->revision().get(), before + 2) << "the rollover and the sample";
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(TrackerFocus, SwitchingApplicationsCreditsStampsAndSavesOnce)
{
    activate("org.example.a", "A");
    scheduler.advance(7);
    activate("org.example.b", "B");
    const auto a = tracker->activity("app:org.example.a");
    const auto b = tracker->activity("app:org.example.b");
    ASSERT_TRUE(a && b);
    EXPECT_DOUBLE_EQ(a->seconds(), 7);
    EXPECT_EQ(b->seconds(), 0) << "its first second comes with the next sample";
    EXPECT_EQ(b->name(), "B");
    EXPECT_EQ(a->lastUsedAt(), scheduler.dateNow());
    EXPECT_EQ(b->lastUsedAt(), scheduler.dateNow());
    EXPECT_EQ(tracker->activeKey().get(), "app:org.example.b");
    EXPECT_FALSE(context().hasChanges());

    scheduler.advance(1);
    EXPECT_DOUBLE_EQ(b->seconds(), 1);
    EXPECT_DOUBLE_EQ(daySeconds("2024-03-09", "app:org.example.b"), 1);
    EXPECT_TRUE(context().hasChanges()) << "only every fifth tick saves";
}

TEST_F(TrackerFocus, NewActivitiesStartWithTheSuggestedCategory)
{
    activate("com.apple.dt.Xcode");
    activate("org.example.unknown");
    EXPECT_EQ(tracker->activity("app:com.apple.dt.Xcode")->category(), Category::production);
    EXPECT_EQ(tracker->activity("app:org.example.unknown")->category(), Category::pending);
}

TEST_F(TrackerFocus, IgnoredApplicationsAccrueNothing)
{
    activate("org.example.editor");
    scheduler.advance(2);
    tracker->activity("app:org.example.editor")->setCategory(Category::ignored);
    activate("org.example.other");
    activate("org.example.editor");
    EXPECT_FALSE(tracker->activeKey().get());
    EXPECT_FALSE(tracker->hasTickTimer());
    scheduler.advance(30);
    activate("org.example.other");
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.editor"), 2);
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.other"), 0);
}

TEST_F(TrackerFocus, SystemComponentsAreExcludedAndIdle)
{
    struct Case {
        const char* name;
        FrontmostApplication front;
    };
    const Case cases[] = {
        { "listed identifier", { "com.apple.Dock", "Dock", std::nullopt, false } },
        { "system path", { "org.example.agent", "Agent", "/System/Library/Agent", false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        activate("org.example.editor");
        scheduler.advance(1);
        workspace.setFrontmost(c.front);
        workspaceCenter.post(notifications::didActivateApplication);
        EXPECT_TRUE(tracker->excludedSystemKeys().contains("app:" + c.front.bundleIdentifier));
        EXPECT_FALSE(tracker->activity("app:" + c.front.bundleIdentifier));
        EXPECT_FALSE(tracker->activeKey().get());
        EXPECT_FALSE(tracker->hasTickTimer());
    }
}

// A file manager drawing the desktop, a dock window or a splash screen of an ordinary application:
// only the seconds of that window go uncounted, the application's other windows are tracked.
TEST_F(TrackerFocus, SystemWindowsLeaveTheirApplicationTracked)
{
    const auto window = [](bool systemWindow) {
        return FrontmostApplication { "org.gnome.Nautilus", "Arquivos", "/usr/share/applications/org.gnome.Nautilus.desktop",
                                      systemWindow };
    };
    const auto show = [&](bool systemWindow) {
        workspace.setFrontmost(window(systemWindow));
        workspaceCenter.post(notifications::didActivateApplication);
    };

    show(false);
    scheduler.advance(10);
    show(true);
    EXPECT_FALSE(tracker->activeKey().get());
    EXPECT_FALSE(tracker->hasTickTimer());
    scheduler.advance(5);
    show(false);
    scheduler.advance(3);
    tracker->refreshFocus();

    const std::string key = "app:org.gnome.Nautilus";
    EXPECT_FALSE(tracker->excludedSystemKeys().contains(key));
    EXPECT_DOUBLE_EQ(secondsOf(key), 13);
    EXPECT_DOUBLE_EQ(daySeconds("2024-03-09", key), 13);
    EXPECT_DOUBLE_EQ(tracker->total(Category::pending), 13);
    ASSERT_EQ(tracker->sorted().size(), 1u);
    EXPECT_EQ(tracker->sorted()[0]->key(), key);
}

TEST_F(TrackerFocus, OwnWindowsKeepTheApplicationTheUserCameFromOnlyWhileThePanelIsOpen)
{
    activate("org.example.editor");
    scheduler.advance(3);
    tracker->setInspecting(true);
    activate("com.corvanth.balcora");
    scheduler.advance(4);
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.editor"), 7);
    EXPECT_EQ(tracker->activeKey().get(), "app:org.example.editor");

    tracker->setInspecting(false); // the settings window is in front
    tracker->refreshFocus();
    scheduler.advance(10);
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.editor"), 7);
    EXPECT_FALSE(tracker->activity("app:com.corvanth.balcora"));
}

class TrackerBrowser : public TrackerFocus {
protected:
    void SetUp() override
    {
        makeBrowser("org.example.browser");
        TrackerFocus::SetUp();
    }

    void answerHost(const std::string& host)
    {
        ASSERT_TRUE(reader.replyHost(host));
        scheduler.runMainQueue();
    }

    void answerMessage(const std::string& message)
    {
        ASSERT_TRUE(reader.replyMessage(message));
        scheduler.runMainQueue();
    }
};

TEST_F(TrackerBrowser, CreditsTheSiteOfTheActiveTab)
{
    activate("org.example.browser");
    EXPECT_EQ(tracker->trackingIdentity(), "browser:org.example.browser");
    EXPECT_THAT(reader.requests(), ElementsAre("org.example.browser"));
    EXPECT_TRUE(tracker->hasTickTimer()) << "the tick keeps asking";
    scheduler.advance(3);
    EXPECT_EQ(reader.requests().size(), 1u) << "one read at a time";
    EXPECT_FALSE(tracker->activeKey().get()) << "nothing credited until a host is known";

    answerHost("example.com");
    EXPECT_EQ(tracker->activeKey().get(), "site:example.com");
    EXPECT_EQ(tracker->activity("site:example.com")->name(), "example.com");
    scheduler.advance(2);
    EXPECT_DOUBLE_EQ(secondsOf("site:example.com"), 2);
    EXPECT_EQ(reader.outstanding(), 1u) << "the tick asked again";

    // Another tab: the credit moves at the reply.
    answerHost("news.example.org");
    scheduler.advance(1);
    EXPECT_DOUBLE_EQ(secondsOf("site:example.com"), 2);
    EXPECT_DOUBLE_EQ(secondsOf("site:news.example.org"), 1);

    // An internal page: the credit stops and the back-off starts.
    answerMessage(unreadable);
    EXPECT_EQ(tracker->browserStatus().get(), unreadable);
    EXPECT_FALSE(tracker->activeKey().get());
    EXPECT_EQ(tracker->browserFailures(), 1);
    EXPECT_DOUBLE_EQ(tracker->browserRetryAt(), scheduler.now() + 2);
    scheduler.advance(5);
    EXPECT_DOUBLE_EQ(secondsOf("site:news.example.org"), 1);
    EXPECT_FALSE(tracker->activity("app:org.example.browser")) << "the browser itself is never an activity";
}

TEST_F(TrackerBrowser, BackOffDoublesUpToThirtySecondsAndResetsOnSuccess)
{
    activate("org.example.browser");
    std::vector<double> waits;
    for (int failure = 1; failure <= 6; ++failure) {
        answerMessage("Não foi possível consultar o navegador");
        waits.push_back(tracker->browserRetryAt() - scheduler.now());
        const auto asked = reader.requests().size();
        scheduler.advance(waits.back() - 1);
        EXPECT_EQ(reader.requests().size(), asked) << "no read during the wait";
        scheduler.advance(1);
        EXPECT_EQ(reader.requests().size(), asked + 1) << "the first tick after the wait reads";
    }
    EXPECT_THAT(waits, ElementsAre(2, 4, 8, 16, 30, 30));

    answerHost("example.com");
    EXPECT_EQ(tracker->browserFailures(), 0);
    EXPECT_EQ(tracker->browserRetryAt(), 0);
    EXPECT_EQ(tracker->browserStatus().get(), "");
}

// The browser's page changed (heard from the desktop): one read at once, whatever the wait; a failure
// still lengthens the back-off, and a read in flight is not doubled.
TEST_F(TrackerBrowser, APageChangeReadsAtOnceDespiteTheBackOff)
{
    activate("org.example.browser");
    answerMessage(unreadable);
    ASSERT_EQ(tracker->browserRetryAt() - scheduler.now(), 2);
    const auto asked = reader.requests().size();
    workspaceCenter.post(notifications::browserPageChanged);
    ASSERT_EQ(reader.requests().size(), asked + 1);
    workspaceCenter.post(notifications::browserPageChanged);
    EXPECT_EQ(reader.requests().size(), asked + 1) << "one read at a time";
    answerMessage(unreadable);
    EXPECT_EQ(tracker->browserFailures(), 2);
    EXPECT_EQ(tracker->browserRetryAt() - scheduler.now(), 4);
    workspaceCenter.post(notifications::browserPageChanged);
    answerHost("example.com");
    EXPECT_EQ(tracker->activeKey().get(), "site:example.com");
}

TEST_F(TrackerBrowser, LateRepliesAreDropped)
{
    activate("org.example.browser");
    answerMessage(unreadable);
    ASSERT_EQ(tracker->browserStatus().get(), unreadable);
    scheduler.advance(2);
    ASSERT_EQ(reader.outstanding(), 1u);

    activate("org.example.editor");
    ASSERT_EQ(tracker->browserStatus().get(), "") << "a new application clears the status";
    answerMessage("Navegador fechado");
    EXPECT_FALSE(tracker->querying());
    EXPECT_EQ(tracker->browserStatus().get(), "");
    EXPECT_EQ(tracker->activeKey().get(), "app:org.example.editor");

    // Back to the browser: a reply to an old generation cannot slip in.
    activate("org.example.browser");
    ASSERT_EQ(reader.outstanding(), 1u);
    workspace.setFrontmost(FrontmostApplication { "org.example.editor", "Editor", std::nullopt, false });
    answerHost("example.com");
    EXPECT_FALSE(tracker->activity("site:example.com")) << "the browser is no longer in front";
}

TEST_F(TrackerBrowser, IgnoredSitesBehaveLikeNoSite)
{
    activate("org.example.browser");
    answerHost("example.com");
    tracker->activity("site:example.com")->setCategory(Category::ignored);
    scheduler.advance(1);
    const double credited = secondsOf("site:example.com");
    answerHost("example.com");
    EXPECT_FALSE(tracker->activeKey().get());
    scheduler.advance(10);
    answerHost("example.com");
    EXPECT_DOUBLE_EQ(secondsOf("site:example.com"), credited);

    // Nothing was being credited: the ignored reply makes no transition.
    scheduler.advance(1);
    const auto revision = tracker->revision().get();
    answerHost("example.com");
    EXPECT_EQ(tracker->revision().get(), revision);
}

TEST_F(TrackerBrowser, SiteIdentificationSwitchedOff)
{
    tracker->setSitesEnabled("org.example.browser", false);
    EXPECT_THAT(*defaults.stringArray("disabledBrowsers"), ElementsAre("org.example.browser"));
    activate("org.example.browser");
    EXPECT_EQ(tracker->browserStatus().get(), "Ative a identificação de sites nos Ajustes");
    EXPECT_THAT(reader.requests(), IsEmpty());
    EXPECT_FALSE(tracker->hasTickTimer());
    EXPECT_FALSE(tracker->activity("app:org.example.browser")) << "neither the browser nor a site";

    tracker->setSitesEnabled("org.example.browser", true);
    EXPECT_EQ(tracker->browserStatus().get(), "");
    EXPECT_THAT(reader.requests(), ElementsAre("org.example.browser"));
}

TEST_F(TrackerBrowser, BrowserApplicationsAreNeverListed)
{
    // An "app:" record of a browser left by an older version, and the two known browsers.
    for (const auto* key : { "app:org.example.browser", "app:com.google.Chrome", "app:com.apple.Safari" }) {
        auto activity = std::make_shared<Activity>(key, key, Category::production, 100);
        context().insert(activity);
    }
    ASSERT_FALSE(context().save());
    makeTracker();
    tracker->start();
    activate("org.example.editor");
    scheduler.advance(1);
    std::vector<std::string> keys;
    for (const auto& activity : tracker->classifiableActivities())
        keys.push_back(activity->key());
    EXPECT_THAT(keys, ElementsAre("app:org.example.editor"));
    EXPECT_DOUBLE_EQ(tracker->total(Category::production), 0);
}

} // namespace
} // namespace balcora::test
