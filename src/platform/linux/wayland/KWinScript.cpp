#include "platform/linux/wayland/KWinScript.h"

#include "platform/linux/XdgDirectories.h"
#include "platform/linux/wayland/PanelPlacement.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <climits>
#include <filesystem>
#include <utility>
#include <vector>

namespace balcora {

namespace {

const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString scriptInterface = QStringLiteral("org.kde.kwin.Script");

std::optional<std::string> nonEmpty(const QVariant& value)
{
    auto text = value.toString().toStdString();
    if (text.empty())
        return std::nullopt;
    return text;
}

class KWinFocus final : public FrontWindowSource {
public:
    KWinFocus(std::function<void()> changed, QDBusConnection bus, std::string scriptPath);
    ~KWinFocus() override;
    KWinFocus(const KWinFocus&) = delete;
    KWinFocus& operator=(const KWinFocus&) = delete;

    std::optional<WindowIdentity> activeWindow() override { return isConnected() ? m_identity : std::nullopt; }
    std::optional<std::string> activeWindowTitle() override { return activeWindow() ? m_title : std::nullopt; }
    bool isConnected() const override { return !m_owner.isEmpty() && m_running; }

    bool handle(const QDBusMessage& message);

private:
    class Receiver;
    using Reply = std::function<void(const QDBusMessage&)>;

    void ownerChanged(const QString& owner);
    void answerPanelPlacement(const QDBusMessage& message);
    void call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments,
              Reply done);
    void load();
    void run(int id, bool underScripting);
    void reset();
    void notify()
    {
        if (m_changed)
            m_changed();
    }

    std::function<void()> m_changed;
    QDBusConnection m_bus;
    std::string m_scriptPath;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<Receiver> m_receiver;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    bool m_registered = false;
    QString m_owner;     // KWin's unique name; the only sender taken
    int m_generation = 0; // replies from an earlier owner are dropped
    bool m_loadRequested = false;
    int m_loadAttempts = 0;
    static constexpr int maxLoadAttempts = 60;
    bool m_running = false;
    std::optional<WindowIdentity> m_identity;
    std::optional<std::string> m_title;
};

class KWinFocus::Receiver final : public QDBusVirtualObject {
public:
    explicit Receiver(KWinFocus& owner) : m_owner(owner) {}

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\">"
                              "<method name=\"Activated\"><arg type=\"s\" name=\"desktopFileName\"/>"
                              "<arg type=\"s\" name=\"resourceClass\"/><arg type=\"s\" name=\"resourceName\"/>"
                              "<arg type=\"i\" name=\"pid\"/><arg type=\"s\" name=\"caption\"/>"
                              "<arg type=\"b\" name=\"shellSurface\"/></method>"
                              "<method name=\"Deactivated\"/>"
                              "<method name=\"PanelPlacement\"><arg type=\"i\" name=\"pid\" direction=\"in\"/>"
                              "<arg type=\"s\" name=\"caption\" direction=\"in\"/>"
                              "<arg type=\"av\" name=\"outputs\" direction=\"in\"/>"
                              "<arg type=\"i\" name=\"cursorX\" direction=\"in\"/>"
                              "<arg type=\"i\" name=\"cursorY\" direction=\"in\"/>"
                              "<arg type=\"b\" name=\"ours\" direction=\"out\"/>"
                              "<arg type=\"i\" name=\"x\" direction=\"out\"/>"
                              "<arg type=\"i\" name=\"y\" direction=\"out\"/></method></interface>")
            .arg(QLatin1String(kwin::receiverInterface));
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        return m_owner.handle(message);
    }

private:
    KWinFocus& m_owner;
};

KWinFocus::KWinFocus(std::function<void()> changed, QDBusConnection bus, std::string scriptPath)
    : m_changed(std::move(changed))
    , m_bus(std::move(bus))
    , m_scriptPath(std::move(scriptPath))
    , m_context(std::make_unique<QObject>())
    , m_receiver(std::make_unique<Receiver>(*this))
{
    if (!m_bus.isConnected() || m_scriptPath.empty())
        return;
    if (!m_bus.registerVirtualObject(QLatin1String(kwin::receiverPath), m_receiver.get()))
        return;
    // A second copy of the program must not take the first one's reports.
    if (!m_bus.registerService(QLatin1String(kwin::receiverService))) {
        m_bus.unregisterObject(QLatin1String(kwin::receiverPath));
        return;
    }
    m_registered = true;
    m_watcher = std::make_unique<QDBusServiceWatcher>(QLatin1String(kwin::service), m_bus,
                                                      QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, m_context.get(),
                     [this](const QString&, const QString&, const QString& owner) { ownerChanged(owner); });
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(QLatin1String(kwin::service));
    if (owner.isValid())
        ownerChanged(owner.value());
}

