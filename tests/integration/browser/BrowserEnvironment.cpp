#include "BrowserEnvironment.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace balcora::test {

namespace fs = std::filesystem;

namespace {

std::string readLineFrom(int fd, std::chrono::milliseconds limit)
{
    std::string line;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c;
        const auto got = ::read(fd, &c, 1);
        if (got <= 0)
            break;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return line;
}

std::string which(const std::string& program)
{
    for (const char* directory : { "/usr/bin", "/usr/local/bin", "/bin", "/usr/libexec" }) {
        const auto path = std::string(directory) + "/" + program;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int keepFd)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (!std::getenv("BALCORA_TEST_CHILD_STDERR"))
            ::dup2(null, 2);
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd)
                ::close(fd);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (m_pid > 0)
        ::setpgid(m_pid, m_pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : m_pid(other.m_pid) { other.m_pid = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        stop();
        m_pid = other.m_pid;
        other.m_pid = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    return ::waitpid(m_pid, &status, WNOHANG) == 0;
}

void ChildProcess::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != 0) {
            ::kill(-m_pid, SIGKILL);
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

PageServer::PageServer(const std::string& address) : m_address(address)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_port = 0;
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    const int yes = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(m_socket, 16) != 0) {
        ::close(m_socket);
        m_socket = -1;
        return;
    }
    socklen_t length = sizeof where;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&where), &length);
    m_port = ntohs(where.sin_port);
    m_thread = std::thread([this] { serve(); });
}

PageServer::~PageServer()
{
    if (m_socket >= 0) {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
    }
    if (m_thread.joinable())
        m_thread.join();
}

std::string PageServer::url(const std::string& path) const
{
    return "http://" + m_address + ":" + std::to_string(m_port) + path;
}

void PageServer::serve()
{
    for (;;) {
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        char request[4096];
        const auto got = ::recv(client, request, sizeof request - 1, 0);
        std::string path = "/";
        if (got > 0) {
            request[got] = '\0';
            const std::string line(request, static_cast<std::size_t>(got));
            const auto start = line.find(' ');
            const auto end = line.find(' ', start + 1);
            if (start != std::string::npos && end != std::string::npos)
                path = line.substr(start + 1, end - start - 1);
        }
        const std::string body = "<!doctype html><html><head><title>Page " + path + "</title></head><body><h1>Page "
            + path + " on " + m_address + "</h1><p>Lorem ipsum.</p></body></html>";
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
        ::close(client);
    }
}

BrowserEnvironment::BrowserEnvironment()
{
    // Browsers start helpers in process groups of their own that outlive them; as their subreaper we
    // can end them with the environment.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    char pattern[] = "/tmp/balcora-browser-XXXXXX";
    m_root = ::mkdtemp(pattern);
    for (const char* sub : { "home", "runtime", "config", "cache", "data" })
        fs::create_directories(m_root / sub);
    fs::permissions(m_root / "runtime", fs::perms::owner_all);

    const auto xvfb = which("Xvfb");
    const auto busDaemon = which("dbus-daemon");
    if (xvfb.empty() || busDaemon.empty() || which("at-spi-bus-launcher").empty()) {
        m_failure = "Xvfb, dbus-daemon or at-spi2-core missing";
        return;
    }
    int displayPipe[2];
    ::pipe(displayPipe);
    m_xvfb = ChildProcess({ xvfb, "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", "1280x900x24", "-nolisten",
                            "tcp" },
                          { "PATH=/usr/bin:/bin" }, displayPipe[1]);
    ::close(displayPipe[1]);
    const auto display = readLineFrom(displayPipe[0], std::chrono::seconds(10));
    ::close(displayPipe[0]);
    if (display.empty()) {
        m_failure = "Xvfb did not start";
        return;
    }
    m_display = ":" + display;

    int busPipe[2];
    ::pipe(busPipe);
    auto environment = childEnvironment();
    m_bus = ChildProcess({ busDaemon, "--session", "--nofork", "--print-address=" + std::to_string(busPipe[1]) }, environment,
                         busPipe[1]);
    ::close(busPipe[1]);
    m_busAddress = readLineFrom(busPipe[0], std::chrono::seconds(10));
    ::close(busPipe[0]);
    if (m_busAddress.empty()) {
        m_failure = "dbus-daemon did not start";
        return;
    }

    // Our own process (QtDBus, the reader) uses this bus and display from now on.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.c_str(), 1);
    ::setenv("DISPLAY", m_display.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_root / "runtime").c_str(), 1);
    ::setenv("HOME", (m_root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    ::unsetenv("ACCESSIBILITY_ENABLED");
    ::unsetenv("GNOME_ACCESSIBILITY");

    if (const auto openbox = which("openbox"); !openbox.empty())
        m_windowManager = ChildProcess({ openbox, "--sm-disable" }, childEnvironment());
    m_ready = true;
}

BrowserEnvironment::~BrowserEnvironment()
{
    m_windowManager.stop();
    m_bus.stop();
    m_xvfb.stop();
    endOrphans();
    std::error_code error;
    fs::remove_all(m_root, error);
}

void BrowserEnvironment::endOrphans()
{
    const auto self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size())
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        std::string parent;
        fields >> state >> parent;
        if (parent == self) {
            const auto pid = static_cast<pid_t>(std::stoi(name));
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
}

std::vector<std::string> BrowserEnvironment::childEnvironment() const
{
    std::vector<std::string> environment {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + (m_root / "home").string(),
        "XDG_RUNTIME_DIR=" + (m_root / "runtime").string(),
        "XDG_CONFIG_HOME=" + (m_root / "config").string(),
        "XDG_CACHE_HOME=" + (m_root / "cache").string(),
        "XDG_DATA_HOME=" + (m_root / "data").string(),
        "LANG=C.UTF-8",
        "NO_AT_BRIDGE=0",
        "MOZ_CRASHREPORTER_DISABLE=1",
    };
    if (!m_display.empty())
        environment.push_back("DISPLAY=" + m_display);
    if (!m_busAddress.empty())
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_busAddress);
    return environment;
}

