#pragma once

#include "platform/Workspace.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace balcora {

// A scriptable desktop: the test says what is installed, running and in front, and reads back
// what was asked of it.
class SimWorkspace final : public Workspace {
public:
    struct Application {
        std::string bundleIdentifier;
        std::string path;
        std::string displayName;
        PlistDict info;
        std::optional<std::string> scriptingDefinition;
        std::vector<RunningInstance> instances;
    };

    // Installs (or replaces) an application.
    void install(Application application);
    void uninstall(const std::string& bundleIdentifier);
    // Another copy of an installed application, at a path of its own that the identifier does
    // not lead to; read by path like any other.
    void installCopy(Application copy) { m_copies[copy.path] = std::move(copy); }

    void setFrontmost(std::optional<FrontmostApplication> frontmost) { m_frontmost = std::move(frontmost); }
    void setFrontmostKnown(bool known) { m_frontmostKnown = known; }
    void setFrontmostProcessID(std::optional<std::int32_t> processID) { m_frontmostProcessID = processID; }
    void setOwnBundleIdentifier(std::string identifier) { m_ownIdentifier = std::move(identifier); }
    void setURLHandlers(std::string scheme, URLHandlers handlers) { m_handlers[std::move(scheme)] = std::move(handlers); }
    void setDefaultApplication(std::string mimeType, std::string bundleIdentifier)
    {
        m_defaults[std::move(mimeType)] = std::move(bundleIdentifier);
    }
    void setRunningInstances(const std::string& bundleIdentifier, std::vector<RunningInstance> instances);
    // What applicationsGeneration answers; the test changes it along with what it installs.
    void setApplicationsGeneration(std::optional<std::uint64_t> generation) { m_applicationsGeneration = generation; }
    std::optional<std::uint64_t> applicationsGeneration() override { return m_applicationsGeneration; }
    // Takes the hidden launches from now on, after they are recorded: the test decides what a
    // launch starts and when it reports back. Without one a launch reports back at once.
    using LaunchHandler = std::function<void(const std::string& bundlePath, std::function<void()> completion)>;
    void setLaunchHandler(LaunchHandler handler) { m_launchHandler = std::move(handler); }

    std::optional<FrontmostApplication> frontmostApplication() override
    {
        ++m_frontmostQueries;
        return m_frontmost;
    }
    bool knowsFrontmost() const override { return m_frontmostKnown; }
    std::string ownBundleIdentifier() const override { return m_ownIdentifier; }
    std::optional<std::string> applicationPath(const std::string& bundleIdentifier) override;
    std::optional<PlistDict> infoDictionary(const std::string& bundlePath) override;
    std::optional<std::string> scriptingDefinition(const std::string& bundlePath) override;
    URLHandlers applicationsForScheme(const std::string& scheme) override;
    std::string displayName(const std::string& bundlePath) override;
    std::vector<RunningInstance> runningInstances(const std::string& bundleIdentifier) override;
    std::optional<std::int32_t> frontmostProcessID() override { return m_frontmostProcessID; }
    void launchHidden(const std::string& bundlePath, std::function<void()> completion) override;
    void openURL(const std::string& url) override { m_openedURLs.push_back(url); }
    std::optional<std::string> defaultApplication(const std::string& mimeType) override
    {
        const auto it = m_defaults.find(mimeType);
        return it == m_defaults.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    const std::vector<std::string>& openedURLs() const { return m_openedURLs; }
    const std::vector<std::string>& launchedHidden() const { return m_launched; }
    int frontmostQueries() const { return m_frontmostQueries; }
    int pathQueries() const { return m_pathQueries; }
    int definitionReads() const { return m_definitionReads; }
    const std::vector<std::string>& schemesAsked() const { return m_schemesAsked; }

private:
    const Application* byPath(const std::string& path) const;

    std::optional<FrontmostApplication> m_frontmost;
    bool m_frontmostKnown = true;
    std::optional<std::uint64_t> m_applicationsGeneration;
    std::optional<std::int32_t> m_frontmostProcessID;
    std::string m_ownIdentifier = "com.corvanth.balcora";
    std::map<std::string, Application> m_applications;
    std::map<std::string, Application> m_copies;
    std::map<std::string, URLHandlers> m_handlers;
    std::map<std::string, std::string> m_defaults;
    std::vector<std::string> m_openedURLs;
    std::vector<std::string> m_launched;
    LaunchHandler m_launchHandler;
    std::vector<std::string> m_schemesAsked;
    int m_frontmostQueries = 0;
    int m_pathQueries = 0;
    int m_definitionReads = 0;
};

} // namespace balcora
