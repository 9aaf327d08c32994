#include "platform/sim/SimWorkspace.h"

namespace balcora {

void SimWorkspace::install(Application application)
{
    auto identifier = application.bundleIdentifier;
    m_applications[identifier] = std::move(application);
}

void SimWorkspace::uninstall(const std::string& bundleIdentifier) { m_applications.erase(bundleIdentifier); }

void SimWorkspace::setRunningInstances(const std::string& bundleIdentifier, std::vector<RunningInstance> instances)
{
    const auto it = m_applications.find(bundleIdentifier);
    if (it != m_applications.end())
        it->second.instances = std::move(instances);
}

const SimWorkspace::Application* SimWorkspace::byPath(const std::string& path) const
{
    for (const auto& [identifier, application] : m_applications) {
        if (application.path == path)
            return &application;
    }
    const auto copy = m_copies.find(path);
    return copy == m_copies.end() ? nullptr : &copy->second;
}

std::optional<std::string> SimWorkspace::applicationPath(const std::string& bundleIdentifier)
{
    ++m_pathQueries;
    const auto it = m_applications.find(bundleIdentifier);
    if (it == m_applications.end())
        return std::nullopt;
    return it->second.path;
}

std::optional<PlistDict> SimWorkspace::infoDictionary(const std::string& bundlePath)
{
    const auto* application = byPath(bundlePath);
    if (!application)
        return std::nullopt;
    return application->info;
}

std::optional<std::string> SimWorkspace::scriptingDefinition(const std::string& bundlePath)
{
    ++m_definitionReads;
    const auto* application = byPath(bundlePath);
    if (!application)
        return std::nullopt;
    return application->scriptingDefinition;
}

URLHandlers SimWorkspace::applicationsForScheme(const std::string& scheme)
{
    m_schemesAsked.push_back(scheme);
    const auto it = m_handlers.find(scheme);
    return it == m_handlers.end() ? URLHandlers {} : it->second;
}

std::string SimWorkspace::displayName(const std::string& bundlePath)
{
    const auto* application = byPath(bundlePath);
    return application ? application->displayName : std::string();
}

std::vector<RunningInstance> SimWorkspace::runningInstances(const std::string& bundleIdentifier)
{
    const auto it = m_applications.find(bundleIdentifier);
    return it == m_applications.end() ? std::vector<RunningInstance> {} : it->second.instances;
}

void SimWorkspace::launchHidden(const std::string& bundlePath, std::function<void()> completion)
{
    m_launched.push_back(bundlePath);
    if (m_launchHandler)
        m_launchHandler(bundlePath, std::move(completion));
    else if (completion)
        completion();
}

} // namespace balcora
