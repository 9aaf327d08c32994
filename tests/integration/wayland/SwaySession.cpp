#include "SwaySession.h"

#include "PrivateDesktop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace balcora::testing {

namespace {

using namespace std::chrono_literals;

constexpr uid_t nobody = 65534;

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// The socket a compositor made in its runtime directory, e.g. "wayland-1".
std::optional<std::string> waylandSocket(const std::string& runtime)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtime, error)) {
        const auto name = entry.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 && entry.is_socket())
            return name;
    }
    return std::nullopt;
}

void collectViews(const QJsonObject& node, const std::function<void(const QJsonObject&)>& visit)
{
    if (node.contains(QStringLiteral("app_id")) || node.contains(QStringLiteral("window_properties")))
        visit(node);
    for (const auto* key : { "nodes", "floating_nodes" }) {
        for (const auto child : node.value(QLatin1String(key)).toArray())
            collectViews(child.toObject(), visit);
    }
}

} // namespace

SessionUser SessionUser::choose()
{
    SessionUser user;
    if (geteuid() == 0) {
        user.m_uid = nobody;
        user.m_gid = nobody;
        user.m_switch = true;
    } else {
        user.m_uid = geteuid();
        user.m_gid = getegid();
    }
    return user;
}

std::vector<std::string> SessionUser::command(std::vector<std::string> arguments) const
{
    if (!m_switch)
        return arguments;
    std::vector<std::string> full { findProgram("setpriv").value_or("/usr/bin/setpriv"),
                                    "--reuid=" + std::to_string(m_uid), "--regid=" + std::to_string(m_gid),
                                    "--clear-groups", "--" };
    full.insert(full.end(), arguments.begin(), arguments.end());
    return full;
}

void SessionUser::makeOwnedDirectory(const std::string& path) const
{
    makeDirectories(path);
    own(path);
    chmod(path.c_str(), 0700);
}

void SessionUser::own(const std::string& path) const
{
    if (!m_switch)
        return;
    if (chown(path.c_str(), m_uid, m_gid) != 0)
        return;
    std::error_code error;
    if (!std::filesystem::is_directory(path, error))
        return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
        if (chown(entry.path().c_str(), m_uid, m_gid) != 0)
            return;
    }
}

bool SessionUser::canExecute(const std::string& path) const
{
    if (!m_switch)
        return access(path.c_str(), X_OK) == 0;
    return run(command({ "/bin/sh", "-c", "test -x \"$0\"", path }), { { "PATH", "/usr/bin:/bin" } }) == 0;
}

std::unique_ptr<UserBus> UserBus::start(const SessionUser& user, const std::string& parent, const std::string& name)
{
    const auto daemon = findProgram("dbus-daemon");
    if (!daemon)
        return nullptr;
    // The daemon makes its socket in a folder of the user's; every user may reach it.
    const auto directory = parent + "/" + name + "-bus";
    user.makeOwnedDirectory(directory);
    chmod(directory.c_str(), 0755);
    const auto config = directory + "/" + name + ".conf";
    writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type>"
                      "<listen>unix:path=" + directory + "/" + name + ".socket</listen>"
                      "<auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    user.own(config);
    int fds[2];
    if (pipe(fds) != 0)
        return nullptr;
    auto bus = std::unique_ptr<UserBus>(new UserBus());
    bus->m_daemon = TestProcess::start(
        user.command({ *daemon, "--config-file=" + config, "--nofork", "--print-address=" + std::to_string(fds[1]) }),
        { { "PATH", "/usr/bin:/bin" } }, fds[1]);
    close(fds[1]);
    const auto address = readLine(fds[0], 10s);
    close(fds[0]);
    if (!address || address->empty())
        return nullptr;
    bus->m_address = *address;
    return bus;
}

std::unique_ptr<SwaySession> SwaySession::start(const SessionUser& user, const std::string& directory,
                                                const Options& options, std::string& why)
{
    for (const char* program : { "sway", "swaymsg", "foot", "setpriv" }) {
        if (!findProgram(program)) {
            why = std::string(program) + " is not installed";
            return nullptr;
        }
    }
    if (options.xwayland && !findProgram("Xwayland")) {
        why = "Xwayland is not installed";
        return nullptr;
    }
    if (options.bar && !findProgram("swaybar")) {
        why = "swaybar is not installed";
        return nullptr;
    }
    auto session = std::unique_ptr<SwaySession>(new SwaySession());
    session->m_user = &user;
    session->m_runtime = directory + "/sway-runtime";
    session->m_home = directory + "/sway-home";
    session->m_swaySocket = session->m_runtime + "/sway-ipc.sock";
    session->m_sessionBus = options.sessionBusAddress;
    user.makeOwnedDirectory(session->m_runtime);
    user.makeOwnedDirectory(session->m_home);

    const auto displayFile = session->m_runtime + "/x11-display";
    std::ostringstream config;
    config << "output HEADLESS-1 resolution 1280x800\n";
    config << (options.xwayland ? "xwayland force\n" : "xwayland disable\n");
    if (options.xwayland)
        config << "exec printenv DISPLAY > " << displayFile << "\n";
    if (options.bar)
        config << "bar {\n  position top\n  tray_output *\n}\n";
    const auto configPath = directory + "/sway.config";
    writeFile(configPath, config.str());
    user.own(configPath);

    auto environment = session->environment();
    environment["WLR_BACKENDS"] = "headless";
    environment["WLR_RENDERER"] = "pixman";
    environment["WLR_LIBINPUT_NO_DEVICES"] = "1";
    environment.erase("WAYLAND_DISPLAY");
    session->m_sway = TestProcess::start(user.command({ *findProgram("sway"), "-c", configPath }), environment);

    const bool up = waitFor(
        [&] {
            if (!session->m_sway.running() || session->m_sway.wait(0ms))
                return true;
            return waylandSocket(session->m_runtime) && std::filesystem::exists(session->m_swaySocket);
        },
        20s);
    const auto socket = waylandSocket(session->m_runtime);
    if (!up || !socket || !session->m_sway.running()) {
        why = "headless sway did not start (run with BALCORA_TEST_VERBOSE=1 to see its output)";
        return nullptr;
    }
    session->m_waylandDisplay = *socket;
    // IPC answers once the configuration is applied.
    if (!waitFor([&] { return session->swaymsg({ "-t", "get_version" }).has_value(); }, 10s)) {
        why = "sway does not answer on its IPC socket";
        return nullptr;
    }
    if (options.xwayland) {
        waitFor(
            [&] {
                std::ifstream file(displayFile);
                std::string display;
                std::getline(file, display);
                session->m_x11Display = display;
                return !display.empty();
            },
            10s);
        if (session->m_x11Display.empty()) {
            why = "sway did not start Xwayland";
            return nullptr;
        }
    }
    return session;
}

