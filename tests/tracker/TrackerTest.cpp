// Start-up, observers, timers, pausing and saving of the tracker.
#include "TrackerFixture.h"

#include "support/FileSizeLimit.h"

#include <filesystem>

namespace balcora::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

class TrackerStartup : public TrackerFixture {
protected:
    // Stores records as an earlier run would have left them.
    std::shared_ptr<Activity> storeActivity(const std::string& key, const std::string& category, double seconds,
                                            std::optional<std::string> previous = std::nullopt,
                                            std::optional<Date> lastUsed = std::nullopt)
    {
        auto activity = std::make_shared<Activity>(key, key, Category::pending, seconds);
        activity->setCategoryValue(category);
        activity->setPreviousCategoryValue(std::move(previous));
        activity->setLastUsedAt(lastUsed);
        context().insert(activity);
        EXPECT_FALSE(context().save());
        return activity;
    }
};

TEST_F(TrackerStartup, FirstLaunchWithNoPreferences)
{
    const auto launch = scheduler.dateNow();
    makeTracker();

    EXPECT_FALSE(tracker->paused().get());
    EXPECT_EQ(tracker->resetDate().get(), launch);
    EXPECT_EQ(defaults.date("resetDate"), launch);
    EXPECT_THAT(tracker->disabledBrowsers().get(), IsEmpty());
    EXPECT_FALSE(defaults.contains("disabledBrowsers")) << "the derived set is not written back";

    EXPECT_THAT(tracker->activities().get(), IsEmpty()) << "no file manager installed, and no Finder here";
    EXPECT_TRUE(defaults.boolValue("finderIgnoredV1"));
    EXPECT_TRUE(defaults.boolValue("historySeededV1"));
    EXPECT_THAT(tracker->dayRecords(), IsEmpty());
    EXPECT_FALSE(tracker->storageError().get());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(scheduler.activeTimerCount(), 0u) << "nothing runs before start()";
    EXPECT_EQ(workspaceCenter.observerCount(), 0u);

}

TEST_F(TrackerStartup, DisabledBrowsersFromStoredAndLegacyKeys)
{
    struct Case {
        const char* name;
        PlistDict preferences;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        { "safari off, chrome on", { { "safari", false }, { "chrome", true } }, { "com.apple.Safari" } },
        { "safari off only", { { "safari", false } }, { "com.apple.Safari" } },
        { "both off", { { "safari", false }, { "chrome", false } }, { "com.apple.Safari", "com.google.Chrome" } },
        { "stored array wins",
          { { "disabledBrowsers", PlistArray { "org.mozilla.firefox" } }, { "safari", false } },
          { "org.mozilla.firefox" } },
        { "stored value not a string array", { { "disabledBrowsers", 3 }, { "chrome", false } }, { "com.google.Chrome" } },
        { "no keys", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.setDictionary(c.preferences);
        makeTracker();
        EXPECT_EQ(tracker->disabledBrowsers().get(), c.expected);
    }
}

TEST_F(TrackerStartup, StoredPreferencesAreRead)
{
    const auto earlier = calendar.date(2024, 3, 8, 9, 0, 0);
    defaults.set("paused", true);
    defaults.set("resetDate", earlier);
    makeTracker();
    EXPECT_TRUE(tracker->paused().get());
    EXPECT_EQ(tracker->resetDate().get(), earlier);
}

TEST_F(TrackerStartup, NormalisesNeutralCategoriesAndStampsLastUse)
{
    const auto used = calendar.date(2024, 3, 9, 8, 0, 0);
    storeActivity("app:a", "neutral", 0);
    storeActivity("app:b", "production", 0, "neutral");
    storeActivity("app:c", "consumption", 12);
    storeActivity("app:d", "pending", 5, std::nullopt, used);
    makeTracker();

    EXPECT_EQ(tracker->activity("app:a")->categoryValue(), "ignored");
    EXPECT_EQ(tracker->activity("app:a")->previousCategoryValue(), "pending");
    EXPECT_EQ(tracker->activity("app:b")->categoryValue(), "production");
    EXPECT_EQ(tracker->activity("app:b")->previousCategoryValue(), "pending");
    EXPECT_EQ(tracker->activity("app:c")->lastUsedAt(), scheduler.dateNow());
    EXPECT_EQ(tracker->activity("app:d")->lastUsedAt(), used);
    EXPECT_FALSE(tracker->activity("app:a")->lastUsedAt()) << "no time, no stamp";
    EXPECT_FALSE(context().hasChanges());
}

// This desktop's file managers start out unmonitored: the default handler of folders and the
// common ones, as far as they are installed.
TEST_F(TrackerStartup, InstalledFileManagersStartUnmonitored)
{
    const auto install = [&](const std::string& id, const std::string& name) {
        workspace.install({ id, "/usr/share/applications/" + id + ".desktop", name, {}, {}, {} });
    };
    install("org.example.Files", "Ficheiros");
    install("org.gnome.Nautilus", "Arquivos");
    install("thunar", "Gerenciador de arquivos Thunar");
    install("org.gnome.TextEditor", "Editor de texto");
    workspace.setDefaultApplication("inode/directory", "org.example.Files");
    makeTracker();

    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& activity : tracker->unmonitored())
        rows.emplace_back(activity->key(), activity->name());
    EXPECT_THAT(rows, UnorderedElementsAre(std::pair<std::string, std::string> { "app:org.example.Files", "Ficheiros" },
                                           std::pair<std::string, std::string> { "app:org.gnome.Nautilus", "Arquivos" },
                                           std::pair<std::string, std::string> { "app:thunar", "Gerenciador de arquivos Thunar" }));
    EXPECT_FALSE(tracker->activity("app:org.kde.dolphin")) << "not installed: no row";
    EXPECT_FALSE(tracker->activity("app:com.apple.finder")) << "no such application here";
    EXPECT_FALSE(tracker->activity("app:org.gnome.TextEditor"));
    EXPECT_TRUE(defaults.boolValue("finderIgnoredV1"));

    // The rule reached the file.
    tracker.reset();
    openStore();
    auto stored = context().fetchActivities();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored.value().size(), 3u);
}

