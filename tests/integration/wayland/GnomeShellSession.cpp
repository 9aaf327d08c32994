#include "GnomeShellSession.h"

#include "FakeSessionServices.h"
#include "GtkWindows.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <atomic>
#include <filesystem>

namespace balcora::testing {

namespace {

constexpr const char* ourExtension = "balcora-focus@corvanth.com";
constexpr const char* testExtension = "balcora-test-shell@corvanth.com";

void copyDirectory(const std::string& from, const std::string& to)
{
    makeDirectories(to);
    std::filesystem::copy(from, to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

} // namespace

std::unique_ptr<GnomeShellSession> GnomeShellSession::start(const std::string& directory,
                                                            const std::string& systemAddress,
                                                            const std::string& sessionAddress, Options options)
{
    const auto shell = findProgram("gnome-shell");
    if (!shell)
        return nullptr;
    auto session = std::unique_ptr<GnomeShellSession>(new GnomeShellSession());
    session->m_directory = directory;
    session->m_busAddress = sessionAddress;
    session->m_runtime = directory + "/shell-runtime";
    session->m_dataHome = directory + "/shell-data";
    makeDirectories(session->m_runtime);
    std::filesystem::permissions(session->m_runtime, std::filesystem::perms::owner_all);

    const auto extensions = session->m_dataHome + "/gnome-shell/extensions/";
    copyDirectory(std::string(BALCORA_TEST_EXTENSIONS) + "/" + testExtension, extensions + testExtension);
    if (options.installExtension)
        copyDirectory(std::string(BALCORA_STAGED_DATA) + "/gnome-shell/extensions/" + ourExtension,
                      extensions + ourExtension);
    // GSettings in a key file of the test's own: dconf would need its service activated.
    std::string enabled = "'" + std::string(testExtension) + "'";
    if (options.enableExtension)
        enabled += ", '" + std::string(ourExtension) + "'";
    const auto config = directory + "/shell-config";
    writeFile(config + "/glib-2.0/settings/keyfile",
              "[org/gnome/shell]\nenabled-extensions=[" + enabled + "]\ndisable-user-extensions=false\n"
              "welcome-dialog-last-shown-version='999'\n");

    static std::atomic<int> sessions { 0 };
    session->m_socket = "balcora-shell-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
    TestProcess::Environment environment;
    environment["PATH"] = "/usr/bin:/bin";
    environment["HOME"] = directory + "/shell-home";
    environment["XDG_RUNTIME_DIR"] = session->m_runtime;
    environment["XDG_DATA_HOME"] = session->m_dataHome;
    environment["XDG_DATA_DIRS"] = "/usr/share";
    environment["XDG_CONFIG_HOME"] = config;
    environment["XDG_CACHE_HOME"] = directory + "/shell-cache";
    environment["XDG_SESSION_TYPE"] = "wayland";
    environment["XDG_CURRENT_DESKTOP"] = "GNOME";
    environment["XDG_SESSION_ID"] = "31";
    environment["GSETTINGS_BACKEND"] = "keyfile";
    environment["DBUS_SESSION_BUS_ADDRESS"] = sessionAddress;
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemAddress;
    environment["NO_AT_BRIDGE"] = "1";
    session->m_shell = TestProcess::start({ *shell, "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                                            "1280x800", "--wayland-display", session->m_socket },
                                          environment);

    session->m_bus = QDBusConnection::connectToBus(QString::fromStdString(sessionAddress),
                                                   QStringLiteral("shell-session-%1").arg(session->m_socket.c_str()));
    if (!session->m_bus.isConnected())
        return nullptr;
    const bool ours = options.installExtension && options.enableExtension;
    const bool up = pumpUntil(
        [&] {
            const auto* bus = session->m_bus.interface();
            return session->m_shell.running()
                && bus->isServiceRegistered(QStringLiteral("com.corvanth.balcora.TestShell")).value()
                && (!ours || bus->isServiceRegistered(QStringLiteral("com.corvanth.balcora.ShellFocus")).value());
        },
        60000);
    if (!up)
        return nullptr;
    return session;
}

GnomeShellSession::~GnomeShellSession()
{
    stop();
    if (m_bus.isConnected())
        QDBusConnection::disconnectFromBus(m_bus.name());
}

void GnomeShellSession::stop() { m_shell.terminate(std::chrono::milliseconds(10000)); }

TestProcess GnomeShellSession::openWindow(const std::string& appID, const std::string& title)
{
    return GtkWindows(m_directory, m_runtime, m_socket, m_busAddress).open(appID, title);
}

bool GnomeShellSession::activate(const std::string& wmClass, int timeoutMilliseconds)
{
    auto message = QDBusMessage::createMethodCall(QStringLiteral("com.corvanth.balcora.TestShell"),
                                                  QStringLiteral("/com/corvanth/balcora/TestShell"),
                                                  QStringLiteral("com.corvanth.balcora.TestShell"),
                                                  QStringLiteral("Activate"));
    message.setArguments({ QString::fromStdString(wmClass) });
    return pumpUntil(
        [&] {
            const QDBusReply<bool> reply = m_bus.call(message, QDBus::Block, 10000);
            return reply.isValid() && reply.value();
        },
        timeoutMilliseconds);
}

bool GnomeShellSession::setOverview(bool shown)
{
    auto message = QDBusMessage::createMethodCall(QStringLiteral("com.corvanth.balcora.TestShell"),
                                                  QStringLiteral("/com/corvanth/balcora/TestShell"),
                                                  QStringLiteral("com.corvanth.balcora.TestShell"),
                                                  QStringLiteral("SetOverview"));
    message.setArguments({ shown });
    return m_bus.call(message, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

std::optional<std::vector<int>> GnomeShellSession::window(const std::string& title, int pid)
{
    auto message = QDBusMessage::createMethodCall(QStringLiteral("com.corvanth.balcora.TestShell"),
                                                  QStringLiteral("/com/corvanth/balcora/TestShell"),
                                                  QStringLiteral("com.corvanth.balcora.TestShell"),
                                                  QStringLiteral("Window"));
    message.setArguments({ QString::fromStdString(title), pid });
    const QDBusReply<QList<int>> reply = m_bus.call(message, QDBus::Block, 10000);
    if (!reply.isValid())
        return std::nullopt;
    const auto values = reply.value();
    return std::vector<int>(values.begin(), values.end());
}

bool GnomeShellSession::screenshot(const std::string& path)
{
    auto message = QDBusMessage::createMethodCall(QStringLiteral("com.corvanth.balcora.TestShell"),
                                                  QStringLiteral("/com/corvanth/balcora/TestShell"),
                                                  QStringLiteral("com.corvanth.balcora.TestShell"),
                                                  QStringLiteral("Screenshot"));
    message.setArguments({ QString::fromStdString(path) });
    const QDBusReply<bool> reply = m_bus.call(message, QDBus::Block, 20000);
    return reply.isValid() && reply.value() && std::filesystem::exists(path);
}

bool GnomeShellSession::setExtensionEnabled(const std::string& uuid, bool enabled)
{
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                  QStringLiteral("org.gnome.Shell.Extensions"),
                                                  enabled ? QStringLiteral("EnableExtension")
                                                          : QStringLiteral("DisableExtension"));
    message.setArguments({ QString::fromStdString(uuid) });
    const QDBusReply<bool> reply = m_bus.call(message, QDBus::Block, 10000);
    return reply.isValid() && reply.value();
}

} // namespace balcora::testing
