// The first-run steps: their states, the once-a-second refresh, the row actions and the permission requests.
#include "setup/Setup.h"

#include "browser/EventDescriptor.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimLoginItem.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimShellExtension.h"
#include "platform/sim/SimWorkspace.h"
#include "support/SimBrowsers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace balcora {

void PrintTo(Setup::State state, std::ostream* os)
{
    constexpr const char* names[] = { "pending", "done", "needsSettings" };
    *os << names[static_cast<int>(state)];
}

void PrintTo(const Setup::Step& step, std::ostream* os)
{
    *os << "{" << step.id << ", \"" << step.name << "\", ";
    PrintTo(step.state, os);
    *os << (step.optional ? ", optional}" : ", required}");
}

namespace test {
namespace {

using State = Setup::State;
using Step = Setup::Step;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* firefoxID = "org.mozilla.firefox";
constexpr const char* chromiumID = "org.chromium.Chromium";
constexpr const char* settingsURL = "file:///usr/share/doc/balcora/automation.html";

// The simulated scheduler, noting whether a block runs in the background or as a posted main-thread task.
class TrackingScheduler final : public Scheduler {
public:
    std::shared_ptr<Timer> scheduleTimer(
        double interval, TimerRepeat repeat, double tolerance, std::function<void()> block) override
    {
        return sim.scheduleTimer(interval, repeat, tolerance, std::move(block));
    }
    void postToMain(std::function<void()> block) override
    {
        sim.postToMain([this, block = std::move(block)] {
            const bool was = std::exchange(inPostedTask, true);
            block();
            inPostedTask = was;
        });
    }
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label) override
    {
        return sim.makeSerialQueue(label);
    }
    void runInBackground(std::function<void()> block) override
    {
        sim.runInBackground([this, block = std::move(block)] {
            inBackground = true;
            block();
            inBackground = false;
        });
    }

    SimScheduler sim;
    bool inBackground = false;
    bool inPostedTask = false;
};

// How a hidden launch turns out.
enum class Launch { starts, fails, reportsTwice };

// Permission by process: a status per process, and the user's answer when asked.
class FakeTransport final : public EventTransport {
public:
    struct Query {
        EventDescriptor target;
        FourCharCode eventClass;
        FourCharCode eventID;
        PermissionPrompt prompt;
        bool inBackground;
    };

    explicit FakeTransport(const TrackingScheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }

    std::int32_t determinePermission(
        const EventDescriptor& target, FourCharCode eventClass, FourCharCode eventID, PermissionPrompt prompt) override
    {
        queries.push_back({ target, eventClass, eventID, prompt, m_scheduler.inBackground });
        const auto pid = target.int32Value();
        if (prompt == PermissionPrompt::askIfNeeded) {
            if (const auto it = answers.find(pid); it != answers.end())
                statuses[pid] = it->second;
        }
        const auto it = statuses.find(pid);
        return it == statuses.end() ? permissionStatus::wouldRequireConsent : it->second;
    }
    std::optional<EventDescriptor> send(const EventDescriptor&, std::uint32_t, double) override { return std::nullopt; }

    std::vector<Query> asks() const
    {
        std::vector<Query> result;
        for (const auto& q : queries) {
            if (q.prompt == PermissionPrompt::askIfNeeded)
                result.push_back(q);
        }
        return result;
    }

