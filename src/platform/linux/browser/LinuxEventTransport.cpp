#include "platform/linux/browser/LinuxEventTransport.h"

#include "browser/BrowserDialect.h"
#include "browser/ChromiumSession.h"
#include "platform/linux/browser/AtspiClient.h"
#include "platform/linux/browser/ConsentDialog.h"

#include <QDBusConnection>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace balcora {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A permission query without a prompt runs on the main thread, so it must answer quickly.
constexpr auto quickQuery = std::chrono::milliseconds(500);
// After consent, how long the browser may take to appear on the accessibility bus.
constexpr auto joinWait = std::chrono::milliseconds(3000);

bool processAlive(std::int32_t processID) { return processID > 0 && (::kill(processID, 0) == 0 || errno == EPERM); }

// Seconds since the process started: its start time in /proc against the system's uptime.
std::optional<double> processAge(std::int32_t processID)
{
    std::ifstream statFile("/proc/" + std::to_string(processID) + "/stat");
    std::string line;
    if (!std::getline(statFile, line))
        return std::nullopt;
    // The name in parentheses may hold spaces; the fields after it start with the third.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string skipped;
    for (int field = 3; field < 22 && fields >> skipped; ++field) {
    }
    unsigned long long startTicks = 0;
    double uptime = 0;
    std::ifstream uptimeFile("/proc/uptime");
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!(fields >> startTicks) || !(uptimeFile >> uptime) || ticksPerSecond <= 0)
        return std::nullopt;
    return uptime - static_cast<double>(startTicks) / static_cast<double>(ticksPerSecond);
}

std::string readLink(const std::string& path)
{
    std::error_code error;
    const auto target = fs::read_symlink(path, error);
    return error ? std::string() : target.string();
}

std::string executableOf(std::int32_t processID) { return readLink("/proc/" + std::to_string(processID) + "/exe"); }

