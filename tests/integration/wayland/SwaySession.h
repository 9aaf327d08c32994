#pragma once

#include "TestProcess.h"

#include <QJsonDocument>

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace balcora::testing {

// The unprivileged user that compositors, clients, buses and the program run as. sway refuses to
// run as root, so a test running as root hands everything to "nobody" through setpriv; a test run
// by an ordinary user runs everything as that user.
class SessionUser {
public:
    static SessionUser choose();

    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }
    // The command line that runs the program as this user.
    std::vector<std::string> command(std::vector<std::string> arguments) const;
    // Creates the directory (and its parents) and hands it to the user, private to them.
    void makeOwnedDirectory(const std::string& path) const;
    // Hands an existing file or directory tree to the user.
    void own(const std::string& path) const;
    // Whether the user can run the file (every directory above it included).
    bool canExecute(const std::string& path) const;

private:
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_switch = false;
};

// A dbus-daemon run by the session user, which every user may connect to (the test runs as root).
class UserBus {
public:
    static std::unique_ptr<UserBus> start(const SessionUser& user, const std::string& directory, const std::string& name);
    const std::string& address() const { return m_address; }

private:
    std::string m_address;
    TestProcess m_daemon;
};

// Headless sway 1.7 (wlroots' headless backend and pixman renderer), with a runtime directory of
// its own, run by the session user.
class SwaySession {
public:
    struct Options {
        bool xwayland = false;
        bool bar = false;               // swaybar, which hosts StatusNotifierItems on the session bus
        std::string sessionBusAddress;  // for the bar and the clients
    };

    // None, with the reason in `why`, when sway or foot is missing or sway does not come up.
    static std::unique_ptr<SwaySession> start(const SessionUser& user, const std::string& directory,
                                              const Options& options, std::string& why);
    ~SwaySession();

    const std::string& runtimeDirectory() const { return m_runtime; }
    const std::string& waylandDisplay() const { return m_waylandDisplay; }
    // Xwayland's display, when it was asked for.
    const std::string& x11Display() const { return m_x11Display; }
    // What a client of this session has in its environment.
    TestProcess::Environment environment() const;

    // A native window: foot with the given app_id (and title). Returns once sway shows it.
    TestProcess openWindow(const std::string& appID, const std::string& title = {});
    // Moves the focus with sway's own command; true when sway did it.
    bool focus(const std::string& criteria);
    bool command(const std::string& command);
    // The app_id of sway's focused view, if a view has the focus.
    std::optional<std::string> focusedAppID();
    std::vector<std::string> appIDs();
    // What swaymsg -t <type> answers.
    std::optional<QJsonDocument> query(const std::string& type);
    // Every view of sway's tree.
    std::vector<QJsonObject> views();
    // Saves what the output shows, with grim, to a file the session's user may write.
    bool screenshot(const std::string& path);
    bool running() { return m_sway.running() && !m_sway.wait(std::chrono::milliseconds(0)); }
    void kill();

private:
    std::optional<std::string> swaymsg(const std::vector<std::string>& arguments);

    const SessionUser* m_user = nullptr;
    std::string m_runtime;
    std::string m_home;
    std::string m_waylandDisplay;
    std::string m_x11Display;
    std::string m_swaySocket;
    std::string m_sessionBus;
    TestProcess m_sway;
};

} // namespace balcora::testing