KWinFocus::~KWinFocus()
{
    m_watcher.reset();
    m_context.reset(); // drops pending replies
    if (!m_registered)
        return;
    if (!m_owner.isEmpty() && m_loadRequested) {
        auto message = QDBusMessage::createMethodCall(m_owner, scriptingPath, scriptingInterface,
                                                      QStringLiteral("unloadScript"));
        message.setArguments({ QLatin1String(kwin::pluginName) });
        m_bus.call(message, QDBus::Block, 3000);
    }
    m_bus.unregisterService(QLatin1String(kwin::receiverService));
    m_bus.unregisterObject(QLatin1String(kwin::receiverPath));
}

void KWinFocus::reset()
{
    ++m_generation;
    m_loadRequested = false;
    m_loadAttempts = 0;
    m_running = false;
    m_identity.reset();
    m_title.reset();
}

void KWinFocus::ownerChanged(const QString& owner)
{
    if (owner == m_owner)
        return;
    const bool wasConnected = isConnected();
    reset();
    m_owner = owner;
    if (wasConnected)
        notify();
    if (m_owner.isEmpty())
        return;
    // A copy left loaded by an earlier run that did not end cleanly is replaced by this one.
    m_loadRequested = true;
    call(scriptingPath, scriptingInterface, QStringLiteral("isScriptLoaded"), { QLatin1String(kwin::pluginName) },
         [this](const QDBusMessage& reply) {
             if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool())
                 call(scriptingPath, scriptingInterface, QStringLiteral("unloadScript"),
                      { QLatin1String(kwin::pluginName) }, [this](const QDBusMessage&) { load(); });
             else
                 load();
         });
}

void KWinFocus::load()
{
    call(scriptingPath, scriptingInterface, QStringLiteral("loadScript"),
         { QString::fromStdString(m_scriptPath), QLatin1String(kwin::pluginName) }, [this](const QDBusMessage& reply) {
             bool ok = false;
             const int id = reply.arguments().value(0).toInt(&ok);
             if (reply.type() == QDBusMessage::ReplyMessage && ok && id >= 0) {
                 run(id, true);
                 return;
             }
             // KWin takes its name before its scripting is ready; a start right after KWin's
             // tries again for a while.
             if (++m_loadAttempts < maxLoadAttempts)
                 QTimer::singleShot(std::chrono::milliseconds(500), m_context.get(),
                                    [this, generation = m_generation] {
                                        if (generation == m_generation)
                                            load();
                                    });
         });
}

void KWinFocus::run(int id, bool underScripting)
{
    // KWin 6 puts a loaded script under /Scripting/Script<id>, 5.27 under /<id>.
    const QString path = underScripting ? QStringLiteral("/Scripting/Script%1").arg(id) : QStringLiteral("/%1").arg(id);
    call(path, scriptInterface, QStringLiteral("run"), {}, [this, id, underScripting](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            if (underScripting)
                run(id, false);
            return;
        }
        m_running = true;
        notify();
    });
}

void KWinFocus::call(const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments, Reply done)
{
    auto message = QDBusMessage::createMethodCall(m_owner, path, interface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), m_context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context.get(),
                     [this, watcher, generation = m_generation, done = std::move(done)] {
                         watcher->deleteLater();
                         if (generation == m_generation)
                             done(watcher->reply());
                     });
}