    std::map<std::int32_t, std::int32_t> statuses;
    std::map<std::int32_t, std::int32_t> answers;
    std::vector<Query> queries;

private:
    const TrackingScheduler& m_scheduler;
};

// One desktop with a setup on it.
struct Harness {
    // Hidden launches start the application (or not) and report back later.
    Harness()
    {
        workspace.setLaunchHandler([this](const std::string& path, std::function<void()> completion) {
            if (launch != Launch::fails) {
                for (const auto& [id, pid] : launchPIDs) {
                    if (workspace.applicationPath(id) == path)
                        workspace.setRunningInstances(id, { { pid, false } });
                }
            }
            const int reports = launch == Launch::reportsTwice ? 2 : 1;
            for (int i = 0; i < reports; ++i)
                scheduler.postToMain(completion);
        });
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    TrackingScheduler scheduler;
    MemoryPreferences defaults;
    SimWorkspace workspace;
    Launch launch = Launch::starts;
    std::map<std::string, std::int32_t> launchPIDs; // the process a launch of the application starts
    SimLoginItem loginItem;
    FakeTransport transport { scheduler };
    SimNotificationCenter workspaceCenter;
    SimNotificationCenter distributedCenter;
    std::vector<Browser> browsers;
    bool withBrowserFunction = true;
    SimShellExtension shellExtension;
    bool withShellExtension = false; // a session that follows the front window through a shell extension
    int browserCalls = 0;
    int grants = 0;
    std::function<void()> onGrant;
    std::shared_ptr<Setup> setup;

    // Installs a browser, running as the process when pid is not 0, with that permission status.
    void addBrowser(const std::string& id, const std::string& name, bool isDefault, std::int32_t pid = 0,
        std::int32_t status = permissionStatus::wouldRequireConsent)
    {
        installBrowser(workspace, id, name);
        browsers.push_back({ id, name, isDefault });
        if (pid != 0) {
            run(id, pid);
            transport.statuses[pid] = status;
        }
    }
    void run(const std::string& id, std::int32_t pid) { workspace.setRunningInstances(id, { { pid, false } }); }
    void quit(const std::string& id) { workspace.setRunningInstances(id, {}); }

    Setup& make()
    {
        Setup::BrowserList list;
        if (withBrowserFunction) {
            list = [this] {
                ++browserCalls;
                return browsers;
            };
        }
        setup = Setup::create({ scheduler, defaults, workspace, loginItem, transport, settingsURL,
                                withShellExtension ? &shellExtension : nullptr, &workspaceCenter, &distributedCenter },
            std::move(list));
        setup->setOnGrant([this] {
            ++grants;
            if (onGrant)
                onGrant();
        });
        scheduler.sim.drainAll();
        return *setup;
    }

    // Virtual time goes on, and what the refreshes read in the background comes back.
    void advance(double seconds)
    {
        scheduler.sim.advance(seconds);
        scheduler.sim.drainAll();
    }
    void refresh()
    {
        setup->refresh();
        scheduler.sim.drainAll();
    }

    const Step& step(const std::string& id) const
    {
        for (const auto& s : setup->steps().get()) {
            if (s.id == id)
                return s;
        }
        static const Step missing { "missing", "", State::pending, false };
        ADD_FAILURE() << "no step " << id;
        return missing;
    }
    State stateOf(const std::string& id) const { return step(id).state; }
    std::size_t timers() const { return scheduler.sim.activeTimerCount(); }
};

TEST(Setup, StepsAreTheLoginItemThenEachBrowserInTheGivenOrder)
{
    Harness h;
    h.addBrowser(chromiumID, "Chromium", false, 41, permissionStatus::refused);
    h.addBrowser(firefoxID, "Firefox", true, 42, permissionStatus::granted);
    h.addBrowser("org.example.Never", "Never Run", false);
    auto& setup = h.make();

    const Step login { "login", "Iniciar ao entrar", State::pending, false };
    const Step chromium { chromiumID, "Sites no Chromium", State::needsSettings, true };
    const Step firefox { firefoxID, "Sites no Firefox", State::done, false };
    const Step never { "org.example.Never", "Sites no Never Run", State::pending, true };
    EXPECT_THAT(setup.steps().get(), ElementsAre(login, chromium, firefox, never));
    EXPECT_THAT(setup.required(), ElementsAre(login, firefox));
    EXPECT_THAT(setup.optional(), ElementsAre(chromium, never));
    EXPECT_EQ(setup.completed(), 1);
    EXPECT_EQ(setup.done(), 1);
    EXPECT_FALSE(setup.isReady());
    EXPECT_EQ(h.browserCalls, 1);
}

TEST(Setup, LoginStepFollowsTheLoginItemStatus)
{
    const std::pair<LoginItemStatus, State> cases[] = {
        { LoginItemStatus::notRegistered, State::pending },
        { LoginItemStatus::enabled, State::done },
        { LoginItemStatus::requiresApproval, State::needsSettings },
        { LoginItemStatus::notFound, State::pending },
    };
    for (const auto& [status, state] : cases) {
        SCOPED_TRACE(static_cast<int>(status));
        Harness h;
        h.addBrowser(firefoxID, "Firefox", true, 42);
        h.loginItem.current = status;
        h.make();
        EXPECT_EQ(h.stateOf("login"), state);
    }
}

TEST(Setup, TheShellExtensionIsARequiredStepAfterTheLoginItemOnlyWhereTheSessionNeedsIt)
{
    struct Case {
        const char* name;
        bool needed;
        ShellExtensionStatus status;
        std::optional<State> state; // none: no such step
    };
    const Case cases[] = {
        { "other sessions", false, ShellExtensionStatus::disabled, std::nullopt },
        { "enabled", true, ShellExtensionStatus::enabled, State::done },
        { "disabled", true, ShellExtensionStatus::disabled, State::pending },
        { "not loaded yet", true, ShellExtensionStatus::notLoaded, State::needsSettings },
        { "failed", true, ShellExtensionStatus::failed, State::needsSettings },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.addBrowser(firefoxID, "Firefox", true, 42, permissionStatus::granted);
        h.loginItem.current = LoginItemStatus::enabled;
        h.withShellExtension = c.needed;
        h.shellExtension.current = c.status;
        auto& setup = h.make();

        const Step login { "login", "Iniciar ao entrar", State::done, false };
        const Step firefox { firefoxID, "Sites no Firefox", State::done, false };
        if (!c.state) {
            EXPECT_THAT(setup.steps().get(), ElementsAre(login, firefox));
            EXPECT_TRUE(setup.isReady());
            continue;
        }
        const Step extension { "shell-extension", "Extensão do GNOME", *c.state, false };
        EXPECT_THAT(setup.required(), ElementsAre(login, extension, firefox));
        // The only thing left to do holds the setup back.
        EXPECT_EQ(setup.isReady(), *c.state == State::done);
    }
}

TEST(Setup, ConstructionRefreshesAndStartsTheTimerOnlyWhileUnfinished)
{
    struct Case {
        const char* name;
        bool storedDone;
        LoginItemStatus login;
        bool defaultBrowserGranted;
        bool withDefaultBrowser;
        bool withBrowserFunction;
        bool finished;
        std::size_t steps;
        std::size_t timers;
    };
    const Case cases[] = {
        { "finished before", true, LoginItemStatus::notRegistered, false, true, true, true, 0, 0 },
        { "every required step already done", false, LoginItemStatus::enabled, true, true, true, true, 3, 0 },
        { "default browser not yet granted", false, LoginItemStatus::enabled, false, true, true, false, 3, 1 },
        { "login item not registered", false, LoginItemStatus::notRegistered, true, true, true, false, 3, 1 },
        { "no default browser among them", false, LoginItemStatus::enabled, false, false, true, true, 2, 0 },
        { "no browser function", false, LoginItemStatus::enabled, true, true, false, false, 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.storedDone)
            h.defaults.set(Setup::doneKey, true);
        const int writesBefore = h.defaults.writes();
        h.loginItem.current = c.login;
        if (c.withDefaultBrowser)
            h.addBrowser(firefoxID, "Firefox", true, 42,
                c.defaultBrowserGranted ? permissionStatus::granted : permissionStatus::wouldRequireConsent);
        h.addBrowser(chromiumID, "Chromium", false, 41);
        h.withBrowserFunction = c.withBrowserFunction;
        auto& setup = h.make();

        EXPECT_EQ(setup.finished().get(), c.finished);
        EXPECT_EQ(setup.isReady(), c.finished);
        EXPECT_EQ(setup.steps().get().size(), c.steps);
        EXPECT_EQ(h.timers(), c.timers);
        EXPECT_EQ(h.defaults.boolValue(Setup::doneKey), c.finished);
        EXPECT_EQ(h.defaults.writes() - writesBefore, c.finished && !c.storedDone ? 1 : 0);
        for (const auto& timer : h.scheduler.sim.activeTimers()) {
            EXPECT_EQ(timer.interval, 1.0);
            EXPECT_EQ(timer.repeat, TimerRepeat::repeating);
        }
        EXPECT_EQ(h.grants, 0) << "the first refresh finds nothing newly done";
        if (c.storedDone) {
            h.advance(5);
            EXPECT_EQ(h.browserCalls, 0);
            EXPECT_THAT(h.transport.queries, IsEmpty());
        }
    }
}

TEST(Setup, RefreshesEverySecondUntilTheRequiredStepsAreDone)
{
    Harness h;
    h.addBrowser(firefoxID, "Firefox", true, 42);
    h.addBrowser(chromiumID, "Chromium", false, 41);
    auto& setup = h.make();

    h.advance(1);
    EXPECT_EQ(h.browserCalls, 2) << "one call per refresh";
    h.loginItem.current = LoginItemStatus::enabled;
    h.advance(1);
    EXPECT_EQ(h.stateOf("login"), State::done);
    EXPECT_EQ(h.grants, 1);
    EXPECT_FALSE(setup.finished().get());

    h.transport.statuses[42] = permissionStatus::granted;
    h.advance(0.5);
    EXPECT_EQ(h.stateOf(firefoxID), State::pending) << "no refresh between ticks";
    h.advance(0.5);
    EXPECT_TRUE(setup.finished().get());
    EXPECT_EQ(h.grants, 2);
    EXPECT_EQ(h.timers(), 0u);
    EXPECT_TRUE(h.defaults.boolValue(Setup::doneKey));
    EXPECT_EQ(h.stateOf(chromiumID), State::pending) << "an optional step never holds the setup back";

    const auto calls = h.browserCalls;
    const auto queries = h.transport.queries.size();
    h.transport.statuses[41] = permissionStatus::granted;
    h.advance(30);
    EXPECT_EQ(h.browserCalls, calls);
    EXPECT_EQ(h.transport.queries.size(), queries);
    EXPECT_EQ(h.stateOf(chromiumID), State::pending);
    EXPECT_EQ(h.grants, 2);
}

// Nobody grants anything while the machine sleeps or the session is locked or away: the refresh
// rests, and runs at once when the session is back, then every second again.
TEST(Setup, TheRefreshRestsWhileTheSessionIsAway)
{
    struct Event {
        SimNotificationCenter Harness::*center;
        std::string_view away;
        std::string_view back;
    };
    const Event events[] = {
        { &Harness::workspaceCenter, notifications::willSleep, notifications::didWake },
        { &Harness::workspaceCenter, notifications::screensDidSleep, notifications::screensDidWake },
        { &Harness::workspaceCenter, notifications::sessionDidResignActive, notifications::sessionDidBecomeActive },
        { &Harness::distributedCenter, notifications::screenIsLocked, notifications::screenIsUnlocked },
    };
    for (const auto& event : events) {
        SCOPED_TRACE(event.away);
        Harness h;
        h.addBrowser(firefoxID, "Firefox", true, 42);
        auto& setup = h.make();
        auto& center = h.*event.center;
        h.advance(1);
        const auto calls = h.browserCalls;

        center.post(event.away);
        EXPECT_TRUE(setup.resting());
        EXPECT_EQ(h.timers(), 0u) << "no wakeups while away";
        h.advance(60);
        EXPECT_EQ(h.browserCalls, calls);

        h.loginItem.current = LoginItemStatus::enabled;
        center.post(event.back);
        h.scheduler.sim.drainAll();
        EXPECT_FALSE(setup.resting());
        EXPECT_EQ(h.browserCalls, calls + 1) << "a refresh at once";
        EXPECT_EQ(h.stateOf("login"), State::done);
        EXPECT_EQ(h.timers(), 1u);
        h.advance(1);
        EXPECT_EQ(h.browserCalls, calls + 2) << "and every second again";
        center.post(event.back);
        h.scheduler.sim.drainAll();
        EXPECT_EQ(h.browserCalls, calls + 2) << "coming back without having gone is nothing";
        EXPECT_EQ(h.timers(), 1u);
    }
}

TEST(Setup, TheRefreshRestsUntilEveryReasonToRestIsOver)
{
    Harness h;
    h.addBrowser(firefoxID, "Firefox", true, 42);
    auto& setup = h.make();
    h.distributedCenter.post(notifications::screenIsLocked);
    h.workspaceCenter.post(notifications::willSleep);
    h.workspaceCenter.post(notifications::didWake);
    const auto calls = h.browserCalls;
    EXPECT_TRUE(setup.resting()) << "awake but still locked";
    EXPECT_EQ(h.timers(), 0u);
    h.advance(10);
    EXPECT_EQ(h.browserCalls, calls);

    // Granted while locked, seen at the unlock, which finishes the setup for good.
    h.loginItem.current = LoginItemStatus::enabled;
    h.transport.statuses[42] = permissionStatus::granted;
    h.distributedCenter.post(notifications::screenIsUnlocked);
    h.scheduler.sim.drainAll();
    EXPECT_TRUE(setup.finished().get());
    EXPECT_EQ(h.grants, 1);
    EXPECT_EQ(h.timers(), 0u);

    const auto finished = h.browserCalls;
    h.distributedCenter.post(notifications::screenIsLocked);
    h.distributedCenter.post(notifications::screenIsUnlocked);
    h.advance(5);
    EXPECT_EQ(h.browserCalls, finished) << "a finished setup is never refreshed again";
    EXPECT_EQ(h.timers(), 0u);
}

TEST(Setup, ARefreshCallsOnGrantOnlyForStepsNewlyDone)
{
    struct Case {
        const char* name;
        std::function<void(Harness&)> change;
        int grants;
        bool finished;
        std::vector<std::pair<std::string, State>> states;
    };
    const Case cases[] = {
        { "nothing changes", [](Harness&) {}, 0, false, { { firefoxID, State::pending } } },
        { "an optional browser is granted", [](Harness& h) { h.transport.statuses[41] = permissionStatus::granted; }, 1,
            false, { { chromiumID, State::done } } },
        { "the default browser is granted while the login item is missing",
            [](Harness& h) { h.transport.statuses[42] = permissionStatus::granted; }, 1, false,
            { { firefoxID, State::done }, { "login", State::pending } } },
        { "a new browser shows up already granted",
            [](Harness& h) { h.addBrowser("org.example.New", "New", false, 43, permissionStatus::granted); }, 1, false,
            { { "org.example.New", State::done } } },
        { "a browser is refused", [](Harness& h) { h.transport.statuses[41] = permissionStatus::refused; }, 0, false,
            { { chromiumID, State::needsSettings } } },
        { "the login item awaits approval", [](Harness& h) { h.loginItem.current = LoginItemStatus::requiresApproval; },
            0, false, { { "login", State::needsSettings } } },
        { "a browser quits", [](Harness& h) { h.quit(firefoxID); }, 0, false, { { firefoxID, State::pending } } },
        { "two steps done at once count once",
            [](Harness& h) {
                h.transport.statuses[41] = permissionStatus::granted;
                h.loginItem.current = LoginItemStatus::enabled;
            },
            1, false, { { chromiumID, State::done }, { "login", State::done } } },
        { "the last required step is done",
            [](Harness& h) {
                h.loginItem.current = LoginItemStatus::enabled;
                h.refresh();
                h.transport.statuses[42] = permissionStatus::granted;
            },
            2, true, { { firefoxID, State::done } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.addBrowser(firefoxID, "Firefox", true, 42);
        h.addBrowser(chromiumID, "Chromium", false, 41);
        auto& setup = h.make();
        bool sawFinished = false;
        std::vector<Step> sawSteps;
        h.onGrant = [&] {
            sawFinished = setup.finished().get();
            sawSteps = setup.steps().get();
        };

        c.change(h);
        h.refresh();
        EXPECT_EQ(h.grants, c.grants);
        EXPECT_EQ(setup.finished().get(), c.finished);
        for (const auto& [id, state] : c.states)
            EXPECT_EQ(h.stateOf(id), state) << id;
        if (c.grants > 0) {
            EXPECT_EQ(sawFinished, c.finished) << "onGrant runs after finished is updated";
            EXPECT_EQ(sawSteps, setup.steps().get()) << "onGrant runs after the steps are published";
        }
    }
}

TEST(Setup, ABrowserThatIsNotRunningKeepsItsPreviousState)
{
    Harness h;
    h.addBrowser(firefoxID, "Firefox", true, 42, permissionStatus::granted);
    h.addBrowser(chromiumID, "Chromium", false, 41, permissionStatus::refused);
    h.addBrowser("org.example.Never", "Never Run", false);
    h.make();

    h.quit(firefoxID);
    h.quit(chromiumID);
    h.advance(3);
    EXPECT_EQ(h.stateOf(firefoxID), State::done);
    EXPECT_EQ(h.stateOf(chromiumID), State::needsSettings);
    EXPECT_EQ(h.stateOf("org.example.Never"), State::pending);
    EXPECT_EQ(h.grants, 0);

    // Back again under a new process whose permission is not granted: the system's answer wins.
    h.run(firefoxID, 50);
    h.refresh();
    EXPECT_EQ(h.stateOf(firefoxID), State::pending);
    h.transport.statuses[50] = permissionStatus::granted;
    h.refresh();
    EXPECT_EQ(h.grants, 1);
}

// A silent accessibility bus makes every permission query wait; the main thread must not.
TEST(Setup, PermissionStatesAreReadInTheBackgroundOnly)
{
    Harness h;
    h.addBrowser(firefoxID, "Firefox", true, 42);
    h.addBrowser(chromiumID, "Chromium", false, 41, permissionStatus::refused);
    auto& setup = h.make();
    h.advance(3);
    h.setup->refresh();
    setup.perform(h.step("login"));
    setup.perform(h.step(firefoxID));
    h.scheduler.sim.drainAll();

    ASSERT_FALSE(h.transport.queries.empty());
    for (const auto& query : h.transport.queries)
        EXPECT_TRUE(query.inBackground) << "a permission query ran on the main thread";
    EXPECT_EQ(h.stateOf(chromiumID), State::needsSettings);
}

TEST(Setup, AQueryThatTimesOutLeavesTheStateAsItWas)
{
    const std::pair<std::int32_t, State> cases[] = {
        { permissionStatus::granted, State::done },
        { permissionStatus::refused, State::needsSettings },
        { permissionStatus::wouldRequireConsent, State::pending },
    };
    for (const auto& [before, state] : cases) {
        SCOPED_TRACE(static_cast<int>(state));
        Harness h;
        h.addBrowser(firefoxID, "Firefox", false, 42, before);
        h.addBrowser(chromiumID, "Chromium", true, 41);
        h.make();
        ASSERT_EQ(h.stateOf(firefoxID), state);
        h.transport.statuses[42] = permissionStatus::timedOut;
        h.advance(5);
        EXPECT_EQ(h.stateOf(firefoxID), state) << "a timeout is neither a refusal nor a grant";
        EXPECT_EQ(h.grants, 0);
    }

    // Before any answer, a browser whose query times out shows as not yet granted.
    Harness h;
    h.addBrowser(firefoxID, "Firefox", true, 42, permissionStatus::timedOut);
    h.make();
    EXPECT_EQ(h.stateOf(firefoxID), State::pending);
}

// A browser that has not answered yet (not running, or silent on a busy machine) shows as pending, but
// that was no answer: when it first answers "granted", nothing was granted now, and the panel must not
// open over the browser.
TEST(Setup, AFirstAnswerIsNoGrant)
{
    struct Case {
        const char* name;
        bool runningAtFirst;                // else it starts after the first read
        std::vector<std::int32_t> statuses; // one per refresh after the first, timed-out read
        bool userAsks;                      // the user performs the step after these refreshes
        int grants;
    };
    const Case cases[] = {
        { "granted all along", true, { permissionStatus::granted }, false, 0 },
        { "timing out again first", true, { permissionStatus::timedOut, permissionStatus::granted }, false, 0 },
        { "started later, already granted", false, { permissionStatus::granted }, false, 0 },
        { "an answer, then the grant", true, { permissionStatus::wouldRequireConsent, permissionStatus::granted },
            false, 1 },
        { "refused, then allowed in the settings", true,
            { permissionStatus::refused, permissionStatus::timedOut, permissionStatus::granted }, false, 1 },
        { "the user asks, and grants", true, { permissionStatus::timedOut }, true, 1 },
        { "started later, the user asks, and grants", false, {}, true, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.addBrowser(firefoxID, "Firefox", true);
        h.transport.statuses[42] = permissionStatus::timedOut;
        if (c.runningAtFirst)
            h.run(firefoxID, 42);
        else
            h.launchPIDs[firefoxID] = 42;
        auto& setup = h.make();
        ASSERT_EQ(h.stateOf(firefoxID), State::pending);
        if (!c.runningAtFirst && !c.userAsks)
            h.run(firefoxID, 42);
        for (const auto status : c.statuses) {
            h.transport.statuses[42] = status;
            h.refresh();
        }
        if (c.userAsks) {
            h.transport.statuses[42] = permissionStatus::wouldRequireConsent;
            h.transport.answers[42] = permissionStatus::granted;
            setup.perform(h.step(firefoxID));
            h.scheduler.sim.drainAll();
        }
        EXPECT_EQ(h.stateOf(firefoxID), State::done);
        EXPECT_EQ(h.grants, c.grants);
    }
}

TEST(Setup, SlowReadsDoNotPileUp)
{
    Harness h;
    h.addBrowser(firefoxID, "Firefox", true, 42);
    h.make();
    const auto calls = h.browserCalls;

    // The background queue is stuck in a query while the ticks go on.
    h.setup->refresh();
    h.scheduler.sim.advance(10);
    EXPECT_EQ(h.scheduler.sim.pendingBackgroundBlocks(), 1u);
    EXPECT_EQ(h.browserCalls, calls + 1);

    // Once it answers, one more read catches up with what the ticks asked for.
    h.transport.statuses[42] = permissionStatus::granted;
    h.scheduler.sim.drainAll();
    EXPECT_EQ(h.browserCalls, calls + 2);
    EXPECT_EQ(h.stateOf(firefoxID), State::done);
    EXPECT_EQ(h.scheduler.sim.pendingBackgroundBlocks(), 0u);
}

TEST(Setup, ARefreshThatComputesTheSameListLeavesTheStepsUntouched)
{
    Harness h;
    h.addBrowser(firefoxID, "Firefox", true, 42);
    h.addBrowser(chromiumID, "Chromium", false, 41);
    auto& setup = h.make();
    int published = 0;
    const auto subscription = setup.steps().subscribe([&](const auto&) { ++published; });

    h.advance(5);
    EXPECT_EQ(published, 0);

    h.transport.statuses[41] = permissionStatus::refused;
    h.advance(1);
    EXPECT_EQ(published, 1);

    std::swap(h.browsers[0], h.browsers[1]);
    h.advance(1);
    EXPECT_EQ(published, 2) << "the same steps in another order are a new list";
    EXPECT_EQ(setup.steps().get()[1].id, chromiumID);

    h.browsers[0].name = "Chromium Dev";
    h.advance(1);
    EXPECT_EQ(published, 3);
    EXPECT_EQ(setup.steps().get()[1].name, "Sites no Chromium Dev");

    h.browsers.pop_back();
    h.advance(1);
    EXPECT_EQ(published, 4);
    EXPECT_EQ(setup.steps().get().size(), 2u);
}

TEST(Setup, AFinishedSetupStaysFinished)
{
    Harness h;
    h.loginItem.current = LoginItemStatus::enabled;
    h.addBrowser(firefoxID, "Firefox", true, 42);
    h.addBrowser(chromiumID, "Chromium", false, 41);
    auto& setup = h.make();
    int finishedChanges = 0;
    const auto subscription = setup.finished().subscribe([&](bool) { ++finishedChanges; });

    h.transport.statuses[42] = permissionStatus::granted;
    h.advance(1);
    ASSERT_TRUE(setup.isReady());
    EXPECT_EQ(finishedChanges, 1);
    EXPECT_EQ(h.defaults.writes(), 1);
    const auto steps = setup.steps().get();

    // Nothing the system does afterwards reopens it, and the preference is not written again.
    h.loginItem.current = LoginItemStatus::notRegistered;
    h.transport.statuses[42] = permissionStatus::refused;
    h.refresh();
    setup.perform(steps[0]);
    h.advance(10);
    EXPECT_TRUE(setup.isReady());
    EXPECT_EQ(finishedChanges, 1);
    EXPECT_EQ(h.defaults.writes(), 1);
    EXPECT_EQ(setup.steps().get(), steps);

    // The next launch starts finished and never looks at the system.
    const auto queries = h.transport.queries.size();
    const auto calls = h.browserCalls;
    auto& next = h.make();
    EXPECT_TRUE(next.isReady());
    EXPECT_THAT(next.steps().get(), IsEmpty());
    EXPECT_EQ(h.timers(), 0u);
    EXPECT_EQ(h.transport.queries.size(), queries);
    EXPECT_EQ(h.browserCalls, calls);
}

TEST(Setup, PerformingTheLoginStep)
{
    struct Case {
        const char* name;
        LoginItemStatus before;
        LoginItemStatus afterRegistering;
        int registrations;
        int settingsOpened;
        State after;
        int grants;
    };
    const Case cases[] = {
        { "pending, registered", LoginItemStatus::notRegistered, LoginItemStatus::enabled, 1, 0, State::done, 1 },
        { "pending, needs approval", LoginItemStatus::notRegistered, LoginItemStatus::requiresApproval, 1, 1,
            State::needsSettings, 0 },
        { "pending, registration fails", LoginItemStatus::notFound, LoginItemStatus::notRegistered, 1, 1,
            State::pending, 0 },
        { "needs settings", LoginItemStatus::requiresApproval, LoginItemStatus::enabled, 0, 1, State::needsSettings,
            0 },
        { "done", LoginItemStatus::enabled, LoginItemStatus::notRegistered, 0, 0, State::done, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.addBrowser(firefoxID, "Firefox", true, 42);
        h.loginItem.current = c.before;
        h.loginItem.afterRegistering = c.afterRegistering;
        auto& setup = h.make();

        setup.perform(setup.steps().get()[0]);
        EXPECT_EQ(h.loginItem.registrations, c.registrations);
        EXPECT_EQ(h.loginItem.settingsOpened, c.settingsOpened);
        EXPECT_EQ(h.stateOf("login"), c.after) << "the action refreshes at once";
        EXPECT_EQ(h.grants, c.grants);
        EXPECT_THAT(h.workspace.openedURLs(), IsEmpty());
        h.scheduler.sim.drainAll();
        EXPECT_EQ(h.stateOf("login"), c.after);
        EXPECT_EQ(h.grants, c.grants) << "the browsers' states that follow count nothing twice";
    }
}

TEST(Setup, PerformingTheShellExtensionStep)
{
    struct Case {
        const char* name;
        ShellExtensionStatus before;
        ShellExtensionStatus afterEnabling;
        int enableRequests;
        int settingsOpened;
        State after;
        bool ready;
    };
    const Case cases[] = {
        { "disabled, switched on", ShellExtensionStatus::disabled, ShellExtensionStatus::enabled, 1, 0, State::done,
            true },
        { "disabled, the shell refuses", ShellExtensionStatus::disabled, ShellExtensionStatus::failed, 1, 0,
            State::needsSettings, false },
        { "not loaded until the next login", ShellExtensionStatus::notLoaded, ShellExtensionStatus::enabled, 0, 1,
            State::needsSettings, false },
        { "failed", ShellExtensionStatus::failed, ShellExtensionStatus::enabled, 0, 1, State::needsSettings, false },
        { "enabled", ShellExtensionStatus::enabled, ShellExtensionStatus::disabled, 0, 0, State::done, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.addBrowser(firefoxID, "Firefox", true, 42, permissionStatus::granted);
        h.loginItem.current = LoginItemStatus::enabled;
        h.withShellExtension = true;
        h.shellExtension.current = c.before;
        h.shellExtension.afterEnabling = c.afterEnabling;
        auto& setup = h.make();

        setup.perform(h.step("shell-extension"));
        EXPECT_EQ(h.shellExtension.enableRequests, c.enableRequests);
        EXPECT_EQ(h.shellExtension.settingsOpened, c.settingsOpened);
        EXPECT_EQ(h.stateOf("shell-extension"), c.after) << "the action refreshes at once";
        EXPECT_EQ(setup.isReady(), c.ready);
        EXPECT_EQ(h.grants, c.ready && c.before != ShellExtensionStatus::enabled ? 1 : 0);
        EXPECT_EQ(h.loginItem.registrations, 0);
        EXPECT_THAT(h.workspace.openedURLs(), IsEmpty());
    }
}

TEST(Setup, AShellExtensionSwitchedOnElsewhereFinishesTheSetupAtTheNextTick)
{
    Harness h;
    h.addBrowser(firefoxID, "Firefox", true, 42, permissionStatus::granted);
    h.loginItem.current = LoginItemStatus::enabled;
    h.withShellExtension = true;
    h.shellExtension.current = ShellExtensionStatus::disabled;
    auto& setup = h.make();
    ASSERT_FALSE(setup.isReady());

    // The user switches it on in the shell's Extensions app.
    h.shellExtension.current = ShellExtensionStatus::enabled;
    h.advance(Setup::refreshInterval);
    EXPECT_TRUE(setup.isReady());
    EXPECT_EQ(h.grants, 1);
    EXPECT_EQ(h.timers(), 0u);
}

TEST(Setup, PerformingABrowserStep)
{
    struct Case {
        const char* name;
        bool running;
        std::int32_t status;
        std::optional<std::int32_t> answer;
        std::vector<std::string> openedURLs;
        std::size_t launches;
        std::size_t asks;
        State after;
        int grants;
    };
    const Case cases[] = {
        { "done", true, permissionStatus::granted, std::nullopt, {}, 0, 0, State::done, 0 },
        { "refused", true, permissionStatus::refused, permissionStatus::granted, { settingsURL }, 0, 0,
            State::needsSettings, 0 },
        { "pending, the user consents", true, permissionStatus::wouldRequireConsent, permissionStatus::granted, {}, 0,
            1, State::done, 1 },
        { "pending, the user declines", true, permissionStatus::wouldRequireConsent, permissionStatus::refused, {}, 0,
            1, State::needsSettings, 0 },
        { "pending and not running: launched first", false, permissionStatus::wouldRequireConsent,
            permissionStatus::granted, {}, 1, 1, State::done, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.addBrowser(firefoxID, "Firefox", true);
        h.addBrowser(chromiumID, "Chromium", false);
        h.transport.statuses[41] = c.status;
        if (c.answer)
            h.transport.answers[41] = *c.answer;
        if (c.running)
            h.run(chromiumID, 41);
        else
            h.launchPIDs[chromiumID] = 41;
        auto& setup = h.make();
        const auto step = h.step(chromiumID);

        setup.perform(step);
        EXPECT_TRUE(h.transport.asks().empty()) << "nothing asks on the main thread";
        h.scheduler.sim.drainAll();
        EXPECT_EQ(h.workspace.openedURLs(), c.openedURLs);
        EXPECT_EQ(h.workspace.launchedHidden().size(), c.launches);
        EXPECT_EQ(h.transport.asks().size(), c.asks);
        EXPECT_EQ(h.stateOf(chromiumID), c.after) << "the request's completion refreshes";
        EXPECT_EQ(h.grants, c.grants);
        EXPECT_EQ(h.loginItem.registrations + h.loginItem.settingsOpened, 0);
    }
}

TEST(Setup, RequestAutomationCompletesExactlyOnceOnTheMainThread)
{
    struct Case {
        const char* name;
        bool running;
        bool installed;
        Launch launch;
        std::size_t launches;
        std::optional<std::int32_t> askedPID;
    };
    const Case cases[] = {
        { "running", true, true, Launch::starts, 0, 41 },
        { "launched hidden", false, true, Launch::starts, 1, 77 },
        { "launch fails", false, true, Launch::fails, 1, std::nullopt },
        { "launch reports back twice", false, true, Launch::reportsTwice, 1, 77 },
        { "not installed", false, false, Launch::starts, 0, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.installed)
            h.addBrowser(chromiumID, "Chromium", false);
        if (c.running)
            h.run(chromiumID, 41);
        h.launch = c.launch;
        h.launchPIDs[chromiumID] = 77;
        h.transport.answers[c.askedPID.value_or(0)] = permissionStatus::granted;

        int completions = 0;
        bool onMain = true;
        std::size_t asksBeforeCompletion = 0;
        Setup::requestAutomation(h.scheduler, h.workspace, h.transport, chromiumID, [&] {
            ++completions;
            onMain = onMain && h.scheduler.inPostedTask && !h.scheduler.inBackground;
            asksBeforeCompletion = h.transport.asks().size();
        });
        EXPECT_EQ(completions, 0) << "never called before the request returns";
        h.scheduler.sim.drainAll();
        h.advance(5);

        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(onMain);
        ASSERT_EQ(h.workspace.launchedHidden().size(), c.launches);
        if (c.launches > 0) {
            EXPECT_EQ(h.workspace.launchedHidden()[0], "/usr/share/applications/org.chromium.Chromium.desktop");
        }
        const auto asks = h.transport.asks();
        EXPECT_EQ(asksBeforeCompletion, asks.size());
        ASSERT_EQ(asks.size(), c.askedPID ? 1u : 0u);
        if (c.askedPID) {
            EXPECT_EQ(asks[0].target, EventDescriptor::processIdentifier(*c.askedPID));
            EXPECT_TRUE(asks[0].inBackground);
        }
        EXPECT_EQ(h.transport.queries.size(), asks.size()) << "only the asking query";
    }
}

TEST(Setup, RequestAutomationWithoutCompletionDoesNotCrash)
{
    Harness h;
    h.addBrowser(chromiumID, "Chromium", false, 41);
    Setup::requestAutomation(h.scheduler, h.workspace, h.transport, chromiumID, {});
    h.scheduler.sim.drainAll();
    EXPECT_EQ(h.transport.asks().size(), 1u);
}

TEST(Setup, AutomationStateMapsThePermissionStatus)
{
    const std::pair<std::int32_t, State> statuses[] = {
        { permissionStatus::granted, State::done },
        { permissionStatus::refused, State::needsSettings },
        { permissionStatus::wouldRequireConsent, State::pending },
        { permissionStatus::targetNotRunning, State::pending },
        { 1, State::pending },
    };
    for (const auto prompt : { PermissionPrompt::doNotAsk, PermissionPrompt::askIfNeeded }) {
        for (const auto& [status, state] : statuses) {
            SCOPED_TRACE(testing::Message() << status << (prompt == PermissionPrompt::askIfNeeded ? " asking" : ""));
            Harness h;
            h.addBrowser(chromiumID, "Chromium", false, 41, status);
            EXPECT_EQ(Setup::automationState(h.workspace, h.transport, chromiumID, prompt), state);
            ASSERT_EQ(h.transport.queries.size(), 1u);
            const auto& query = h.transport.queries[0];
            EXPECT_EQ(query.target, EventDescriptor::processIdentifier(41));
            EXPECT_EQ(query.eventClass, fourCharCode("core"));
            EXPECT_EQ(query.eventID, fourCharCode("getd"));
            EXPECT_EQ(query.prompt, prompt);
        }
    }
}

TEST(Setup, AutomationStateAsksTheFirstLiveProcessOnly)
{
    struct Case {
        const char* name;
        std::vector<RunningInstance> instances;
        std::optional<std::int32_t> asked;
    };
    const Case cases[] = {
        { "not running", {}, std::nullopt },
        { "only an exited process", { { 40, true } }, std::nullopt },
        { "several processes", { { 41, false }, { 42, false } }, 41 },
        { "an exited process first", { { 40, true }, { 41, false } }, 41 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.addBrowser(chromiumID, "Chromium", false);
        h.workspace.setRunningInstances(chromiumID, c.instances);
        h.transport.statuses[41] = permissionStatus::granted;
        const auto state = Setup::automationState(h.workspace, h.transport, chromiumID, PermissionPrompt::doNotAsk);
        EXPECT_EQ(state.has_value(), c.asked.has_value());
        ASSERT_EQ(h.transport.queries.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(h.transport.queries[0].target, EventDescriptor::processIdentifier(*c.asked));
        }
    }
}

TEST(Setup, TheOwnerMayLetGoOfTheSetupWhenItFinishes)
{
    for (const bool fromObserver : { true, false }) {
        SCOPED_TRACE(fromObserver ? "from the finished observer" : "from onGrant");
        Harness h;
        h.loginItem.current = LoginItemStatus::enabled;
        h.addBrowser(firefoxID, "Firefox", true, 42);
        auto& setup = h.make();
        Subscription subscription;
        if (fromObserver)
            subscription = setup.finished().subscribe([&](bool) { h.setup.reset(); });
        else
            h.onGrant = [&] { h.setup.reset(); };

        h.transport.statuses[42] = permissionStatus::granted;
        h.refresh();
        EXPECT_FALSE(h.setup);
        EXPECT_TRUE(h.defaults.boolValue(Setup::doneKey));
        EXPECT_EQ(h.timers(), 0u);
    }
}

TEST(Setup, AGoneSetupStopsItsTimerAndIgnoresLateCompletions)
{
    Harness h;
    h.addBrowser(firefoxID, "Firefox", true, 42);
    h.transport.answers[42] = permissionStatus::granted;
    auto& setup = h.make();
    ASSERT_EQ(h.timers(), 1u);
    setup.perform(h.step(firefoxID));
    const auto calls = h.browserCalls;

    h.setup.reset();
    EXPECT_EQ(h.timers(), 0u);
    h.scheduler.sim.drainAll();
    h.advance(5);
    EXPECT_EQ(h.transport.asks().size(), 1u) << "the request itself still runs";
    EXPECT_EQ(h.browserCalls, calls);
    EXPECT_EQ(h.grants, 0);
}

} // namespace
} // namespace test
} // namespace balcora
