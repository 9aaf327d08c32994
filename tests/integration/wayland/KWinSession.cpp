#include "KWinSession.h"

#include "FakeSessionServices.h"
#include "GtkWindows.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace balcora::testing {

namespace {

// The test's scripts answer here whether they found the window.
constexpr const char* answerService = "com.corvanth.balcora.TestKWinScripts";

class Answers final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        const auto arguments = message.arguments();
        if (arguments.size() >= 2) {
            lastToken = arguments.at(0).toInt();
            lastFound = arguments.at(1).toBool();
            lastValues.clear();
        }
        if (arguments.size() == 3) {
            const auto list = arguments.at(2).canConvert<QDBusArgument>()
                ? qdbus_cast<QVariantList>(arguments.at(2).value<QDBusArgument>())
                : arguments.at(2).toList();
            for (const auto& item : list)
                lastValues.push_back(item.canConvert<QDBusVariant>() ? item.value<QDBusVariant>().variant().toDouble()
                                                                     : item.toDouble());
        }
        connection.send(message.createReply());
        return true;
    }
    int lastToken = -1;
    bool lastFound = false;
    std::vector<double> lastValues;
};

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

std::unique_ptr<KWinSession> KWinSession::start(const std::string& directory, const std::string& busAddress,
                                                bool withXwayland)
{
    const std::string installed = "/usr/bin/kwin_wayland";
    if (!std::filesystem::exists(installed) || !findProgram("dbus-daemon"))
        return nullptr;
    auto session = std::unique_ptr<KWinSession>(new KWinSession());
    session->m_directory = directory;
    session->m_busAddress = busAddress;
    session->m_runtime = directory + "/kwin-runtime";
    makeDirectories(session->m_runtime);
    std::filesystem::permissions(session->m_runtime, std::filesystem::perms::owner_all);
    // The installed binary carries a file capability that some machines refuse to exec; a plain
    // copy runs.
    const auto binary = directory + "/kwin-bin/kwin_wayland";
    makeDirectories(directory + "/kwin-bin");
    std::error_code error;
    std::filesystem::copy_file(installed, binary, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return nullptr;

    static std::atomic<int> sessions { 0 };
    session->m_socket = "balcora-kwin-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
    auto environment = currentEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORM" })
        environment.erase(name);
    environment["XDG_RUNTIME_DIR"] = session->m_runtime;
    environment["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
    environment["HOME"] = directory + "/kwin-home";
    environment["XDG_CONFIG_HOME"] = directory + "/kwin-config";
    environment["XDG_CACHE_HOME"] = directory + "/kwin-cache";
    std::vector<std::string> arguments { binary, "--virtual", "--no-lockscreen", "--width", "1280", "--height", "800",
                                         "--socket", session->m_socket };
    const auto displayFile = directory + "/kwin-x-display";
    if (withXwayland) {
        // KWin starts the program it is given in its session; this one tells the test Xwayland's display.
        std::filesystem::remove(displayFile);
        const auto reporter = directory + "/kwin-x-display.sh";
        writeFile(reporter, "#!/bin/sh\necho \"$DISPLAY\" > " + displayFile + ".part\nmv " + displayFile + ".part "
                                + displayFile + "\nexec sleep 100000\n");
        std::filesystem::permissions(reporter, std::filesystem::perms::owner_all);
        arguments.insert(arguments.end(), { "--xwayland", reporter });
    }
    session->m_kwin = TestProcess::start(arguments, environment);

    session->m_bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress),
                                                   QStringLiteral("kwin-session-%1").arg(session->m_socket.c_str()));
    if (!session->m_bus.isConnected())
        return nullptr;
    const auto socketPath = session->m_runtime + "/" + session->m_socket;
    const bool up = pumpUntil(
        [&] {
            return session->m_kwin.running() && std::filesystem::exists(socketPath)
                && session->m_bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin")).value();
        },
        30000);
    if (!up)
        return nullptr;
    if (withXwayland) {
        if (!pumpUntil([&] { return std::filesystem::exists(displayFile); }, 30000))
            return nullptr;
        std::ifstream(displayFile) >> session->m_xDisplay;
        if (session->m_xDisplay.empty())
            return nullptr;
    }
    // KWin takes its name before its scripting interface is there.
    auto probe = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("isScriptLoaded"));
    probe.setArguments({ QStringLiteral("none") });
    if (!pumpUntil([&] { return session->m_bus.call(probe, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage; },
                   30000))
        return nullptr;
    return session;
}

