#pragma once

#include "base/Signal.h"
#include "browser/Browser.h"
#include "browser/EventTransport.h"
#include "platform/NotificationCenter.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace balcora {

class LoginItem;
class Preferences;
class ShellExtension;
class Scheduler;
class Timer;
class Workspace;

// Everything the setup is given; it keeps references, so the services outlive it and every
// permission request it starts. The workspace's running instances and the transport's permission
// query are used from the scheduler's background queue, never from the main thread, which a
// silent accessibility bus would hold.
struct SetupServices {
    Scheduler& scheduler;
    Preferences& defaults;
    Workspace& workspace;
    LoginItem& loginItem;
    EventTransport& transport;
    // Where the user changes the automation permission; opened for a refused browser.
    std::string automationSettingsURL;
    // The shell extension the session needs to follow the front window, or none when it needs none.
    ShellExtension* shellExtension = nullptr;
    // Where sleep, wake and the session's activity (workspace) and the screen lock (distributed)
    // are told: the refresh rests meanwhile. Without them it never rests.
    NotificationCenter* workspaceCenter = nullptr;
    NotificationCenter* distributedCenter = nullptr;
};

// The first-run steps: start at login, the shell extension where the session needs one, and
// permission to read each browser's tab.
// Used on the main thread only.
class Setup final : public std::enable_shared_from_this<Setup> {
public:
    enum class State { pending, done, needsSettings };

    struct Step {
        std::string id;
        std::string name;
        State state = State::pending;
        bool optional = false;

        bool operator==(const Step&) const = default;
    };

    using BrowserList = std::function<std::vector<Browser>()>;

    // One application's permission as read from the system.
    struct AutomationReading {
        bool running = false;
        // None while running: the system gave no answer in time, so the state is unknown.
        std::optional<State> state;
    };
    using AutomationReadings = std::map<std::string, AutomationReading>;

    static constexpr std::string_view doneKey = "setupDoneV1";
    static constexpr std::string_view loginStepID = "login";
    static constexpr std::string_view shellExtensionStepID = "shell-extension";
    static constexpr double refreshInterval = 1.0;
    static constexpr double refreshTolerance = 0.05;

    // Builds the setup; unless it finished before, refreshes at once and, while still unfinished
    // once the permissions are known, every second, except while the machine sleeps or the session
    // is locked or inactive, with a refresh at once when it comes back. An empty browser list
    // function leaves the steps empty.
    static std::shared_ptr<Setup> create(SetupServices services, BrowserList browsers);

    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
    ~Setup();

    // Published state.
    const Published<std::vector<Step>>& steps() const { return m_steps; }
    const Published<bool>& finished() const { return m_finished; }

    // Sets the callback run when a refresh finds a step newly done.
    void setOnGrant(std::function<void()> onGrant) { m_onGrant = std::move(onGrant); }

    // The steps that hold the setup back, and the others, in order.
    std::vector<Step> required() const;
    std::vector<Step> optional() const;
    // The number of required steps done; the progress the setup view shows.
    int completed() const;
    int done() const { return completed(); }
    // Whether the setup is finished and the panel can be shown.
    bool isReady() const { return m_finished.get(); }
    // Whether the once-a-second refresh is waiting for the session to come back.
    bool resting() const { return !m_inactive.empty(); }

    // Recomputes the steps from the system once the browsers' permission states come back from
    // the background queue (the steps stay empty until the first answer). May then finish the
    // setup and call the grant callback.
    void refresh();

    // Runs the action of the step's row for its state.
    void perform(const Step& step);

    // Asks for permission to automate the application, launching it hidden first when it is not
    // running; the completion runs exactly once, on the main thread.
    static void requestAutomation(Scheduler& scheduler, Workspace& workspace, EventTransport& transport,
        const std::string& entryID, std::function<void()> completion);

    // The permission state for the running application, or none when it is not running or the
    // system did not answer in time; with askIfNeeded it may prompt the user and waits for the answer.
    // It may wait, so never on the main thread.
    static std::optional<State> automationState(
        Workspace& workspace, EventTransport& transport, const std::string& entryID, PermissionPrompt ask);
    static AutomationReading readAutomation(
        Workspace& workspace, EventTransport& transport, const std::string& entryID, PermissionPrompt ask);

    // Reads the applications' permission states, without asking, on the scheduler's background
    // queue; the completion gets them on the main thread.
    static void readAutomationStates(Scheduler& scheduler, Workspace& workspace, EventTransport& transport,
        std::vector<std::string> entryIDs, std::function<void(AutomationReadings)> completion);

private:
    Setup(SetupServices services, BrowserList browsers);
    void start();
    Step loginStep() const;
    std::optional<Step> shellExtensionStep() const;
    void stopTimer();
    void startTimer();
    void readPermissions();
    // Publishes the steps: the login step, then the browsers with the states read (a browser not
    // running, or whose state is unknown, keeps its previous state); without browsers, the
    // current browser steps.
    void update(const std::vector<Browser>* browsers, const AutomationReadings& readings);
    void observe(NotificationCenter* center, std::string_view name, InactivityReason reason, bool inactive);
    void sessionChanged(InactivityReason reason, bool inactive);

    SetupServices m_services;
    BrowserList m_browsers;
    Published<std::vector<Step>> m_steps;
    Published<bool> m_finished { false };
    std::function<void()> m_onGrant;
    std::shared_ptr<Timer> m_timer;
    // Permission states have come back at least once; the steps stay empty before that.
    bool m_permissionsRead = false;
    bool m_reading = false;
    bool m_readAgain = false;
    // Browsers that have answered, or that the user asked: until then the pending a browser shows is
    // no answer, and its first one is what the state was all along, not a grant.
    std::set<std::string> m_answered;
    std::set<InactivityReason> m_inactive;
    std::vector<std::pair<NotificationCenter*, ObserverToken>> m_observers;
};

} // namespace balcora
