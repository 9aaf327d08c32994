#pragma once

#include "PrivateDesktop.h"
#include "TestProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace balcora::testing {

// A headless KWin Wayland compositor of the test's own on a private session bus, with native
// GTK 3 windows and a way to move the focus between them.
class KWinSession {
public:
    // None when kwin_wayland is not installed or does not come up; the directory holds its
    // runtime and configuration folders and must outlive the session.
    static std::unique_ptr<KWinSession> start(const std::string& directory, const std::string& busAddress,
                                              bool withXwayland = false);
    ~KWinSession();
    KWinSession(const KWinSession&) = delete;
    KWinSession& operator=(const KWinSession&) = delete;

    const std::string& socket() const { return m_socket; }
    const std::string& runtimeDirectory() const { return m_runtime; }

    // A GTK 3 window whose Wayland app id is appID.
    TestProcess openWindow(const std::string& appID, const std::string& title);
    // With Xwayland: an X11 window of the desktop type, known to KWin by its resource name.
    TestProcess openDesktopWindow(const std::string& name);

    // Asks KWin to activate the window of that app id (or X11 resource name), retrying until it exists.
    bool activate(const std::string& appID, int timeoutMilliseconds = 20000);

    // Runs a script whose body returns an array of numbers (empty when what it looks for is not
    // there) and gives the numbers; none when KWin does not answer.
    std::optional<std::vector<double>> evaluate(const std::string& body, int timeoutMilliseconds = 10000);

    // Ends the compositor (it leaves the bus); start() makes a new one.
    void stop();

private:
    KWinSession() = default;
    bool runScript(const std::string& source);

    std::string m_directory;
    std::string m_runtime;
    std::string m_socket;
    std::string m_busAddress;
    std::string m_xDisplay;
    TestProcess m_kwin;
    QDBusConnection m_bus { QString() };
    int m_scripts = 0;
};

} // namespace balcora::testing