std::string commandName(std::int32_t processID)
{
    std::ifstream in("/proc/" + std::to_string(processID) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool isDirectory(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

EventDescriptor replyWithAddress(const std::string& address)
{
    auto reply = EventDescriptor::appleEvent(fourCharCode("aevt"), fourCharCode("ansr"), EventDescriptor::null(), 0, 0);
    reply.setParamDescriptor(codes::directObject, EventDescriptor::string(address));
    return reply;
}

EventDescriptor replyWithError(std::int32_t error)
{
    auto reply = EventDescriptor::appleEvent(fourCharCode("aevt"), fourCharCode("ansr"), EventDescriptor::null(), 0, 0);
    reply.setParamDescriptor(codes::errorNumber, EventDescriptor::int32(error));
    return reply;
}

// Runs jobs one at a time on a thread of its own; a caller waits for its job only until its deadline,
// so a call that blocks inside D-Bus or the file system never holds the caller longer.
class Worker {
public:
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker()
    {
        {
            std::lock_guard guard(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Whether the work ran to its end before the deadline.
    bool run(std::function<void()> work, Clock::time_point deadline)
    {
        auto job = std::make_shared<Job>();
        job->work = std::move(work);
        job->deadline = deadline;
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(job);
        m_wake.notify_all();
        const bool done = m_doneChanged.wait_until(lock, deadline, [&] { return job->done; });
        // A job still queued at its deadline is dropped; one running finishes on its own.
        job->abandoned = !done;
        return done;
    }

private:
    struct Job {
        std::function<void()> work;
        Clock::time_point deadline;
        bool done = false;
        bool abandoned = false;
    };

    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            auto job = m_jobs.front();
            m_jobs.pop_front();
            if (job->abandoned || Clock::now() >= job->deadline)
                continue;
            lock.unlock();
            job->work();
            lock.lock();
            job->done = true;
            m_doneChanged.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_doneChanged;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

struct LinuxEventTransport::Core {
    explicit Core(QDBusConnection bus) : atspi(std::move(bus)) {}

    // Touched only on the worker's thread.
    AtspiClient atspi;
    std::map<std::int32_t, std::unique_ptr<ChromiumSessionReader>> sessions;

    // Touched under the lock from any thread.
    std::mutex lock;
    std::set<std::string> declined; // executables whose reading the user declined in this run
    std::map<std::int32_t, std::int32_t> lastStatus;
    Statistics statistics;

    Consent consent;
    FrontWindow frontWindow;
    std::chrono::milliseconds joinGrace { 0 };
    // Last, so that it stops before the rest goes: jobs point at the members above.
    Worker worker;

    ChromiumSessionReader* session(std::int32_t processID)
    {
        if (auto it = sessions.find(processID); it != sessions.end())
            return it->second.get();
        for (auto it = sessions.begin(); it != sessions.end();) {
            it = processAlive(it->first) ? std::next(it) : sessions.erase(it);
        }
        const auto directory = sessionDirectory(processID);
        if (!directory)
            return nullptr;
        return sessions.emplace(processID, std::make_unique<ChromiumSessionReader>(*directory)).first->second.get();
    }

    bool sessionReadable(std::int32_t processID)
    {
        auto* reader = session(processID);
        return reader && reader->read().state == ChromiumSessionReader::State::readable;
    }

    struct Probe {
        std::optional<bool> enabled;
        bool readable = false;
    };

    Probe probe(std::int32_t processID, Clock::time_point deadline)
    {
        Probe result;
        result.enabled = atspi.isEnabled(deadline);
        if (result.enabled == true)
            result.readable = atspi.applicationOf(processID, deadline).has_value() || sessionReadable(processID);
        return result;
    }

    std::optional<EventDescriptor> answer(const TabRequest& request, Clock::time_point deadline)
    {
        const auto attribute = request.chromium ? AtspiClient::AddressAttribute::uri : AtspiClient::AddressAttribute::docURL;
        std::optional<std::string> frontTitle;
        if (frontWindow) {
            // "Window 1" is the front one, when it is this process's.
            const auto [processID, title] = frontWindow();
            if (processID == request.processID)
                frontTitle = title;
        }
        const auto result = atspi.documentAddress(request.processID, attribute, deadline, frontTitle);
        switch (result.outcome) {
        case AtspiClient::Outcome::found:
            return replyWithAddress(result.url);
        case AtspiClient::Outcome::noDocument:
            return replyWithError(replyError::noSuchObject);
        case AtspiClient::Outcome::privateWindow:
            return replyWithError(replyError::privateWindow);
        case AtspiClient::Outcome::notOnBus:
        case AtspiClient::Outcome::unavailable:
            break;
        }
        if (!request.chromium)
            return std::nullopt;
        auto* reader = session(request.processID);
        if (!reader)
            return std::nullopt;
        {
            std::lock_guard guard(lock);
            ++statistics.sessionFileReads;
        }
        const auto snapshot = reader->read();
        if (snapshot.state != ChromiumSessionReader::State::readable)
            return std::nullopt;
        return snapshot.url ? replyWithAddress(*snapshot.url) : replyWithError(replyError::noSuchObject);
    }
};

LinuxEventTransport::LinuxEventTransport(QDBusConnection sessionBus, Consent consent, FrontWindow frontWindow,
                                         std::chrono::milliseconds joinGrace)
    : m_core(std::make_shared<Core>(std::move(sessionBus)))
{
    m_core->joinGrace = joinGrace;
    m_core->consent = consent ? std::move(consent) : Consent(askConsentWithDialog);
    m_core->frontWindow = std::move(frontWindow);
}

LinuxEventTransport::~LinuxEventTransport() = default;

LinuxEventTransport::Statistics LinuxEventTransport::statistics() const
{
    std::lock_guard guard(m_core->lock);
    auto result = m_core->statistics;
    result.roundTrips = m_core->atspi.roundTrips();
    return result;
}

std::optional<LinuxEventTransport::TabRequest> LinuxEventTransport::parse(const EventDescriptor& event)
{
    if (event.descriptorType() != codes::appleEvent || event.eventClass() != codes::coreSuite
        || event.eventID() != codes::getData || !event.target()
        || event.target()->descriptorType() != codes::processIdentifier)
        return std::nullopt;
    // Checks one level of "property P of C" or "window 1 of the application".
    auto field = [](const EventDescriptor* specifier, FourCharCode keyword) -> const EventDescriptor* {
        if (!specifier || specifier->descriptorType() != codes::objectSpecifier)
            return nullptr;
        return specifier->descriptorForKeyword(keyword);
    };
    auto property = [&](const EventDescriptor* specifier) -> std::optional<FourCharCode> {
        const auto* want = field(specifier, codes::desiredClass);
        const auto* form = field(specifier, codes::keyForm);
        const auto* data = field(specifier, codes::keyData);
        if (!want || !form || !data || want->descriptorType() != codes::type || want->codeValue() != codes::property
            || form->descriptorType() != codes::enumerated || form->codeValue() != codes::property
            || data->descriptorType() != codes::type)
            return std::nullopt;
        return data->codeValue();
    };
    const auto* address = event.paramDescriptorForKeyword(codes::directObject);
    const auto* tab = field(address, codes::container);
    const auto* window = field(tab, codes::container);
    const auto urlCode = property(address);
    const auto tabCode = property(tab);
    const auto* want = field(window, codes::desiredClass);
    const auto* form = field(window, codes::keyForm);
    const auto* index = field(window, codes::keyData);
    const auto* application = field(window, codes::container);
    if (!urlCode || !tabCode || !want || !form || !index || !application || want->codeValue() != codes::window
        || form->codeValue() != codes::absolutePosition || index->descriptorType() != codes::int32 || index->int32Value() != 1
        || application->descriptorType() != codes::null)
        return std::nullopt;
    for (const auto dialect : BrowserDialects::all) {
        if (*tabCode == BrowserDialects::tabPropertyCode(dialect) && *urlCode == BrowserDialects::urlPropertyCode(dialect))
            return TabRequest { dialect == BrowserDialect::chromium, event.target()->int32Value() };
    }
    return std::nullopt;
}

std::string LinuxEventTransport::configurationFolder(const std::string& executable)
{
    // By the folder the vendor installs to; Chromium and its rebuilds use their executable's name.
    static const std::pair<std::string_view, std::string_view> folders[] = {
        { "/google/chrome-beta/", "google-chrome-beta" },
        { "/google/chrome-unstable/", "google-chrome-unstable" },
        { "/google/chrome/", "google-chrome" },
        { "/brave.com/brave-beta/", "BraveSoftware/Brave-Browser-Beta" },
        { "/brave.com/brave-nightly/", "BraveSoftware/Brave-Browser-Nightly" },
        { "/brave.com/brave/", "BraveSoftware/Brave-Browser" },
        { "/vivaldi-snapshot/", "vivaldi-snapshot" },
        { "/vivaldi/", "vivaldi" },
        { "/microsoft/msedge-beta/", "microsoft-edge-beta" },
        { "/microsoft/msedge-dev/", "microsoft-edge-dev" },
        { "/microsoft/msedge/", "microsoft-edge" },
        { "/opera-beta/", "opera-beta" },
        { "/opera-developer/", "opera-developer" },
        { "/opera/", "opera" },
    };
    for (const auto& [part, folder] : folders) {
        if (executable.find(part) != std::string::npos)
            return std::string(folder);
    }
    auto name = fs::path(executable).filename().string();
    // Ubuntu's and the snap's Chromium run "chromium-browser/chrome" but keep "chromium".
    if (name == "chrome" && executable.find("chromium") != std::string::npos)
        return "chromium";
    return name;
}

std::optional<std::string> LinuxEventTransport::sessionDirectory(std::int32_t processID, const std::string& procRoot)
{
    const auto process = procRoot + "/" + std::to_string(processID);
    // The file the browser holds open names the profile exactly.
    if (DIR* fds = opendir((process + "/fd").c_str())) {
        std::optional<std::string> found;
        while (const dirent* entry = readdir(fds)) {
            const auto target = readLink(process + "/fd/" + entry->d_name);
            const auto at = target.rfind("/Sessions/Session_");
            if (at != std::string::npos) {
                found = target.substr(0, at + 9);
                break;
            }
        }
        closedir(fds);
        if (found)
            return found;
    }
    std::vector<std::string> arguments;
    {
        std::ifstream in(process + "/cmdline", std::ios::binary);
        std::string argument;
        while (std::getline(in, argument, '\0'))
            arguments.push_back(argument);
    }
    auto option = [&](std::string_view name) -> std::optional<std::string> {
        const auto prefix = std::string(name) + "=";
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            if (arguments[i].rfind(prefix, 0) == 0)
                return arguments[i].substr(prefix.size());
            if (arguments[i] == name && i + 1 < arguments.size())
                return arguments[i + 1];
        }
        return std::nullopt;
    };
    // A profile name is one folder, never a path out of the user data directory.
    auto profile = option("--profile-directory").value_or("Default");
    if (profile.empty() || profile.find('/') != std::string::npos || profile == "." || profile == "..")
        profile = "Default";
    auto sessionsIn = [&](const fs::path& userData) -> std::optional<std::string> {
        const auto sessions = userData / profile / "Sessions";
        return isDirectory(sessions) ? std::optional(sessions.string()) : std::nullopt;
    };
    if (const auto userData = option("--user-data-dir"); userData && !userData->empty())
        return sessionsIn(*userData);

    // The browser's own environment says where its configuration is; a snap's HOME and a flatpak's
    // XDG_CONFIG_HOME point into the sandbox's folders.
    std::string environ;
    {
        std::ifstream in(process + "/environ", std::ios::binary);
        environ.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto variable = [&](std::string_view name) -> std::optional<std::string> {
        std::size_t at = 0;
        while (at < environ.size()) {
            const auto end = std::min(environ.find('\0', at), environ.size());
            const std::string_view entry(environ.data() + at, end - at);
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=' && entry.size() > name.size() + 1)
                return std::string(entry.substr(name.size() + 1));
            at = end + 1;
        }
        if (environ.empty()) {
            const char* ours = std::getenv(std::string(name).c_str());
            if (ours && *ours)
                return std::string(ours);
        }
        return std::nullopt;
    };
    std::error_code error;
    const auto executable = fs::read_symlink(process + "/exe", error).string();
    if (executable.empty())
        return std::nullopt;
    fs::path base;
    if (const auto config = variable("XDG_CONFIG_HOME"); config && config->front() == '/')
        base = *config;
    else if (const auto home = variable("HOME"); home && home->front() == '/')
        base = fs::path(*home) / ".config";
    else
        return std::nullopt;
    return sessionsIn(base / configurationFolder(executable));
}

std::int32_t LinuxEventTransport::determinePermission(const EventDescriptor& target, FourCharCode, FourCharCode,
                                                      PermissionPrompt prompt)
{
    auto core = m_core;
    if (target.descriptorType() != codes::processIdentifier || !processAlive(target.int32Value()))
        return permissionStatus::targetNotRunning;
    const auto processID = target.int32Value();

    auto probe = [&](Clock::time_point deadline) -> std::optional<Core::Probe> {
        auto result = std::make_shared<Core::Probe>();
        if (!core->worker.run([core = core.get(), result, processID, deadline] { *result = core->probe(processID, deadline); }, deadline))
            return std::nullopt;
        return *result;
    };
    auto remember = [&](std::int32_t status) {
        std::lock_guard guard(core->lock);
        core->lastStatus[processID] = status;
        return status;
    };

    const auto started = Clock::now();
    const auto first = probe(started + quickQuery);
    // A silent bus tells nothing either way: no refusal, no answer. A probe that used up (nearly)
    // all of its time met one; a missing service answers at once.
    if (!first)
        return permissionStatus::timedOut;
    if (first->enabled == true && first->readable)
        return remember(permissionStatus::granted);
    if (Clock::now() - started >= quickQuery * 9 / 10)
        return permissionStatus::timedOut;
    // No accessibility bus at all: the desktop cannot give this permission.
    if (!first->enabled)
        return remember(permissionStatus::refused);

    auto waitUntilReadable = [&] {
        const auto until = Clock::now() + joinWait;
        while (Clock::now() < until) {
            const auto next = probe(std::min(until, Clock::now() + quickQuery));
            if (next && next->enabled == true && next->readable)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };

    if (*first->enabled) {
        if (prompt == PermissionPrompt::askIfNeeded && waitUntilReadable())
            return remember(permissionStatus::granted);
        // A browser that just started may still be joining the bus (slowly on a busy machine): no
        // refusal yet, or the setup would ask for a restart and then count its arrival as a grant.
        const auto age = processAge(processID);
        if (age && *age >= 0 && *age * 1000 < static_cast<double>(core->joinGrace.count()))
            return permissionStatus::timedOut;
        // Accessibility is on but this browser is not reachable: it started before, and needs a restart.
        return remember(permissionStatus::refused);
    }

    const auto executable = executableOf(processID);
    bool declined = false;
    {
        std::lock_guard guard(core->lock);
        declined = core->declined.count(executable) > 0;
    }
    if (declined)
        return remember(permissionStatus::refused);
    if (prompt == PermissionPrompt::doNotAsk)
        return remember(permissionStatus::wouldRequireConsent);

    auto name = commandName(processID);
    {
        auto result = std::make_shared<std::optional<std::string>>();
        const auto deadline = Clock::now() + quickQuery;
        if (core->worker.run([core = core.get(), result, processID, deadline] { *result = core->atspi.applicationName(processID, deadline); },
                             deadline)
            && *result)
            name = **result;
    }
    if (!core->consent(name)) {
        std::lock_guard guard(core->lock);
        core->declined.insert(executable);
        core->lastStatus[processID] = permissionStatus::refused;
        return permissionStatus::refused;
    }
    const auto deadline = Clock::now() + quickQuery;
    auto enabled = std::make_shared<bool>(false);
    if (!core->worker.run([core = core.get(), enabled, deadline] { *enabled = core->atspi.enable(deadline); }, deadline) || !*enabled)
        return remember(permissionStatus::refused);
    return remember(waitUntilReadable() ? permissionStatus::granted : permissionStatus::refused);
}

std::optional<EventDescriptor> LinuxEventTransport::send(const EventDescriptor& event, std::uint32_t, double timeoutSeconds)
{
    const auto request = parse(event);
    if (!request)
        return replyWithError(replyError::eventNotHandled);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    auto core = m_core;
    auto reply = std::make_shared<std::optional<EventDescriptor>>();
    const bool done = core->worker.run(
        [core = core.get(), reply, request = *request, deadline] {
            *reply = core->answer(request, deadline);
            std::lock_guard guard(core->lock);
            ++core->statistics.reads;
        },
        deadline);
    if (!done)
        return std::nullopt;
    return *reply;
}

} // namespace balcora
