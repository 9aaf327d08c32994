#include "platform/linux/wayland/PanelPlacement.h"

#include "platform/linux/wayland/GnomeShellExtension.h"
#include "platform/linux/wayland/SwayIpc.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>

#include <cstdlib>
#include <unistd.h>

namespace balcora {

namespace {

const OutputArea* outputAt(const std::vector<OutputArea>& outputs, QPoint point)
{
    for (const auto& output : outputs) {
        if (output.geometry.contains(point))
            return &output;
    }
    return nullptr;
}

QRect rectangle(const QJsonValue& value)
{
    const auto object = value.toObject();
    return QRect(object.value(QStringLiteral("x")).toInt(), object.value(QStringLiteral("y")).toInt(),
                 object.value(QStringLiteral("width")).toInt(), object.value(QStringLiteral("height")).toInt());
}

} // namespace

std::optional<QPoint> panelPosition(const PanelWindow& window, const std::vector<OutputArea>& outputs,
                                    std::optional<QPoint> pointer)
{
    if (outputs.empty() || !window.position)
        return std::nullopt;
    const auto workArea = [](const OutputArea& output) {
        return output.workArea.isValid() ? output.workArea : output.geometry;
    };
    if (window.anchor) {
        if (const auto* output = outputAt(outputs, window.anchor->center()))
            return window.position(*window.anchor, output->geometry, workArea(*output));
    }
    const auto* output = pointer ? outputAt(outputs, *pointer) : nullptr;
    if (!output)
        output = &outputs.front();
    // As if the item sat at the right end of a panel along the top.
    const auto area = workArea(*output);
    const QRect corner(area.right() + 1 - window.size.width() / 2, area.top() - 1, 1, 1);
    return window.position(corner, output->geometry, area);
}

// sway: our window is told apart in sway's window events by our pid and its title, then made a
// sticky floating window without a border, moved next to the item. Other wlroots compositors
// have no such channel; there the window stays where the compositor puts it.
class SwayPanelPlacer {
public:
    static std::unique_ptr<SwayPanelPlacer> connect(const std::string& socketPath, PanelPlacement& placement)
    {
        auto events = SwayIpc::connect(socketPath);
        if (!events)
            return nullptr;
        const auto subscribed = events->request(SwayIpc::subscribe, QByteArrayLiteral("[\"window\"]"));
        if (!subscribed || !subscribed->object().value(QStringLiteral("success")).toBool())
            return nullptr;
        return std::unique_ptr<SwayPanelPlacer>(new SwayPanelPlacer(socketPath, std::move(events), placement));
    }

    void willShow() { m_placed = false; }

private:
    SwayPanelPlacer(std::string socketPath, std::unique_ptr<SwayIpc> events, PanelPlacement& placement)
        : m_socketPath(std::move(socketPath))
        , m_events(std::move(events))
        , m_placement(placement)
        , m_notifier(std::make_unique<QSocketNotifier>(m_events->descriptor(), QSocketNotifier::Read))
    {
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { read(); });
    }

    void read()
    {
        std::vector<SwayIpc::Message> messages;
        if (!m_events->readAvailable(messages))
            m_notifier->setEnabled(false); // sway is gone
        for (const auto& message : messages) {
            if (message.type != SwayIpc::windowEvent)
                continue;
            const auto container
                = QJsonDocument::fromJson(message.payload).object().value(QStringLiteral("container")).toObject();
            const auto pid = container.value(QStringLiteral("pid")).toInteger();
            const auto title = container.value(QStringLiteral("name")).toString();
            if (!m_placed && m_placement.shownWindow(pid, title))
                place(container.value(QStringLiteral("id")).toInteger());
        }
    }

    SwayIpc* commands()
    {
        if (!m_commands)
            m_commands = SwayIpc::connect(m_socketPath);
        return m_commands.get();
    }

    void place(qint64 id)
    {
        const auto& window = m_placement.shown();
        auto* ipc = commands();
        if (!window || !ipc)
            return;
        const auto outputs = ipc->request(SwayIpc::getOutputs, {});
        const auto workspaces = ipc->request(SwayIpc::getWorkspaces, {});
        if (!outputs || !workspaces) {
            m_commands.reset();
            return;
        }
        std::vector<OutputArea> areas;
        std::optional<QPoint> focused;
        for (const auto value : outputs->array()) {
            const auto output = value.toObject();
            if (!output.value(QStringLiteral("active")).toBool())
                continue;
            OutputArea area { rectangle(output.value(QStringLiteral("rect"))), {} };
            const auto name = output.value(QStringLiteral("name")).toString();
            // A workspace's rectangle is what the bars leave of its output.
            for (const auto workspace : workspaces->array()) {
                const auto object = workspace.toObject();
                if (object.value(QStringLiteral("output")).toString() == name
                    && object.value(QStringLiteral("visible")).toBool())
                    area.workArea = rectangle(object.value(QStringLiteral("rect")));
            }
            // sway tells no pointer position; its focused output is where the user is.
            if (output.value(QStringLiteral("focused")).toBool())
                focused = area.geometry.center();
            areas.push_back(area);
        }
        const auto position = panelPosition(*window, areas, focused);
        QString command = QStringLiteral("[con_id=%1] floating enable, border none, sticky enable").arg(id);
        if (position)
            command += QStringLiteral(", move absolute position %1 %2").arg(position->x()).arg(position->y());
        m_placed = true;
        ipc->request(SwayIpc::runCommand, command.toUtf8());
    }

