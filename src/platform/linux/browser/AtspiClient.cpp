#include "platform/linux/browser/AtspiClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace balcora {

namespace {

constexpr auto busService = "org.a11y.Bus";
constexpr auto busPath = "/org/a11y/bus";
constexpr auto registryService = "org.a11y.atspi.Registry";
constexpr auto rootPath = "/org/a11y/atspi/accessible/root";
constexpr auto accessibleInterface = "org.a11y.atspi.Accessible";
constexpr auto collectionInterface = "org.a11y.atspi.Collection";
constexpr auto documentInterface = "org.a11y.atspi.Document";
constexpr auto propertiesInterface = "org.freedesktop.DBus.Properties";

constexpr unsigned stateActive = 1;
constexpr unsigned stateDefunct = 6;
constexpr unsigned stateShowing = 25;
constexpr unsigned roleDocumentWeb = 95;
constexpr int matchAll = 1;
constexpr int matchAny = 2;
constexpr unsigned sortCanonical = 1;

// How long a Chromium process may take to build its web tree after the wake-up call.
constexpr auto wakeUpGrace = std::chrono::milliseconds(1500);
constexpr auto pollInterval = std::chrono::milliseconds(100);
constexpr int walkLimit = 400;
constexpr auto absentRecheck = std::chrono::milliseconds(1000);

bool hasState(const QList<uint>& words, unsigned bit)
{
    const auto word = static_cast<qsizetype>(bit / 32);
    return words.size() > word && (words[word] & (1u << (bit % 32))) != 0;
}

std::optional<std::int32_t> parentOf(std::int32_t processID)
{
    std::ifstream in("/proc/" + std::to_string(processID) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size())
        return std::nullopt;
    // After the command: state, then the parent's id.
    std::int32_t parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) != 1)
        return std::nullopt;
    return parent;
}

bool isAncestor(std::int32_t ancestor, std::int32_t processID)
{
    for (int depth = 0; depth < 32 && processID > 1; ++depth) {
        const auto parent = parentOf(processID);
        if (!parent)
            return false;
        if (*parent == ancestor)
            return true;
        processID = *parent;
    }
    return false;
}

struct Reference {
    QString service;
    QString path;
};

} // namespace

struct AtspiClient::Impl {
    QDBusConnection session;
    std::optional<QDBusConnection> bus;
    QString busName;
    std::atomic<long>& roundTrips;

    std::map<QString, std::int32_t> processOfName;
    std::map<std::int32_t, QString> applicationOfProcess;
    std::map<std::int32_t, Clock::time_point> wokenUp;
    // Processes lately found absent, so that a browser that never joins costs a registry call per second at most.
    std::map<std::int32_t, Clock::time_point> absentSince;
    struct Found {
        Reference frame;
        bool frameWasActive = false;
        Reference document;
        std::optional<std::string> frontTitle; // the title the frame was chosen for
        bool privateWindow = false;
    };
    std::map<std::int32_t, Found> found;

    struct Reply {
        bool ok = false;
        bool timedOut = false;
        bool gone = false;
        QList<QVariant> arguments;
    };

    Impl(QDBusConnection sessionBus, std::atomic<long>& counter) : session(std::move(sessionBus)), roundTrips(counter) {}

    ~Impl()
    {
        if (bus)
            QDBusConnection::disconnectFromBus(busName);
    }

    static int remaining(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 25'000));
    }