bool KWinFocus::handle(const QDBusMessage& message)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    if (m_owner.isEmpty() || message.service() != m_owner) {
        m_bus.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Only KWin reports windows here")));
        return true;
    }
    if (!message.interface().isEmpty() && message.interface() != QLatin1String(kwin::receiverInterface))
        return false;

    const auto arguments = message.arguments();
    if (message.member() == QLatin1String("PanelPlacement")) {
        answerPanelPlacement(message);
        return true;
    }
    std::optional<WindowIdentity> identity;
    std::optional<std::string> title;
    if (message.member() == QLatin1String("Activated") && arguments.size() == 6) {
        WindowIdentity window;
        window.applicationID = nonEmpty(arguments.at(0));
        window.wmClass = nonEmpty(arguments.at(1));
        window.wmInstance = nonEmpty(arguments.at(2));
        // Script numbers may arrive as doubles.
        bool ok = false;
        const double pid = arguments.at(3).toDouble(&ok);
        if (ok && pid >= 1 && pid <= INT_MAX)
            window.pid = static_cast<int>(pid);
        window.systemWindow = arguments.at(5).toBool();
        if (window.applicationID || window.wmClass || window.wmInstance || window.pid)
            identity = std::move(window);
        title = nonEmpty(arguments.at(4));
    } else if (message.member() != QLatin1String("Deactivated") || !arguments.isEmpty()) {
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("Unknown method")));
        return true;
    }
    m_bus.send(message.createReply());

    const bool changed = identity != m_identity;
    m_identity = std::move(identity);
    m_title = std::move(title);
    // A report can come before the reply to run; it counts as running then.
    const bool becameConnected = !m_running;
    m_running = true;
    if (changed || becameConnected)
        notify();
    return true;
}

// Script numbers come as integers or doubles, a script's array as variants.
std::optional<int> scriptInteger(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || number < INT_MIN || number > INT_MAX)
        return std::nullopt;
    return static_cast<int>(number);
}

QVariantList scriptList(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantList>(value.value<QDBusArgument>());
    return value.toList();
}

// Whether the window the script found is our panel, and where it goes: the outputs come as
// x, y, width, height of the output and then of its work area, eight numbers each.
void KWinFocus::answerPanelPlacement(const QDBusMessage& message)
{
    const auto arguments = message.arguments();
    auto reply = message.createReply(QVariantList { false, 0, 0 });
    const auto* placement = PanelPlacement::active();
    const auto pid = arguments.size() == 5 ? scriptInteger(arguments.at(0)) : std::nullopt;
    const auto* window = placement && pid ? placement->shownWindow(*pid, arguments.at(1).toString()) : nullptr;
    if (window) {
        std::vector<int> numbers;
        for (const auto& item : scriptList(arguments.at(2))) {
            const auto number = scriptInteger(item.canConvert<QDBusVariant>() ? item.value<QDBusVariant>().variant() : item);
            if (!number)
                break;
            numbers.push_back(*number);
        }
        std::vector<OutputArea> outputs;
        for (std::size_t i = 0; i + 8 <= numbers.size(); i += 8)
            outputs.push_back({ QRect(numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3]),
                                QRect(numbers[i + 4], numbers[i + 5], numbers[i + 6], numbers[i + 7]) });
        const auto x = scriptInteger(arguments.at(3));
        const auto y = scriptInteger(arguments.at(4));
        const auto pointer = x && y ? std::optional<QPoint>(QPoint(*x, *y)) : std::nullopt;
        if (const auto position = panelPosition(*window, outputs, pointer))
            reply = message.createReply(QVariantList { true, position->x(), position->y() });
    }
    m_bus.send(reply);
}

} // namespace

std::unique_ptr<FrontWindowSource> connectKWinSource(std::function<void()> changed, QDBusConnection bus,
                                                     const std::string& scriptPath)
{
    return std::make_unique<KWinFocus>(std::move(changed), std::move(bus), scriptPath);
}

std::unique_ptr<FrontWindowSource> connectKWinSource(std::function<void()> changed)
{
    return connectKWinSource(std::move(changed), QDBusConnection::sessionBus(), findKWinScript().value_or(""));
}

std::optional<std::string> findKWinScript()
{
    const auto directories = XdgDirectories::fromEnvironment();
    std::vector<std::string> roots { directories.dataHome };
    roots.insert(roots.end(), directories.dataDirs.begin(), directories.dataDirs.end());
    roots.emplace_back(BALCORA_INSTALL_DATADIR);
    for (const auto& root : roots) {
        if (root.empty())
            continue;
        const auto path = std::filesystem::path(root) / kwin::scriptFile;
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error))
            return path.string();
    }
    return std::nullopt;
}

} // namespace balcora
