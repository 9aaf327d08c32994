#include "setup/Setup.h"

#include "browser/EventDescriptor.h"
#include "platform/LoginItem.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"
#include "platform/ShellExtension.h"
#include "platform/Workspace.h"
#include "setup/Texts.h"

#include <algorithm>
#include <utility>

namespace balcora {

namespace {

// An exited process cannot be asked anything, so it does not count as running.
std::optional<std::int32_t> firstLiveProcess(const std::vector<RunningInstance>& instances)
{
    const auto it = std::find_if(instances.begin(), instances.end(), [](const auto& i) { return !i.terminated; });
    if (it == instances.end())
        return std::nullopt;
    return it->processID;
}

Setup::State loginState(LoginItemStatus status)
{
    switch (status) {
    case LoginItemStatus::enabled:
        return Setup::State::done;
    case LoginItemStatus::requiresApproval:
        return Setup::State::needsSettings;
    case LoginItemStatus::notRegistered:
    case LoginItemStatus::notFound:
        break;
    }
    return Setup::State::pending;
}

Setup::State shellExtensionState(ShellExtensionStatus status)
{
    switch (status) {
    case ShellExtensionStatus::enabled:
        return Setup::State::done;
    case ShellExtensionStatus::disabled:
        return Setup::State::pending;
    // Only a new login or the shell's own extension manager can help these.
    case ShellExtensionStatus::notLoaded:
    case ShellExtensionStatus::failed:
        break;
    }
    return Setup::State::needsSettings;
}

} // namespace

std::shared_ptr<Setup> Setup::create(SetupServices services, BrowserList browsers)
{
    std::shared_ptr<Setup> setup(new Setup(std::move(services), std::move(browsers)));
    setup->start();
    return setup;
}

Setup::Setup(SetupServices services, BrowserList browsers)
    : m_services(std::move(services))
    , m_browsers(std::move(browsers))
    , m_finished(m_services.defaults.boolValue(doneKey))
{
}

Setup::~Setup()
{
    stopTimer();
    for (const auto& [center, token] : m_observers)
        center->removeObserver(token);
}

void Setup::start()
{
    if (m_finished.get())
        return;
    refresh();
    if (m_finished.get())
        return;
    // Nobody can grant anything while the machine sleeps or the session is away.
    using namespace notifications;
    observe(m_services.workspaceCenter, willSleep, InactivityReason::sleep, true);
    observe(m_services.workspaceCenter, didWake, InactivityReason::sleep, false);
    observe(m_services.workspaceCenter, screensDidSleep, InactivityReason::display, true);
    observe(m_services.workspaceCenter, screensDidWake, InactivityReason::display, false);
    observe(m_services.workspaceCenter, sessionDidResignActive, InactivityReason::session, true);
    observe(m_services.workspaceCenter, sessionDidBecomeActive, InactivityReason::session, false);
    observe(m_services.distributedCenter, screenIsLocked, InactivityReason::lock, true);
    observe(m_services.distributedCenter, screenIsUnlocked, InactivityReason::lock, false);
    startTimer();
}

void Setup::observe(NotificationCenter* center, std::string_view name, InactivityReason reason, bool inactive)
{
    if (!center)
        return;
    const auto token = center->addObserver(name, [weak = weak_from_this(), reason, inactive] {
        if (auto setup = weak.lock())
            setup->sessionChanged(reason, inactive);
    });
    m_observers.emplace_back(center, token);
}

void Setup::sessionChanged(InactivityReason reason, bool inactive)
{
    if (m_finished.get())
        return;
    if (inactive) {
        m_inactive.emplace(reason);
        stopTimer();
        return;
    }
    if (m_inactive.erase(reason) == 0 || !m_inactive.empty() || m_timer)
        return;
    // What changed meanwhile shows at once, not a second later.
    refresh();
    if (!m_finished.get())
        startTimer();
}

void Setup::startTimer()
{
    // A coarse timer: with the same slack as the tracker's tick, the event loop serves both in one wakeup.
    m_timer = m_services.scheduler.scheduleTimer(
        refreshInterval, TimerRepeat::repeating, refreshTolerance, [weak = weak_from_this()] {
            if (auto setup = weak.lock())
                setup->refresh();
        });
}

void Setup::stopTimer()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
}

std::vector<Setup::Step> Setup::required() const
{
    std::vector<Step> result;
    std::copy_if(m_steps.get().begin(), m_steps.get().end(), std::back_inserter(result),
        [](const Step& s) { return !s.optional; });
    return result;
}