    Reply call(QDBusConnection& connection, const QString& service, const QString& path, const char* interface,
               const char* method, const QList<QVariant>& arguments, Clock::time_point deadline)
    {
        Reply result;
        const int timeout = remaining(deadline);
        if (timeout <= 0) {
            result.timedOut = true;
            return result;
        }
        auto message = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(interface), QString::fromLatin1(method));
        message.setArguments(arguments);
        const auto reply = connection.call(message, QDBus::Block, timeout);
        ++roundTrips;
        if (reply.type() == QDBusMessage::ReplyMessage) {
            result.ok = true;
            result.arguments = reply.arguments();
            return result;
        }
        const auto error = reply.errorName();
        result.timedOut = error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || error == QLatin1String("org.freedesktop.DBus.Error.Timeout")
            || error == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
        result.gone = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
            || error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
            || error == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
        return result;
    }

    bool connect(Clock::time_point deadline)
    {
        if (bus && bus->isConnected())
            return true;
        if (bus) {
            QDBusConnection::disconnectFromBus(busName);
            bus.reset();
            processOfName.clear();
            applicationOfProcess.clear();
            found.clear();
        }
        const auto reply = call(session, QString::fromLatin1(busService), QString::fromLatin1(busPath), "org.a11y.Bus",
                                "GetAddress", {}, deadline);
        if (!reply.ok || reply.arguments.isEmpty())
            return false;
        const auto address = reply.arguments.first().toString();
        if (address.isEmpty())
            return false;
        static std::atomic<int> counter { 0 };
        busName = QStringLiteral("balcora-a11y-%1").arg(counter++);
        auto connection = QDBusConnection::connectToBus(address, busName);
        if (!connection.isConnected()) {
            QDBusConnection::disconnectFromBus(busName);
            return false;
        }
        bus = connection;
        return true;
    }

    std::optional<QList<uint>> state(const Reference& object, Clock::time_point deadline, Reply* failure = nullptr)
    {
        auto reply = call(*bus, object.service, object.path, accessibleInterface, "GetState", {}, deadline);
        if (!reply.ok || reply.arguments.isEmpty()) {
            if (failure)
                *failure = reply;
            return std::nullopt;
        }
        return qdbus_cast<QList<uint>>(reply.arguments.first());
    }

    int indexInParent(const Reference& object, Clock::time_point deadline, Reply* failure)
    {
        auto reply = call(*bus, object.service, object.path, accessibleInterface, "GetIndexInParent", {}, deadline);
        if (!reply.ok || reply.arguments.isEmpty()) {
            *failure = reply;
            return -1;
        }
        return reply.arguments.first().toInt();
    }

    static std::vector<Reference> references(const QVariant& value)
    {
        std::vector<Reference> result;
        const auto argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QString service;
            QDBusObjectPath path;
            argument.beginStructure();
            argument >> service >> path;
            argument.endStructure();
            result.push_back({ service, path.path() });
        }
        argument.endArray();
        return result;
    }

    std::optional<std::vector<Reference>> children(const Reference& object, Clock::time_point deadline, Reply* failure)
    {
        auto reply = call(*bus, object.service, object.path, accessibleInterface, "GetChildren", {}, deadline);
        if (!reply.ok || reply.arguments.isEmpty()) {
            *failure = reply;
            return std::nullopt;
        }
        return references(reply.arguments.first());
    }

    // The application of the process on the bus: exactly its id, else one related to it as parent or child.
    std::optional<QString> application(std::int32_t processID, Clock::time_point deadline, bool& timedOut)
    {
        if (const auto it = applicationOfProcess.find(processID); it != applicationOfProcess.end())
            return it->second;
        if (const auto it = absentSince.find(processID); it != absentSince.end() && Clock::now() - it->second < absentRecheck)
            return std::nullopt;
        Reply failure;
        const auto applications = children({ QString::fromLatin1(registryService), QString::fromLatin1(rootPath) }, deadline, &failure);
        if (!applications) {
            timedOut = failure.timedOut;
            return std::nullopt;
        }
        std::vector<std::pair<QString, std::int32_t>> candidates;
        for (const auto& application : *applications) {
            auto known = processOfName.find(application.service);
            if (known == processOfName.end()) {
                const auto reply = call(*bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                        "org.freedesktop.DBus", "GetConnectionUnixProcessID", { application.service }, deadline);
                if (reply.timedOut) {
                    timedOut = true;
                    return std::nullopt;
                }
                if (!reply.ok || reply.arguments.isEmpty())
                    continue;
                known = processOfName.emplace(application.service, static_cast<std::int32_t>(reply.arguments.first().toUInt())).first;
            }
            if (known->second == processID) {
                absentSince.erase(processID);
                applicationOfProcess[processID] = application.service;
                return application.service;
            }
            candidates.emplace_back(application.service, known->second);
        }
        for (const auto& [service, owner] : candidates) {
            if (isAncestor(owner, processID) || isAncestor(processID, owner)) {
                absentSince.erase(processID);
                applicationOfProcess[processID] = service;
                return service;
            }
        }
        absentSince[processID] = Clock::now();
        return std::nullopt;
    }

    void forget(std::int32_t processID)
    {
        if (const auto it = applicationOfProcess.find(processID); it != applicationOfProcess.end()) {
            processOfName.erase(it->second);
            applicationOfProcess.erase(it);
        }
        found.erase(processID);
        wokenUp.erase(processID);
    }

    std::optional<std::string> address(const Reference& document, AddressAttribute attribute, Clock::time_point deadline,
                                       Reply* failure)
    {
        auto reply = call(*bus, document.service, document.path, documentInterface, "GetAttributes", {}, deadline);
        if (!reply.ok || reply.arguments.isEmpty()) {
            *failure = reply;
            return std::nullopt;
        }
        const auto attributes = qdbus_cast<QMap<QString, QString>>(reply.arguments.first());
        const auto preferred = attribute == AddressAttribute::docURL ? QStringLiteral("DocURL") : QStringLiteral("URI");
        const auto other = attribute == AddressAttribute::docURL ? QStringLiteral("URI") : QStringLiteral("DocURL");
        const auto value = attributes.value(preferred, attributes.value(other));
        return value.toStdString();
    }

    static QVariant documentRule()
    {
        QDBusArgument rule;
        rule.beginStructure();
        rule << QList<int> { static_cast<int>(1u << stateShowing), 0 } << matchAll;
        rule.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
        rule.endMap();
        rule << matchAll;
        QList<int> roles(4, 0);
        roles[roleDocumentWeb / 32] = static_cast<int>(1u << (roleDocumentWeb % 32));
        rule << roles << matchAny;
        rule << QStringList() << matchAll;
        rule << false;
        rule.endStructure();
        return QVariant::fromValue(rule);
    }

    // The first showing web document under the frame, in document order.
    std::optional<Reference> findDocument(const Reference& frame, Clock::time_point deadline, Reply* failure)
    {
        auto reply = call(*bus, frame.service, frame.path, collectionInterface, "GetMatches",
                          { documentRule(), sortCanonical, 1, true }, deadline);
        if (reply.ok && !reply.arguments.isEmpty()) {
            const auto matches = references(reply.arguments.first());
            if (matches.empty())
                return std::nullopt;
            return matches.front();
        }
        if (reply.timedOut || reply.gone) {
            *failure = reply;
            return std::nullopt;
        }
        // No collection interface: walk the tree, breadth first and bounded.
        std::vector<Reference> queue { frame };
        for (std::size_t i = 0; i < queue.size() && static_cast<int>(i) < walkLimit; ++i) {
            const auto& node = queue[i];
            auto role = call(*bus, node.service, node.path, accessibleInterface, "GetRole", {}, deadline);
            if (role.timedOut) {
                *failure = role;
                return std::nullopt;
            }
            if (role.ok && !role.arguments.isEmpty() && role.arguments.first().toUInt() == roleDocumentWeb) {
                const auto words = state(node, deadline);
                if (words && hasState(*words, stateShowing))
                    return node;
                continue;
            }
            Reply childFailure;
            if (const auto list = children(node, deadline, &childFailure))
                queue.insert(queue.end(), list->begin(), list->end());
        }
        return std::nullopt;
    }
};