TEST_F(TrackerStartup, FileManagerRuleRespectsTheUsersChoiceOnceApplied)
{
    workspace.install({ "org.kde.dolphin", "/usr/share/applications/org.kde.dolphin.desktop", "Dolphin", {}, {}, {} });
    storeActivity("app:org.kde.dolphin", "production", 0);
    defaults.set("finderIgnoredV1", true);
    makeTracker();
    EXPECT_EQ(tracker->activity("app:org.kde.dolphin")->categoryValue(), "production");

    // A file manager installed since is added as unmonitored, the choice made before stays.
    workspace.install({ "nemo", "/usr/share/applications/nemo.desktop", "Nemo", {}, {}, {} });
    makeTracker();
    EXPECT_EQ(tracker->activity("app:org.kde.dolphin")->categoryValue(), "production");
    EXPECT_EQ(tracker->activity("app:nemo")->categoryValue(), "ignored");

    // Old preferences with a new store: the rule applies again.
    tracker.reset();
    store.reset();
    std::filesystem::remove(storePath());
    openStore();
    makeTracker();
    ASSERT_TRUE(tracker->activity("app:org.kde.dolphin"));
    EXPECT_EQ(tracker->activity("app:org.kde.dolphin")->categoryValue(), "ignored");
}

TEST_F(TrackerStartup, FileManagerRuleIgnoresExistingRecordsWithoutTheFlag)
{
    struct Case {
        const char* name;
        bool flag;
        const char* finderAfter;
    };
    const Case cases[] = {
        { "imported store, rule never applied", false, "ignored" },
        { "imported store and preferences, rule applied", true, "production" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tracker.reset();
        store.reset();
        std::filesystem::remove(storePath());
        openStore();
        defaults.remove("finderIgnoredV1");
        workspace.install({ "caja", "/usr/share/applications/caja.desktop", "Caja", {}, {}, {} });
        storeActivity("app:caja", "production", 30);
        storeActivity("app:com.apple.finder", "production", 30);
        if (c.flag)
            defaults.set("finderIgnoredV1", true);
        makeTracker();
        EXPECT_EQ(tracker->activity("app:caja")->categoryValue(), c.flag ? "production" : "ignored");
        EXPECT_EQ(tracker->activity("app:com.apple.finder")->categoryValue(), c.finderAfter);
        // The other platform's file manager shows nowhere.
        for (const auto& list : { tracker->unmonitored(), tracker->classifiableActivities() }) {
            for (const auto& activity : list)
                EXPECT_NE(activity->key(), "app:com.apple.finder");
        }
        EXPECT_EQ(tracker->activities().get().size(), 2u);
        EXPECT_TRUE(defaults.boolValue("finderIgnoredV1"));
    }
}

TEST_F(TrackerStartup, SeedsTodaysHistoryOnceWhenTheCountStartedToday)
{
    storeActivity("app:a", "pending", 40);
    storeActivity("app:b", "pending", 0);
    auto existing = std::make_shared<DayActivity>("2024-03-09", "app:c", 90);
    context().insert(existing);
    ASSERT_FALSE(context().save());
    storeActivity("app:c", "pending", 30);
    defaults.set("resetDate", calendar.date(2024, 3, 9, 0, 0, 0));

    makeTracker();
    EXPECT_EQ(daySeconds("2024-03-09", "app:a"), 40);
    EXPECT_EQ(daySeconds("2024-03-09", "app:b"), -1) << "nothing to seed";
    EXPECT_EQ(daySeconds("2024-03-09", "app:c"), 90) << "the larger of the two";
    EXPECT_TRUE(defaults.boolValue("historySeededV1"));

    // Seeded once: a later launch leaves the records alone.
    tracker->activity("app:a")->setSeconds(100);
    ASSERT_FALSE(context().save());
    makeTracker();
    EXPECT_EQ(daySeconds("2024-03-09", "app:a"), 40);
}

TEST_F(TrackerStartup, NoSeedWhenTheCountStartedOnAnotherDay)
{
    storeActivity("app:a", "pending", 40);
    defaults.set("resetDate", calendar.date(2024, 3, 8, 23, 0, 0));
    makeTracker();
    EXPECT_THAT(tracker->dayRecords(), IsEmpty());
    EXPECT_TRUE(defaults.boolValue("historySeededV1"));
}

TEST_F(TrackerStartup, ExcludesStoredSystemComponents)
{
    storeActivity("app:com.apple.dock", "pending", 5);
    storeActivity("app:org.example.tool", "pending", 5);
    storeActivity("app:org.example.editor", "pending", 5);
    storeActivity("site:example.com", "pending", 5);
    workspace.install({ "org.example.tool", "/System/Library/CoreServices/Tool", "Tool", {}, {}, {} });
    workspace.install({ "org.example.editor", "/usr/share/applications/editor.desktop", "Editor", {}, {}, {} });
    makeTracker();
    EXPECT_THAT(tracker->excludedSystemKeys(), UnorderedElementsAre("app:com.apple.dock", "app:org.example.tool"));
}

TEST_F(TrackerStartup, StartRegistersTheObserversOnceAndStopRemovesThem)
{
    startTracker();
    tracker->start();
    EXPECT_EQ(workspaceCenter.observerCount(), 8u);
    EXPECT_EQ(defaultCenter.observerCount(), 1u);
    EXPECT_EQ(distributedCenter.observerCount(), 2u);
    tracker->stop();
    EXPECT_EQ(workspaceCenter.observerCount() + defaultCenter.observerCount() + distributedCenter.observerCount(), 0u);
    EXPECT_FALSE(tracker->started());
}

class TrackerRunning : public TrackerFixture {
protected:
    void SetUp() override
    {
        TrackerFixture::SetUp();
        startTracker();
    }
};

TEST_F(TrackerRunning, TickTimerRunsOnlyWhileSomethingIsTracked)
{
    EXPECT_EQ(scheduler.activeTimerCount(), 0u) << "idle: no timer, no wakeup";
    activate("org.example.editor");
    ASSERT_EQ(scheduler.activeTimers().size(), 1u);
    const auto timer = scheduler.activeTimers()[0];
    EXPECT_EQ(timer.interval, 1.0);
    EXPECT_EQ(timer.tolerance, 0.05);
    EXPECT_EQ(timer.repeat, TimerRepeat::repeating);

    scheduler.advance(3);
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.editor"), 3);

    activateNothing();
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
    EXPECT_FALSE(tracker->hasTickTimer());
    scheduler.advance(60);
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.editor"), 3);
}

TEST_F(TrackerRunning, TickSavesEveryFifthRunCountedAcrossPauses)
{
    activate("org.example.editor");
    std::vector<int> savedAfter;
    for (int tick = 1; tick <= 12; ++tick) {
        if (tick == 7) {
            // A pause in the middle does not restart the count.
            tracker->togglePause();
            scheduler.advance(30);
            tracker->togglePause();
            ASSERT_FALSE(context().hasChanges());
        }
        scheduler.advance(1);
        if (!context().hasChanges())
            savedAfter.push_back(tick);
    }
    EXPECT_THAT(savedAfter, ElementsAre(5, 10));
    EXPECT_EQ(tracker->ticks(), 12);
}

TEST_F(TrackerRunning, PauseCreditsUpToThePauseAndNothingWhilePaused)
{
    activate("org.example.editor");
    scheduler.advance(10);
    scheduler.stall(0.5);
    tracker->togglePause();
    EXPECT_TRUE(tracker->paused().get());
    EXPECT_TRUE(defaults.boolValue("paused"));
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.editor"), 10.5);
    EXPECT_FALSE(tracker->activeKey().get());
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);

    scheduler.advance(100);
    activate("org.example.other");
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.editor"), 10.5);
    EXPECT_FALSE(tracker->activity("app:org.example.other"));

    tracker->togglePause();
    EXPECT_FALSE(defaults.boolValue("paused"));
    scheduler.advance(2);
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.other"), 2);
}

