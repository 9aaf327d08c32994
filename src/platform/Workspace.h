#pragma once

#include "base/PlistValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace balcora {

// The application in front, as the desktop reports it.
struct FrontmostApplication {
    std::string bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<std::string> bundlePath;
    // The window in front is part of the desktop itself (a panel, dock, desktop or notification).
    bool systemWindow = false;
};

// One running process of an application.
struct RunningInstance {
    std::int32_t processID = 0;
    bool terminated = false;
};

// Applications able to open a URL scheme.
struct URLHandlers {
    std::vector<std::string> applications; // bundle paths, in the desktop's order
    std::optional<std::string> defaultApplication;
};

// The desktop workspace: the application in front and the installed applications.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application in front, or none.
    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;

    // Whether the desktop has told what is in front; a source still connecting has told nothing,
    // and its first report is what was in front all along.
    virtual bool knowsFrontmost() const { return true; }

    // The program's own bundle identifier.
    virtual std::string ownBundleIdentifier() const = 0;

    // The bundle path of the installed application with the identifier, or none.
    virtual std::optional<std::string> applicationPath(const std::string& bundleIdentifier) = 0;

    // The Info dictionary of the application at the bundle path, or none.
    virtual std::optional<PlistDict> infoDictionary(const std::string& bundlePath) = 0;

    // The scripting definition text of the application at the bundle path, or none.
    virtual std::optional<std::string> scriptingDefinition(const std::string& bundlePath) = 0;

    // The applications able to open the scheme ("https") and the default one.
    virtual URLHandlers applicationsForScheme(const std::string& scheme) = 0;

    // A number that changes whenever the installed applications or the desktop's choice of handlers
    // may have changed, never the same for two workspaces of the process; none where the workspace
    // cannot tell. What is built from them may be kept while it stays the same.
    virtual std::optional<std::uint64_t> applicationsGeneration() { return std::nullopt; }

    // The user-visible name of the application at the bundle path.
    virtual std::string displayName(const std::string& bundlePath) = 0;

    // The running processes of the application, in pid order.
    virtual std::vector<RunningInstance> runningInstances(const std::string& bundleIdentifier) = 0;

    // The process of the window in front, where the desktop tells it; of an application with several
    // processes, the one to ask about its front window.
    virtual std::optional<std::int32_t> frontmostProcessID() { return std::nullopt; }

    // Starts the application without bringing it to the front; calls back once on the main thread.
    virtual void launchHidden(const std::string& bundlePath, std::function<void()> completion) = 0;

    // Hands the URL to the desktop.
    virtual void openURL(const std::string& url) = 0;

    // The bundle identifier of the desktop's default application for the MIME type
    // ("inode/directory"), or none; a desktop without such defaults has none.
    virtual std::optional<std::string> defaultApplication(const std::string& mimeType)
    {
        (void)mimeType;
        return std::nullopt;
    }
};

} // namespace balcora
