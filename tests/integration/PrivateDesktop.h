#pragma once

#include "TestProcess.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace balcora::testing {

// A temporary directory removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

void writeFile(const std::string& path, const std::string& contents);
void makeDirectories(const std::string& path);

// An X server of the test's own (Xvfb), optionally with a window manager (openbox).
class PrivateDisplay {
public:
    // None when Xvfb (or, when asked for, openbox) is not installed or does not come up.
    static std::unique_ptr<PrivateDisplay> start(bool withWindowManager);
    ~PrivateDisplay();

    const std::string& display() const { return m_display; }
    void kill();

private:
    std::string m_display;
    TestProcess m_server;
    TestProcess m_windowManager;
};

// A dbus-daemon of the test's own, with a permissive private configuration.
class PrivateBus {
public:
    static std::unique_ptr<PrivateBus> start(const std::string& directory, const std::string& name);
    const std::string& address() const { return m_address; }

private:
    std::string m_address;
    TestProcess m_daemon;
};

// A client of the X server that makes windows with the identities a test needs.
class WindowMaker {
public:
    explicit WindowMaker(const std::string& display);
    ~WindowMaker();
    bool connected() const { return m_connection != nullptr; }

    struct Properties {
        std::optional<std::string> instance;
        std::optional<std::string> className;
        std::optional<std::uint32_t> pid;
        std::optional<std::string> gtkApplicationID;
        std::optional<std::string> windowType; // e.g. "_NET_WM_WINDOW_TYPE_DOCK"
    };
    // Creates and maps a window.
    std::uint32_t create(const Properties& properties);
    void destroy(std::uint32_t window);
    void unmap(std::uint32_t window);
    // Replaces the window's _NET_WM_NAME, or its WM_CLASS.
    void setTitle(std::uint32_t window, const std::string& title);
    void setClass(std::uint32_t window, const std::string& instance, const std::string& className);
    // Sets the root's _NET_ACTIVE_WINDOW as a window manager would.
    void setActiveWindow(std::uint32_t window);
    std::uint32_t activeWindow();
    void sync();

private:
    std::uint32_t atom(const std::string& name);
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};

} // namespace balcora::testing