TEST_F(TrackerRunning, InactivityReasonsCreditNothingInBetween)
{
    struct Case {
        const char* name;
        InactivityReason reason;
        SimNotificationCenter TrackerFixture::*center;
        std::string_view begin;
        std::string_view end;
    };
    const Case cases[] = {
        { "lock", InactivityReason::lock, &TrackerFixture::distributedCenter, notifications::screenIsLocked,
          notifications::screenIsUnlocked },
        { "sleep", InactivityReason::sleep, &TrackerFixture::workspaceCenter, notifications::willSleep,
          notifications::didWake },
        { "display", InactivityReason::display, &TrackerFixture::workspaceCenter, notifications::screensDidSleep,
          notifications::screensDidWake },
        { "session", InactivityReason::session, &TrackerFixture::workspaceCenter, notifications::sessionDidResignActive,
          notifications::sessionDidBecomeActive },
    };
    activate("org.example.editor");
    double expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scheduler.advance(4);
        expected += 4;
        (this->*c.center).post(c.begin);
        EXPECT_THAT(tracker->inactive(), ElementsAre(c.reason));
        EXPECT_EQ(scheduler.activeTimerCount(), 0u);
        EXPECT_FALSE(context().hasChanges()) << "the credit up to the event is saved";
        scheduler.advance(50);
        scheduler.sleepMachine(3600);
        (this->*c.center).post(c.end);
        EXPECT_THAT(tracker->inactive(), IsEmpty());
        EXPECT_DOUBLE_EQ(secondsOf("app:org.example.editor"), expected);
        EXPECT_TRUE(tracker->hasTickTimer()) << "the sample after the event tracks again";
    }
    scheduler.advance(2);
    EXPECT_DOUBLE_EQ(secondsOf("app:org.example.editor"), expected + 2);
}