bool AtspiClient::isPrivateWindowName(const std::string& name, const std::optional<std::string>& frontTitle)
{
    // Chromium's accessible window name is the window's title with "(Incognito)" or "(Guest)", translated.
    if (frontTitle && !frontTitle->empty() && name.size() > frontTitle->size() + 3 && name.starts_with(*frontTitle)
        && name.compare(frontTitle->size(), 2, " (") == 0 && name.back() == ')')
        return true;
    // Firefox puts its private-browsing brand after the last dash of the title.
    static constexpr std::string_view dash = "\u2014";
    // A page without a title leaves the brand alone.
    const auto at = name.rfind(dash);
    const auto brand = at == std::string::npos ? name : name.substr(at + dash.size());
    static constexpr std::string_view markers[] = {
        "Private Browsing", "Navegação privativa", "Navegação privada", "Navegación privada", "Navigation privée",
        "Privater Modus", "Navigazione anonima", "Privénavigatie", "Przeglądanie prywatne", "Приватный просмотр",
    };
    return std::any_of(std::begin(markers), std::end(markers),
                       [&](std::string_view marker) { return brand.find(marker) != std::string::npos; });
}

AtspiClient::AtspiClient(QDBusConnection sessionBus) : m_impl(std::make_unique<Impl>(std::move(sessionBus), m_roundTrips)) {}

