#pragma once

#include "PrivateDesktop.h"
#include "TestProcess.h"

#include <QDBusConnection>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace balcora::testing {

// A headless GNOME Shell on Wayland of the test's own: its session bus and a bus standing for the
// system bus (with the tests' fake logind on it) are the test's. Our extension and the tests'
// own are installed in its data home and enabled before it starts.
class GnomeShellSession {
public:
    struct Options {
        bool installExtension = true; // ours; the tests' own is always there
        bool enableExtension = true;
    };

    // None when gnome-shell is not installed or does not come up; the directory must outlive it.
    static std::unique_ptr<GnomeShellSession> start(const std::string& directory, const std::string& systemAddress,
                                                    const std::string& sessionAddress, Options options);
    ~GnomeShellSession();
    GnomeShellSession(const GnomeShellSession&) = delete;
    GnomeShellSession& operator=(const GnomeShellSession&) = delete;

    const std::string& socket() const { return m_socket; }
    const std::string& runtimeDirectory() const { return m_runtime; }
    const std::string& dataHome() const { return m_dataHome; }

    TestProcess openWindow(const std::string& appID, const std::string& title);
    // Activates the window of that WM class (the app id on Wayland), retrying until it exists.
    bool activate(const std::string& wmClass, int timeoutMilliseconds = 20000);
    bool setOverview(bool shown);
    // The window of that title and process: frame x, y, width, height, then above, focused and
    // in Alt+Tab's list (1 or 0), then the top of its monitor's work area; empty when it is not
    // there, none when the shell does not answer.
    std::optional<std::vector<int>> window(const std::string& title, int pid);
    // What the monitor shows, as a PNG file the shell writes.
    bool screenshot(const std::string& path);
    // Through the shell's own extensions interface, as the Extensions app does.
    bool setExtensionEnabled(const std::string& uuid, bool enabled);

    void stop();

private:
    GnomeShellSession() = default;

    std::string m_directory;
    std::string m_runtime;
    std::string m_socket;
    std::string m_dataHome;
    std::string m_busAddress;
    TestProcess m_shell;
    QDBusConnection m_bus { QString() };
};

} // namespace balcora::testing