    std::string m_socketPath;
    std::unique_ptr<SwayIpc> m_events;
    std::unique_ptr<SwayIpc> m_commands;
    PanelPlacement& m_placement;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_placed = false;
};

namespace {
PanelPlacement* activePlacement = nullptr;
} // namespace

// GNOME Shell: our extension tells its monitors and work areas, and is told where the window of
// that title goes; it takes that only for windows of the caller's own process.
class GnomeShellPanelPlacer {
public:
    explicit GnomeShellPanelPlacer(QDBusConnection bus) : m_bus(std::move(bus)) {}

    void willShow(const PanelWindow& window)
    {
        ++m_generation;
        auto* interface = m_bus.isConnected() ? m_bus.interface() : nullptr;
        if (!interface || !interface->isServiceRegistered(QLatin1String(gnomeshell::service)).value())
            return;
        const auto call = QDBusMessage::createMethodCall(QLatin1String(gnomeshell::service),
                                                         QLatin1String(gnomeshell::path),
                                                         QLatin1String(gnomeshell::interface), QStringLiteral("Outputs"));
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), &m_context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context,
                         [this, watcher, window, generation = m_generation] {
                             watcher->deleteLater();
                             const auto reply = watcher->reply();
                             if (generation == m_generation && reply.type() == QDBusMessage::ReplyMessage)
                                 place(window, reply.arguments());
                         });
    }

private:
    void place(const PanelWindow& window, const QVariantList& answer)
    {
        if (answer.size() != 3)
            return;
        QList<int> numbers;
        const auto& areas = answer.at(0);
        if (areas.canConvert<QDBusArgument>())
            areas.value<QDBusArgument>() >> numbers;
        else
            numbers = areas.value<QList<int>>();
        std::vector<OutputArea> outputs;
        for (qsizetype i = 0; i + 8 <= numbers.size(); i += 8)
            outputs.push_back({ QRect(numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3]),
                                QRect(numbers[i + 4], numbers[i + 5], numbers[i + 6], numbers[i + 7]) });
        const auto position
            = panelPosition(window, outputs, QPoint(answer.at(1).toInt(), answer.at(2).toInt()));
        if (!position)
            return;
        auto call = QDBusMessage::createMethodCall(QLatin1String(gnomeshell::service), QLatin1String(gnomeshell::path),
                                                   QLatin1String(gnomeshell::interface), QStringLiteral("PlacePanel"));
        call << window.title << position->x() << position->y();
        m_bus.asyncCall(call, 5000);
    }

    QDBusConnection m_bus;
    QObject m_context;
    int m_generation = 0;
};

PanelPlacement::PanelPlacement()
{
    if (!activePlacement)
        activePlacement = this;
}

PanelPlacement::~PanelPlacement()
{
    if (activePlacement == this)
        activePlacement = nullptr;
}

PanelPlacement* PanelPlacement::active() { return activePlacement; }

void PanelPlacement::connectCompositor() { connectCompositor(QDBusConnection::sessionBus()); }

void PanelPlacement::connectCompositor(const QDBusConnection& bus)
{
    if (!m_sway) {
        if (const char* socket = std::getenv("SWAYSOCK"); socket && *socket)
            m_sway = SwayPanelPlacer::connect(socket, *this);
    }
    if (!m_sway && !m_gnomeShell)
        m_gnomeShell = std::make_unique<GnomeShellPanelPlacer>(bus);
}

void PanelPlacement::willShow(PanelWindow window)
{
    m_window = std::move(window);
    if (m_sway)
        m_sway->willShow();
    if (m_gnomeShell)
        m_gnomeShell->willShow(*m_window);
}

void PanelPlacement::didHide() { m_window.reset(); }

const PanelWindow* PanelPlacement::shownWindow(long long pid, const QString& title) const
{
    if (!m_window || pid != static_cast<long long>(getpid()) || title != m_window->title)
        return nullptr;
    return &*m_window;
}

} // namespace balcora
