#pragma once

#include "platform/Workspace.h"
#include "platform/linux/ApplicationIdentity.h"
#include "platform/linux/DesktopEntryIndex.h"
#include "platform/linux/FrontWindowSource.h"
#include "platform/linux/MimeApps.h"
#include "platform/linux/Processes.h"
#include "platform/linux/XdgDirectories.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QObject;

namespace balcora {

// What other threads may know of the front window: the last one the main thread saw.
struct FrontWindowInfo {
    std::optional<int> pid;
    std::optional<std::string> title;
    bool operator==(const FrontWindowInfo&) const = default;
};

// The desktop workspace on Linux: the session's front window, desktop entries as bundles (the
// bundle path is the entry's file), the MIME-apps rules and /proc. Created on the main thread;
// the application lookups, runningInstances and frontWindow may also be called from other threads.
class LinuxWorkspace final : public Workspace {
public:
    static constexpr const char* ownIdentifier = "com.corvanth.balcora";
    static constexpr const char* ownName = "balcora";

    // Follows the front window through the source, if any.
    LinuxWorkspace(XdgDirectories directories, std::unique_ptr<FrontWindowSource> frontWindow);
    ~LinuxWorkspace() override;

    std::optional<FrontmostApplication> frontmostApplication() override;
    bool knowsFrontmost() const override { return isWatchingDisplay(); }
    std::string ownBundleIdentifier() const override { return ownIdentifier; }
    std::optional<std::string> applicationPath(const std::string& bundleIdentifier) override;
    std::optional<PlistDict> infoDictionary(const std::string& bundlePath) override;
    std::optional<std::string> scriptingDefinition(const std::string& bundlePath) override;
    URLHandlers applicationsForScheme(const std::string& scheme) override;
    std::optional<std::uint64_t> applicationsGeneration() override;
    std::string displayName(const std::string& bundlePath) override;
    std::vector<RunningInstance> runningInstances(const std::string& bundleIdentifier) override;
    std::optional<std::int32_t> frontmostProcessID() override;
    void launchHidden(const std::string& bundlePath, std::function<void()> completion) override;
    void openURL(const std::string& url) override;
    std::optional<std::string> defaultApplication(const std::string& mimeType) override;

    // Supplies the scripting definition of an installed application (the browser transports
    // know which ones they can answer).
    using ScriptingDefinitionSource = std::function<std::optional<std::string>(const DesktopEntry& entry)>;
    void setScriptingDefinitionSource(ScriptingDefinitionSource source);

    // The Info dictionary an entry stands for.
    static PlistDict infoDictionary(const DesktopEntry& entry);

    bool isWatchingDisplay() const;

    // The front window as last sampled on the main thread.
    FrontWindowInfo frontWindow() const;

    // Full scans of /proc made for runningInstances, for measurement.
    long processScans() const;

private:
    XdgDirectories m_directories;
    mutable std::mutex m_mutex; // guards the index and everything that reads it
    DesktopEntryIndex m_index;
    MimeApps m_mimeApps;
    // The index's and the lists' generations last seen, and the number they were given.
    std::pair<std::uint64_t, std::uint64_t> m_seenGenerations { ~0ULL, ~0ULL };
    std::uint64_t m_applicationsGeneration = 0;
    ApplicationIdentifier m_identifier;
    ScriptingDefinitionSource m_scriptingDefinition;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<FrontWindowSource> m_activeWindow;
    FrontWindowInfo m_frontWindow; // guarded by m_mutex
    std::optional<WindowIdentity> m_lastWindow;
    std::optional<FrontmostApplication> m_lastApplication;

    // What we know of each application's processes; a change of the front window makes each scan once more.
    struct Processes {
        std::optional<std::string> program; // the entry's resolved program the programs were found from
        processes::KnownProcesses known;
    };
    Processes& processesOf(const std::string& bundleIdentifier); // under m_processMutex
    mutable std::mutex m_processMutex; // taken after m_mutex, never before it
    std::map<std::string, Processes> m_processes;
};

} // namespace balcora