ChildProcess BrowserEnvironment::startFirefox(const std::vector<std::string>& urls, const std::string& profileName)
{
    const auto profile = m_root / profileName;
    fs::create_directories(profile);
    std::ofstream prefs(profile / "user.js");
    for (const char* pref : {
             R"(user_pref("browser.shell.checkDefaultBrowser", false);)",
             R"(user_pref("browser.startup.homepage_override.mstone", "ignore");)",
             R"(user_pref("browser.aboutwelcome.enabled", false);)",
             R"(user_pref("datareporting.policy.dataSubmissionEnabled", false);)",
             R"(user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);)",
             R"(user_pref("app.update.enabled", false);)",
             R"(user_pref("app.normandy.enabled", false);)",
             R"(user_pref("extensions.update.enabled", false);)",
             R"(user_pref("network.captive-portal-service.enabled", false);)",
             R"(user_pref("network.connectivity-service.enabled", false);)",
             R"(user_pref("browser.safebrowsing.malware.enabled", false);)",
             R"(user_pref("browser.safebrowsing.phishing.enabled", false);)",
             R"(user_pref("browser.tabs.warnOnClose", false);)",
             R"(user_pref("browser.sessionstore.resume_from_crash", false);)",
             R"(user_pref("browser.newtabpage.enabled", false);)",
             R"(user_pref("services.settings.server", "http://127.0.0.1:1/");)",
         })
        prefs << pref << "\n";
    prefs.close();
    std::vector<std::string> arguments { "/usr/bin/firefox-esr", "--no-remote", "--profile", profile.string() };
    arguments.insert(arguments.end(), urls.begin(), urls.end());
    return ChildProcess(arguments, childEnvironment());
}

std::vector<std::string> BrowserEnvironment::chromiumOptions()
{
    std::vector<std::string> options;
    if (::geteuid() == 0)
        options.push_back("--no-sandbox");
    for (const char* flag : { "--disable-gpu", "--no-first-run", "--disable-background-networking",
                              "--disable-component-update", "--disable-sync", "--password-store=basic",
                              "--no-default-browser-check", "--disable-features=Translate,MediaRouter" })
        options.push_back(flag);
    return options;
}

ChildProcess BrowserEnvironment::startChromium(const std::vector<std::string>& urls, const std::string& profileName,
                                               const std::string& program)
{
    const auto profile = m_root / profileName;
    std::vector<std::string> arguments { program };
    for (auto& option : chromiumOptions())
        arguments.push_back(std::move(option));
    arguments.push_back("--user-data-dir=" + profile.string());
    arguments.insert(arguments.end(), urls.begin(), urls.end());
    return ChildProcess(arguments, childEnvironment());
}

void BrowserEnvironment::pressKeys(const std::string& keys)
{
    ChildProcess xdotool({ "/usr/bin/xdotool", "key", "--clearmodifiers", keys }, childEnvironment());
    for (int i = 0; i < 100 && xdotool.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool BrowserEnvironment::setAccessibility(bool enabled)
{
    ChildProcess call({ "/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                        std::string("variant:boolean:") + (enabled ? "true" : "false") },
                      childEnvironment());
    for (int i = 0; i < 250 && call.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !call.running();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit, std::chrono::milliseconds interval)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

} // namespace balcora::test