TEST_F(TrackerRunning, ReasonsAreASet)
{
    activate("org.example.editor");
    workspaceCenter.post(notifications::willSleep);
    workspaceCenter.post(notifications::willSleep);
    workspaceCenter.post(notifications::didWake);
    EXPECT_THAT(tracker->inactive(), IsEmpty());
    distributedCenter.post(notifications::screenIsUnlocked); // unlock without a lock
    EXPECT_THAT(tracker->inactive(), IsEmpty());
    EXPECT_TRUE(tracker->hasTickTimer());

    distributedCenter.post(notifications::screenIsLocked);
    workspaceCenter.post(notifications::willSleep);
    workspaceCenter.post(notifications::didWake);
    EXPECT_THAT(tracker->inactive(), ElementsAre(InactivityReason::lock));
    EXPECT_FALSE(tracker->hasTickTimer());
}

TEST_F(TrackerRunning, VisibilityTimerDropsABriefItemFromAnOpenPanel)
{
    activate("org.example.brief");
    scheduler.advance(40);
    activateNothing();
    scheduler.advance(250);
    const auto before = tracker->revision().get();

    tracker->setInspecting(true);
    tracker->refreshFocus();
    ASSERT_TRUE(tracker->hasVisibilityTimer());
    const auto timers = scheduler.activeTimers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_DOUBLE_EQ(timers[0].fireAt - scheduler.now(), 50);
    const auto sampled = tracker->revision().get();
    EXPECT_EQ(sampled, before + 1) << "the idle sample itself is a transition";

    scheduler.advance(49);
    EXPECT_EQ(tracker->revision().get(), sampled);
    scheduler.advance(1);
    EXPECT_EQ(tracker->revision().get(), sampled + 1);
    EXPECT_FALSE(tracker->hasVisibilityTimer()) << "no other brief item is waiting";
}