AtspiClient::~AtspiClient() = default;

std::optional<bool> AtspiClient::isEnabled(Clock::time_point deadline)
{
    const auto reply = m_impl->call(m_impl->session, QString::fromLatin1(busService), QString::fromLatin1(busPath),
                                    propertiesInterface, "Get", { QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled") },
                                    deadline);
    if (!reply.ok || reply.arguments.isEmpty())
        return std::nullopt;
    return reply.arguments.first().value<QDBusVariant>().variant().toBool();
}

bool AtspiClient::enable(Clock::time_point deadline)
{
    const auto reply = m_impl->call(m_impl->session, QString::fromLatin1(busService), QString::fromLatin1(busPath),
                                    propertiesInterface, "Set",
                                    { QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                      QVariant::fromValue(QDBusVariant(true)) },
                                    deadline);
    return reply.ok;
}

std::optional<std::string> AtspiClient::applicationOf(std::int32_t processID, Clock::time_point deadline)
{
    if (!m_impl->connect(deadline))
        return std::nullopt;
    bool timedOut = false;
    const auto service = m_impl->application(processID, deadline, timedOut);
    if (!service)
        return std::nullopt;
    return service->toStdString();
}

std::optional<std::string> AtspiClient::applicationName(std::int32_t processID, Clock::time_point deadline)
{
    const auto service = applicationOf(processID, deadline);
    if (!service)
        return std::nullopt;
    const auto reply = m_impl->call(*m_impl->bus, QString::fromStdString(*service), QString::fromLatin1(rootPath),
                                    propertiesInterface, "Get", { QString::fromLatin1(accessibleInterface), QStringLiteral("Name") },
                                    deadline);
    if (!reply.ok || reply.arguments.isEmpty())
        return std::nullopt;
    const auto name = reply.arguments.first().value<QDBusVariant>().variant().toString();
    if (name.isEmpty())
        return std::nullopt;
    return name.toStdString();
}

AtspiClient::Result AtspiClient::documentAddress(std::int32_t processID, AddressAttribute attribute, Clock::time_point deadline,
                                                 const std::optional<std::string>& frontTitle)
{
    auto& impl = *m_impl;
    const long before = m_roundTrips;
    Result result;
    auto finish = [&](Outcome outcome, std::string url = {}) {
        result.outcome = outcome;
        result.url = std::move(url);
        result.roundTrips = static_cast<int>(m_roundTrips - before);
        return result;
    };
    // A failed call means the bus is silent (unavailable) or the application went away.
    auto failed = [&](const Impl::Reply& failure) {
        if (failure.timedOut)
            return finish(Outcome::unavailable);
        impl.forget(processID);
        return finish(Outcome::notOnBus);
    };

    if (!impl.connect(deadline))
        return finish(Outcome::unavailable);
    bool timedOut = false;
    const auto service = impl.application(processID, deadline, timedOut);
    if (!service)
        return finish(timedOut ? Outcome::unavailable : Outcome::notOnBus);
    const Reference root { *service, QString::fromLatin1(rootPath) };

    // Chromium builds its web tree only once a client asks an object for its attributes.
    if (!impl.wokenUp.count(processID)) {
        const auto reply = impl.call(*impl.bus, root.service, root.path, accessibleInterface, "GetAttributes", {}, deadline);
        if (!reply.ok)
            return failed(reply);
        impl.wokenUp[processID] = Clock::now();
    }

    Impl::Reply failure;
    // Another front window of the same browser: choose its frame again.
    if (const auto it = impl.found.find(processID);
        it != impl.found.end() && !it->second.frameWasActive && frontTitle && it->second.frontTitle != frontTitle)
        impl.found.erase(it);
    if (const auto it = impl.found.find(processID); it != impl.found.end()) {
        const auto cached = it->second;
        // A frame chosen for being active must still be; one chosen for showing is kept while its document shows.
        bool frameStill = true;
        if (cached.frameWasActive) {
            const auto frameState = impl.state(cached.frame, deadline, &failure);
            frameStill = frameState && hasState(*frameState, stateActive);
        }
        const auto documentState = frameStill ? impl.state(cached.document, deadline, &failure) : std::nullopt;
        // Chromium keeps a left tab's document alive and "showing", but takes it out of the tree.
        const bool attached = documentState && hasState(*documentState, stateShowing)
            && !hasState(*documentState, stateDefunct) && impl.indexInParent(cached.document, deadline, &failure) >= 0;
        if (failure.timedOut)
            return finish(Outcome::unavailable);
        if (attached && cached.privateWindow)
            return finish(Outcome::privateWindow);
        if (attached) {
            if (auto url = impl.address(cached.document, attribute, deadline, &failure))
                return finish(Outcome::found, std::move(*url));
            if (failure.timedOut)
                return finish(Outcome::unavailable);
        }
        impl.found.erase(processID);
        failure = {};
    }

    for (;;) {
        const auto frames = impl.children(root, deadline, &failure);
        if (!frames)
            return failed(failure);
        // The active frame when the browser marks one; Chromium marks none, so then every showing frame
        // in order, the first with a showing document deciding.
        std::vector<Reference> candidates;
        bool active = false;
        for (const auto& frame : *frames) {
            const auto words = impl.state(frame, deadline, &failure);
            if (failure.timedOut)
                return finish(Outcome::unavailable);
            if (!words)
                continue;
            if (hasState(*words, stateActive)) {
                candidates = { frame };
                active = true;
                break;
            }
            if (hasState(*words, stateShowing))
                candidates.push_back(frame);
        }
        auto nameOf = [&](const Reference& frame) -> std::optional<std::string> {
            const auto name = impl.call(*impl.bus, frame.service, frame.path, propertiesInterface, "Get",
                                        { QString::fromLatin1(accessibleInterface), QStringLiteral("Name") }, deadline);
            if (name.timedOut)
                failure = name;
            if (!name.ok || name.arguments.isEmpty())
                return std::nullopt;
            return name.arguments.first().value<QDBusVariant>().variant().toString().toStdString();
        };
        // Of several showing windows, the one named as the front window is titled; its name also tells
        // whether it is private.
        std::map<std::size_t, std::string> names;
        if (!active && frontTitle) {
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                const auto name = nameOf(candidates[i]);
                if (failure.timedOut)
                    return finish(Outcome::unavailable);
                if (!name)
                    continue;
                if (*name == *frontTitle || isPrivateWindowName(*name, frontTitle)) {
                    names = { { 0, *name } };
                    candidates = { candidates[i] };
                    break;
                }
                names[i] = *name;
            }
        }
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto& frame = candidates[i];
            const auto document = impl.findDocument(frame, deadline, &failure);
            if (failure.timedOut)
                return finish(Outcome::unavailable);
            if (!document)
                continue;
            auto name = names.count(i) ? std::optional(names[i]) : nameOf(frame);
            if (failure.timedOut)
                return finish(Outcome::unavailable);
            const bool privateWindow = name && isPrivateWindowName(*name, frontTitle);
            impl.found[processID] = { frame, active, *document, frontTitle, privateWindow };
            if (privateWindow)
                return finish(Outcome::privateWindow);
            auto url = impl.address(*document, attribute, deadline, &failure);
            if (!url) {
                impl.found.erase(processID);
                return failure.timedOut ? finish(Outcome::unavailable) : finish(Outcome::noDocument);
            }
            return finish(Outcome::found, std::move(*url));
        }
        // Right after the wake-up the tree may still be growing: look again for a moment.
        const auto woken = impl.wokenUp[processID];
        if (Clock::now() - woken > wakeUpGrace || Clock::now() + pollInterval >= deadline)
            return finish(Outcome::noDocument);
        std::this_thread::sleep_for(pollInterval);
    }
}

} // namespace balcora