std::vector<Setup::Step> Setup::optional() const
{
    std::vector<Step> result;
    std::copy_if(m_steps.get().begin(), m_steps.get().end(), std::back_inserter(result),
        [](const Step& s) { return s.optional; });
    return result;
}

int Setup::completed() const
{
    return static_cast<int>(std::count_if(m_steps.get().begin(), m_steps.get().end(),
        [](const Step& s) { return !s.optional && s.state == State::done; }));
}

Setup::Step Setup::loginStep() const
{
    return { std::string(loginStepID), std::string(texts::loginStep), loginState(m_services.loginItem.status()),
        false };
}

std::optional<Setup::Step> Setup::shellExtensionStep() const
{
    if (!m_services.shellExtension)
        return std::nullopt;
    return Step { std::string(shellExtensionStepID), std::string(texts::shellExtensionStep),
        shellExtensionState(m_services.shellExtension->status()), false };
}

void Setup::refresh()
{
    if (m_finished.get() || !m_browsers)
        return;
    // One read at a time: with a silent bus a read takes a while, and the ticks must not pile up.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    readPermissions();
}

void Setup::readPermissions()
{
    auto browsers = m_browsers();
    std::vector<std::string> ids;
    ids.reserve(browsers.size());
    for (const auto& browser : browsers)
        ids.push_back(browser.id);
    m_reading = true;
    m_readAgain = false;
    readAutomationStates(m_services.scheduler, m_services.workspace, m_services.transport, std::move(ids),
        [weak = weak_from_this(), browsers = std::move(browsers)](const AutomationReadings& readings) {
            const auto setup = weak.lock();
            if (!setup)
                return;
            setup->m_reading = false;
            if (setup->m_finished.get())
                return;
            setup->update(&browsers, readings);
            if (std::exchange(setup->m_readAgain, false))
                setup->refresh();
        });
}

void Setup::update(const std::vector<Browser>* browsers, const AutomationReadings& readings)
{
    // Observers and the callback may let go of the setup; it stays alive until the update is over.
    const auto self = shared_from_this();

    const auto& current = m_steps.get();
    auto previous = [&current](const std::string& id) -> const Step* {
        const auto it = std::find_if(current.begin(), current.end(), [&id](const Step& s) { return s.id == id; });
        return it == current.end() ? nullptr : &*it;
    };

    std::vector<Step> next;
    next.push_back(loginStep());
    if (auto step = shellExtensionStep())
        next.push_back(std::move(*step));
    if (!browsers)
        std::copy_if(current.begin(), current.end(), std::back_inserter(next),
            [](const Step& s) { return s.id != loginStepID && s.id != shellExtensionStepID; });
    const auto answeredBefore = m_answered;
    static const std::vector<Browser> none;
    for (const auto& browser : browsers ? *browsers : none) {
        const auto* before = previous(browser.id);
        std::optional<State> state;
        if (const auto it = readings.find(browser.id); it != readings.end()) {
            state = it->second.state;
            if (state)
                m_answered.insert(browser.id);
        }
        next.push_back({ browser.id, std::string(texts::browserStepPrefix) + browser.name,
            state.value_or(before ? before->state : State::pending), !browser.isDefault });
    }

    // Until the first states came back there were no steps, and nothing counts as newly done.
    bool newlyDone = false;
    if (m_permissionsRead) {
        newlyDone = std::any_of(next.begin(), next.end(), [&previous, &answeredBefore](const Step& s) {
            if (s.state != State::done)
                return false;
            const auto* before = previous(s.id);
            if (!before)
                return true;
            // A browser's pending that no answer gave (not running yet, or silent) is no state to change from.
            const bool browser = s.id != loginStepID && s.id != shellExtensionStepID;
            return before->state != State::done && (!browser || answeredBefore.contains(s.id));
        });
    }
    m_permissionsRead = true;

    m_steps.set(std::move(next));

    const auto& now = m_steps.get();
    const bool allRequiredDone
        = std::all_of(now.begin(), now.end(), [](const Step& s) { return s.optional || s.state == State::done; });
    if (allRequiredDone) {
        m_finished.set(true);
        m_services.defaults.set(doneKey, PlistValue(true));
        stopTimer();
    }

    // The callback may show the panel, which reads the steps, so it comes after they are in place.
    if (newlyDone && m_onGrant) {
        auto onGrant = m_onGrant;
        onGrant();
    }
}