TEST_F(TrackerRunning, NoVisibilityTimerWhileTickingShowingAllOrClosed)
{
    activate("org.example.brief");
    scheduler.advance(10);
    tracker->setInspecting(true);
    tracker->refreshFocus();
    EXPECT_FALSE(tracker->hasVisibilityTimer()) << "the tick refreshes the panel anyway";
    activateNothing();
    EXPECT_TRUE(tracker->hasVisibilityTimer());
    tracker->setShowAllActivities(true);
    EXPECT_FALSE(tracker->hasVisibilityTimer());
    tracker->setShowAllActivities(false);
    EXPECT_TRUE(tracker->hasVisibilityTimer());
    tracker->setInspecting(false);
    tracker->refreshFocus();
    EXPECT_FALSE(tracker->hasVisibilityTimer());
}

TEST_F(TrackerRunning, StopCreditsTheLastSecondsAndSaves)
{
    activate("org.example.editor");
    scheduler.advance(3);
    scheduler.stall(0.25);
    const auto generation = tracker->generation();
    tracker->stop();
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
    EXPECT_GT(tracker->generation(), generation);
    EXPECT_FALSE(tracker->trackingIdentity());
    EXPECT_FALSE(context().hasChanges());

    tracker.reset();
    openStore();
    const auto stored = context().fetchActivities();
    ASSERT_TRUE(stored);
    double seconds = -1;
    for (const auto& activity : stored.value()) {
        if (activity->key() == "app:org.example.editor")
            seconds = activity->seconds();
    }
    EXPECT_DOUBLE_EQ(seconds, 3.25);
}

TEST_F(TrackerRunning, TimersAndObserversOutliveTheTrackerHarmlessly)
{
    activate("org.example.editor");
    scheduler.advance(2);
    tracker.reset();
    scheduler.advance(5);
    workspaceCenter.post(notifications::didActivateApplication);
    distributedCenter.post(notifications::screenIsLocked);
    SUCCEED();
}

TEST_F(TrackerRunning, ASaveFailureIsReportedUntilASaveSucceeds)
{
    activate("org.example.editor");
    scheduler.advance(1);
    {
        // Nothing may grow any more: the next write-ahead log append fails as on a full disk.
        FileSizeLimit full(0);
        activate("org.example.second");
        ASSERT_TRUE(tracker->storageError().get());
        EXPECT_THAT(*tracker->storageError().get(), StartsWith("Não foi possível salvar: "));
        EXPECT_GT(tracker->storageError().get()->size(), std::string("Não foi possível salvar: ").size());
        EXPECT_TRUE(context().hasChanges()) << "the changes stay pending";
    }
    // With nothing left to save, the message stays.
    ASSERT_FALSE(context().save());
    tracker->save();
    ASSERT_TRUE(tracker->storageError().get());

    scheduler.advance(4);
    EXPECT_FALSE(tracker->storageError().get()) << "the fifth tick saved";
    EXPECT_FALSE(context().hasChanges());

    tracker.reset();
    openStore();
    const auto stored = context().fetchActivities();
    ASSERT_TRUE(stored);
    std::set<std::string> keys;
    for (const auto& activity : stored.value())
        keys.insert(activity->key());
    EXPECT_TRUE(keys.contains("app:org.example.second")) << "the record created during the failure was kept";
}

} // namespace
} // namespace balcora::test
