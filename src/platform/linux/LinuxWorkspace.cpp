#include "platform/linux/LinuxWorkspace.h"

#include "platform/linux/Processes.h"
#include "platform/linux/FrontWindowSource.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <unistd.h>

namespace balcora {

LinuxWorkspace::LinuxWorkspace(XdgDirectories directories, std::unique_ptr<FrontWindowSource> frontWindow)
    : m_directories(std::move(directories))
    , m_index(m_directories.applicationDirectories())
    , m_mimeApps(m_directories, m_index)
    , m_identifier(m_index, ApplicationIdentifier::Own { static_cast<int>(getpid()), ownIdentifier, ownName },
                   [](int pid) { return processes::executable(pid); })
    , m_context(std::make_unique<QObject>())
    , m_activeWindow(std::move(frontWindow))
{
}

LinuxWorkspace::~LinuxWorkspace() = default;

bool LinuxWorkspace::isWatchingDisplay() const { return m_activeWindow && m_activeWindow->isConnected(); }

std::optional<FrontmostApplication> LinuxWorkspace::frontmostApplication()
{
    if (!m_activeWindow)
        return std::nullopt;
    const auto window = m_activeWindow->activeWindow();
    FrontWindowInfo front;
    if (window)
        front = { window->pid, m_activeWindow->activeWindowTitle() };
    std::lock_guard lock(m_mutex);
    m_frontWindow = std::move(front);
    if (!window) {
        m_lastWindow.reset();
        return std::nullopt;
    }
    // The same window as last time is the same application; entries are looked up again only
    // when the focus moves.
    if (m_lastWindow && *m_lastWindow == *window)
        return m_lastApplication;
    m_lastApplication = m_identifier.identify(*window);
    m_lastWindow = window;
    {
        // A new front window: its process is its application's, and any application may have started
        // or ended processes meanwhile.
        std::lock_guard processLock(m_processMutex);
        for (auto& [identifier, known] : m_processes)
            known.known.invalidate();
        if (m_lastApplication && window->pid && !m_lastApplication->systemWindow)
            processesOf(m_lastApplication->bundleIdentifier).known.addProcess(*window->pid);
    }
    return m_lastApplication;
}

LinuxWorkspace::Processes& LinuxWorkspace::processesOf(const std::string& bundleIdentifier)
{
    auto it = m_processes.find(bundleIdentifier);
    if (it == m_processes.end())
        it = m_processes.emplace(bundleIdentifier, Processes { std::nullopt, processes::KnownProcesses() }).first;
    return it->second;
}

std::optional<std::int32_t> LinuxWorkspace::frontmostProcessID()
{
    const auto pid = frontWindow().pid;
    return pid ? std::optional<std::int32_t>(*pid) : std::nullopt;
}

long LinuxWorkspace::processScans() const
{
    std::lock_guard lock(m_processMutex);
    long scans = 0;
    for (const auto& [identifier, known] : m_processes)
        scans += known.known.scans();
    return scans;
}

FrontWindowInfo LinuxWorkspace::frontWindow() const
{
    std::lock_guard lock(m_mutex);
    return m_frontWindow;
}

std::optional<std::string> LinuxWorkspace::applicationPath(const std::string& bundleIdentifier)
{
    std::lock_guard lock(m_mutex);
    m_index.refreshIfChanged();
    const auto* entry = m_index.byID(bundleIdentifier);
    return entry ? std::optional(entry->path) : std::nullopt;
}

PlistDict LinuxWorkspace::infoDictionary(const DesktopEntry& entry)
{
    PlistDict info;
    info["CFBundleIdentifier"] = entry.id;
    info["CFBundleName"] = entry.name;
    PlistArray schemes;
    constexpr std::string_view schemePrefix = "x-scheme-handler/";
    for (const auto& type : entry.mimeTypes) {
        if (type.starts_with(schemePrefix) && type.size() > schemePrefix.size())
            schemes.emplace_back(type.substr(schemePrefix.size()));
    }
    if (!schemes.empty())
        info["CFBundleURLTypes"] = PlistArray { PlistDict { { "CFBundleURLSchemes", std::move(schemes) } } };
    if (entry.declaresMimeType("text/html"))
        info["CFBundleDocumentTypes"] = PlistArray { PlistDict { { "LSItemContentTypes", PlistArray { "public.html" } } } };
    return info;
}

std::optional<PlistDict> LinuxWorkspace::infoDictionary(const std::string& bundlePath)
{
    std::lock_guard lock(m_mutex);
    m_index.refreshIfChanged();
    const auto* entry = m_index.byPath(bundlePath);
    return entry ? std::optional(infoDictionary(*entry)) : std::nullopt;
}

void LinuxWorkspace::setScriptingDefinitionSource(ScriptingDefinitionSource source)
{
    std::lock_guard lock(m_mutex);
    m_scriptingDefinition = std::move(source);
}

std::optional<std::string> LinuxWorkspace::scriptingDefinition(const std::string& bundlePath)
{
    std::lock_guard lock(m_mutex);
    const auto* entry = m_index.byPath(bundlePath);
    if (!entry || !m_scriptingDefinition)
        return std::nullopt;
    return m_scriptingDefinition(*entry);
}

URLHandlers LinuxWorkspace::applicationsForScheme(const std::string& scheme)
{
    std::string type = "x-scheme-handler/";
    for (unsigned char c : scheme) {
        if (c == ':')
            break;
        type += static_cast<char>(std::tolower(c));
    }
    std::lock_guard lock(m_mutex);
    const auto handlers = m_mimeApps.handlersFor(type);
    URLHandlers result;
    for (const auto* entry : handlers.applications)
        result.applications.push_back(entry->path);
    if (handlers.defaultApplication)
        result.defaultApplication = handlers.defaultApplication->path;
    return result;
}

std::optional<std::uint64_t> LinuxWorkspace::applicationsGeneration()
{
    // Numbers drawn from one counter, so two workspaces never answer alike.
    static std::atomic<std::uint64_t> counter { 0 };
    std::lock_guard lock(m_mutex);
    m_index.refreshIfChanged();
    const std::pair seen { m_index.generation(), m_mimeApps.listsGeneration() };
    if (seen != m_seenGenerations) {
        m_seenGenerations = seen;
        m_applicationsGeneration = ++counter;
    }
    return m_applicationsGeneration;
}

std::string LinuxWorkspace::displayName(const std::string& bundlePath)
{
    {
        std::lock_guard lock(m_mutex);
        if (const auto* entry = m_index.byPath(bundlePath))
            return entry->name;
    }
    auto name = bundlePath.substr(bundlePath.rfind('/') + 1);
    if (name.ends_with(".desktop"))
        name.erase(name.size() - 8);
    return name;
}

std::vector<RunningInstance> LinuxWorkspace::runningInstances(const std::string& bundleIdentifier)
{
    std::optional<std::string> program;
    std::optional<DesktopEntry> entry;
    if (bundleIdentifier == ownIdentifier) {
        program = processes::executable(static_cast<int>(getpid()));
    } else {
        std::lock_guard lock(m_mutex);
        m_index.refreshIfChanged();
        if (const auto* found = m_index.byID(bundleIdentifier)) {
            program = m_index.executableOf(*found);
            if (found->flatpakID || found->snapName)
                entry = *found;
        }
    }
    // What the programs were found from; they are looked for again only when it changes.
    std::optional<std::string> key = program;
    if (entry)
        key = program.value_or("") + '\n' + entry->flatpakID.value_or("") + '\n' + entry->snapName.value_or("") + '\n'
            + entry->sandboxCommand.value_or("");
    std::lock_guard processLock(m_processMutex);
    auto& known = processesOf(bundleIdentifier);
    if (known.program != key) {
        std::set<std::string> programs;
        if (entry) {
            // A sandbox's launcher ("snap", "flatpak") runs every sandboxed application: only what runs inside counts.
            for (const auto& [shown, file] : processes::sandboxedPrograms(*entry))
                programs.insert(shown);
        } else if (program) {
            // A launcher script's processes run what it starts, not the script.
            programs = processes::programsRunBy(*program);
        }
        known.known.setPrograms(std::move(programs));
        known.program = key;
    }
    return known.known.instances();
}

void LinuxWorkspace::launchHidden(const std::string& bundlePath, std::function<void()> completion)
{
    std::vector<std::string> command;
    std::string identifier;
    {
        std::lock_guard lock(m_mutex);
        m_index.refreshIfChanged();
        if (const auto* entry = m_index.byPath(bundlePath)) {
            command = entry->commandLine();
            identifier = entry->id;
        }
    }
    if (command.empty() && access(bundlePath.c_str(), X_OK) == 0 && !bundlePath.ends_with(".desktop"))
        command.push_back(bundlePath);
    if (!command.empty()) {
        QProcess process;
        process.setProgram(QString::fromStdString(command.front()));
        QStringList arguments;
        for (auto it = command.begin() + 1; it != command.end(); ++it)
            arguments << QString::fromStdString(*it);
        process.setArguments(arguments);
        // A startup id or activation token of ours would let the new window take the focus.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        qint64 pid = 0;
        if (process.startDetached(&pid) && !identifier.empty() && pid > 0) {
            std::lock_guard processLock(m_processMutex);
            auto& known = processesOf(identifier).known;
            known.addLaunch(static_cast<int>(pid));
            known.invalidate();
        }
    }
    if (completion)
        QMetaObject::invokeMethod(m_context.get(), std::move(completion), Qt::QueuedConnection);
}

void LinuxWorkspace::openURL(const std::string& url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

std::optional<std::string> LinuxWorkspace::defaultApplication(const std::string& mimeType)
{
    std::lock_guard lock(m_mutex);
    const auto handlers = m_mimeApps.handlersFor(mimeType);
    if (!handlers.defaultApplication)
        return std::nullopt;
    return handlers.defaultApplication->id;
}

} // namespace balcora