void Setup::perform(const Step& step)
{
    if (step.state == State::done)
        return;
    auto& loginItem = m_services.loginItem;

    if (step.id == loginStepID) {
        if (step.state == State::needsSettings) {
            loginItem.openSettings();
            return;
        }
        // A failed registration shows through the status read below and at the next refresh.
        (void)loginItem.registerItem();
        if (loginItem.status() != LoginItemStatus::enabled)
            loginItem.openSettings();
        // The login step answers at once; the browsers' states follow from the background.
        if (m_permissionsRead && !m_finished.get())
            update(nullptr, {});
        refresh();
        return;
    }

    if (step.id == shellExtensionStepID) {
        auto* extension = m_services.shellExtension;
        if (!extension)
            return;
        // A refusal shows at a later refresh as needsSettings, whose action opens the settings.
        if (step.state == State::pending)
            extension->enable();
        else
            extension->openSettings();
        // Like the login step, the extension's step answers at once.
        if (m_permissionsRead && !m_finished.get())
            update(nullptr, {});
        refresh();
        return;
    }

    if (step.state == State::needsSettings) {
        if (!m_services.automationSettingsURL.empty())
            m_services.workspace.openURL(m_services.automationSettingsURL);
        return;
    }
    // The answer to what the user asks for is news, whatever came before.
    m_answered.insert(step.id);
    requestAutomation(
        m_services.scheduler, m_services.workspace, m_services.transport, step.id, [weak = weak_from_this()] {
            if (auto setup = weak.lock())
                setup->refresh();
        });
}

void Setup::requestAutomation(Scheduler& scheduler, Workspace& workspace, EventTransport& transport,
    const std::string& entryID, std::function<void()> completion)
{
    // Shared by the launch's callback, so a launch that reports back twice still asks once.
    struct Request {
        Scheduler& scheduler;
        Workspace& workspace;
        EventTransport& transport;
        std::string entryID;
        std::function<void()> completion;
        bool asked = false;

        static void ask(const std::shared_ptr<Request>& request)
        {
            if (std::exchange(request->asked, true))
                return;
            request->scheduler.runInBackground([request] {
                // Only the prompt matters here; the caller reads the outcome afterwards.
                (void)automationState(
                    request->workspace, request->transport, request->entryID, PermissionPrompt::askIfNeeded);
                request->scheduler.postToMain([request] {
                    if (auto completion = std::exchange(request->completion, {}))
                        completion();
                });
            });
        }
    };
    auto request
        = std::make_shared<Request>(Request { scheduler, workspace, transport, entryID, std::move(completion) });

    if (firstLiveProcess(workspace.runningInstances(entryID))) {
        Request::ask(request);
        return;
    }
    if (const auto path = workspace.applicationPath(entryID)) {
        workspace.launchHidden(*path, [request] { Request::ask(request); });
        return;
    }
    Request::ask(request);
}

std::optional<Setup::State> Setup::automationState(
    Workspace& workspace, EventTransport& transport, const std::string& entryID, PermissionPrompt ask)
{
    return readAutomation(workspace, transport, entryID, ask).state;
}

Setup::AutomationReading Setup::readAutomation(
    Workspace& workspace, EventTransport& transport, const std::string& entryID, PermissionPrompt ask)
{
    const auto processID = firstLiveProcess(workspace.runningInstances(entryID));
    if (!processID)
        return {};
    const auto status = transport.determinePermission(
        EventDescriptor::processIdentifier(*processID), codes::coreSuite, codes::getData, ask);
    switch (status) {
    case permissionStatus::granted:
        return { true, State::done };
    case permissionStatus::refused:
        return { true, State::needsSettings };
    case permissionStatus::timedOut:
        // A silent bus is no refusal: the state is unknown.
        return { true, std::nullopt };
    default:
        return { true, State::pending };
    }
}

void Setup::readAutomationStates(Scheduler& scheduler, Workspace& workspace, EventTransport& transport,
    std::vector<std::string> entryIDs, std::function<void(AutomationReadings)> completion)
{
    scheduler.runInBackground(
        [&scheduler, &workspace, &transport, entryIDs = std::move(entryIDs), completion = std::move(completion)]() mutable {
            AutomationReadings readings;
            for (const auto& id : entryIDs)
                readings[id] = readAutomation(workspace, transport, id, PermissionPrompt::doNotAsk);
            scheduler.postToMain([completion = std::move(completion), readings = std::move(readings)]() mutable {
                if (completion)
                    completion(std::move(readings));
            });
        });
}

} // namespace balcora