KWinSession::~KWinSession()
{
    stop();
    if (m_bus.isConnected())
        QDBusConnection::disconnectFromBus(m_bus.name());
}

void KWinSession::stop() { m_kwin.terminate(std::chrono::milliseconds(5000)); }

TestProcess KWinSession::openWindow(const std::string& appID, const std::string& title)
{
    return GtkWindows(m_directory, m_runtime, m_socket, m_busAddress).open(appID, title);
}

TestProcess KWinSession::openDesktopWindow(const std::string& name)
{
    return GtkWindows(m_directory, m_runtime, m_socket, m_busAddress).openX11Desktop(m_xDisplay, name);
}

bool KWinSession::runScript(const std::string& source)
{
    const auto name = "balcora-test-" + std::to_string(m_scripts++);
    const auto path = m_directory + "/" + name + ".js";
    writeFile(path, source);
    auto load = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                               QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"));
    load.setArguments({ QString::fromStdString(path), QString::fromStdString(name) });
    const QDBusReply<int> id = m_bus.call(load, QDBus::Block, 10000);
    if (!id.isValid() || id.value() < 0)
        return false;
    bool ran = false;
    for (const auto& scriptPath : { QStringLiteral("/Scripting/Script%1").arg(id.value()),
                                    QStringLiteral("/%1").arg(id.value()) }) {
        const auto run = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), scriptPath,
                                                        QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
        if (m_bus.call(run, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage) {
            ran = true;
            break;
        }
    }
    return ran;
}

bool KWinSession::activate(const std::string& appID, int timeoutMilliseconds)
{
    Answers answers;
    const QString answerPath = QStringLiteral("/answers");
    m_bus.registerVirtualObject(answerPath, &answers);
    m_bus.registerService(QLatin1String(answerService));
    bool found = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!found && std::chrono::steady_clock::now() < deadline) {
        const int token = m_scripts;
        const std::string source =
            "const id = " + quoted(appID) + ";\n"
            "const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
            "let found = false;\n"
            "for (const window of windows) {\n"
            "    if ((window.desktopFileName !== id && window.resourceName !== id.toLowerCase()) || found)\n"
            "        continue;\n"
            "    found = true;\n"
            "    if (workspace.windowActivated) workspace.activeWindow = window; else workspace.activeClient = window;\n"
            "}\n"
            "callDBus(\"" + std::string(answerService) + "\", \"/answers\", \"com.corvanth.balcora.Test\", \"Done\", "
            + std::to_string(token) + ", found);\n";
        // The scripts stay loaded: KWin 5.27 numbers a new script by the count of loaded ones,
        // so unloading one lets the next take the number of a script still there.
        if (runScript(source))
            pumpUntil([&] { return answers.lastToken == token; }, 5000);
        found = answers.lastToken == token && answers.lastFound;
        if (!found)
            pumpEvents(250);
    }
    m_bus.unregisterService(QLatin1String(answerService));
    m_bus.unregisterObject(answerPath);
    return found;
}

std::optional<std::vector<double>> KWinSession::evaluate(const std::string& body, int timeoutMilliseconds)
{
    Answers answers;
    const QString answerPath = QStringLiteral("/answers");
    m_bus.registerVirtualObject(answerPath, &answers);
    m_bus.registerService(QLatin1String(answerService));
    const int token = m_scripts;
    const std::string source = "const token = " + std::to_string(token) + ";\n"
        "let value = null;\n"
        "try { value = (function () {\n" + body + "\n})(); } catch (error) { value = null; }\n"
        "callDBus(\"" + std::string(answerService) + "\", \"/answers\", \"com.corvanth.balcora.Test\", \"Value\", "
        "token, value !== null, value === null ? [0] : value);\n";
    std::optional<std::vector<double>> values;
    if (runScript(source) && pumpUntil([&] { return answers.lastToken == token; }, timeoutMilliseconds)
        && answers.lastFound)
        values = answers.lastValues;
    m_bus.unregisterService(QLatin1String(answerService));
    m_bus.unregisterObject(answerPath);
    return values;
}

} // namespace balcora::testing
