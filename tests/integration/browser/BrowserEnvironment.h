#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace balcora::test {

// A child process, ended with its process group when the handle goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int keepFd = -1);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    bool running();
    // Ends the process group and waits for the leader.
    void stop();

private:
    pid_t m_pid = -1;
};

// A tiny HTTP server on one loopback address, answering every path with a page titled after it.
class PageServer {
public:
    explicit PageServer(const std::string& address);
    ~PageServer();
    std::string url(const std::string& path) const;

private:
    void serve();
    int m_socket = -1;
    std::string m_address;
    int m_port = 0;
    std::thread m_thread;
};

// A private desktop: Xvfb, a window manager, a session bus with the accessibility bus launcher, and a
// fresh home; our process talks to this bus and this display only.
class BrowserEnvironment {
public:
    BrowserEnvironment();
    ~BrowserEnvironment();

    bool ready() const { return m_ready; }
    const std::string& failure() const { return m_failure; }
    const std::filesystem::path& root() const { return m_root; }
    const std::string& busAddress() const { return m_busAddress; }

    // The environment browsers get.
    std::vector<std::string> childEnvironment() const;

    // The browsers as their desktop entries start them: through /usr/bin, Chromium's launcher script
    // included; each profile in a folder of its own under the root.
    ChildProcess startFirefox(const std::vector<std::string>& urls, const std::string& profileName = "firefox-profile");
    ChildProcess startChromium(const std::vector<std::string>& urls, const std::string& profileName,
                               const std::string& program = "/usr/bin/chromium");
    // The options these tests give Chromium, after the program.
    static std::vector<std::string> chromiumOptions();

    // Sends keys to the window in front.
    void pressKeys(const std::string& keys);

    // Sets the session's accessibility switch directly.
    bool setAccessibility(bool enabled);

private:
    // Ends the helpers the browsers left behind, now children of ours.
    static void endOrphans();

    std::filesystem::path m_root;
    std::string m_display;
    std::string m_busAddress;
    ChildProcess m_xvfb;
    ChildProcess m_bus;
    ChildProcess m_windowManager;
    bool m_ready = false;
    std::string m_failure;
};

// Polls the condition until it holds or the time runs out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds interval = std::chrono::milliseconds(200));

} // namespace balcora::test