SwaySession::~SwaySession() { kill(); }

TestProcess::Environment SwaySession::environment() const
{
    TestProcess::Environment environment;
    environment["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    environment["HOME"] = m_home;
    environment["XDG_RUNTIME_DIR"] = m_runtime;
    environment["XDG_SESSION_TYPE"] = "wayland";
    environment["XDG_CURRENT_DESKTOP"] = "sway";
    environment["SWAYSOCK"] = m_swaySocket;
    environment["LANG"] = "C.UTF-8";
    if (!m_waylandDisplay.empty())
        environment["WAYLAND_DISPLAY"] = m_waylandDisplay;
    if (!m_x11Display.empty())
        environment["DISPLAY"] = m_x11Display;
    if (!m_sessionBus.empty())
        environment["DBUS_SESSION_BUS_ADDRESS"] = m_sessionBus;
    return environment;
}

std::optional<std::string> SwaySession::swaymsg(const std::vector<std::string>& arguments)
{
    std::vector<std::string> full { *findProgram("swaymsg"), "--socket", m_swaySocket };
    full.insert(full.end(), arguments.begin(), arguments.end());
    full = m_user->command(full);
    QProcess process;
    QProcessEnvironment environment;
    for (const auto& [key, value] : this->environment())
        environment.insert(QString::fromStdString(key), QString::fromStdString(value));
    process.setProcessEnvironment(environment);
    QStringList rest;
    for (std::size_t i = 1; i < full.size(); ++i)
        rest << QString::fromStdString(full[i]);
    process.start(QString::fromStdString(full[0]), rest);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().toStdString();
}

bool SwaySession::command(const std::string& command) { return swaymsg({ command }).has_value(); }

bool SwaySession::focus(const std::string& criteria) { return command(criteria + " focus"); }

std::optional<std::string> SwaySession::focusedAppID()
{
    const auto tree = swaymsg({ "-t", "get_tree" });
    if (!tree)
        return std::nullopt;
    std::optional<std::string> focused;
    collectViews(QJsonDocument::fromJson(QByteArray::fromStdString(*tree)).object(), [&](const QJsonObject& view) {
        if (view.value(QStringLiteral("focused")).toBool())
            focused = view.value(QStringLiteral("app_id")).toString().toStdString();
    });
    return focused;
}

std::vector<std::string> SwaySession::appIDs()
{
    std::vector<std::string> ids;
    const auto tree = swaymsg({ "-t", "get_tree" });
    if (!tree)
        return ids;
    collectViews(QJsonDocument::fromJson(QByteArray::fromStdString(*tree)).object(), [&](const QJsonObject& view) {
        ids.push_back(view.value(QStringLiteral("app_id")).toString().toStdString());
    });
    return ids;
}

std::optional<QJsonDocument> SwaySession::query(const std::string& type)
{
    const auto answer = swaymsg({ "-t", type });
    if (!answer)
        return std::nullopt;
    return QJsonDocument::fromJson(QByteArray::fromStdString(*answer));
}

std::vector<QJsonObject> SwaySession::views()
{
    std::vector<QJsonObject> views;
    if (const auto tree = query("get_tree"))
        collectViews(tree->object(), [&](const QJsonObject& view) { views.push_back(view); });
    return views;
}

bool SwaySession::screenshot(const std::string& path)
{
    const auto grim = findProgram("grim");
    if (!grim)
        return false;
    return run(m_user->command({ *grim, "-o", "HEADLESS-1", path }), environment()) == 0
        && std::filesystem::exists(path);
}

TestProcess SwaySession::openWindow(const std::string& appID, const std::string& title)
{
    std::vector<std::string> arguments { *findProgram("foot"), "--app-id=" + appID };
    if (!title.empty())
        arguments.push_back("--title=" + title);
    // foot runs a command that waits; nobody's login shell would end at once.
    arguments.insert(arguments.end(), { "sleep", "100000" });
    auto window = TestProcess::start(m_user->command(arguments), environment());
    waitFor(
        [&] {
            const auto ids = appIDs();
            return std::find(ids.begin(), ids.end(), appID) != ids.end();
        },
        15s);
    return window;
}

void SwaySession::kill()
{
    m_sway.terminate(3s);
}

} // namespace balcora::testing
