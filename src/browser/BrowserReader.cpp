#include "browser/BrowserReader.h"

#include "browser/EventTransport.h"
#include "browser/Texts.h"
#include "model/TrackingPolicy.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace balcora {

struct BrowserReader::State {
    Scheduler& scheduler;
    Workspace& workspace;
    EventTransport& transport;
    DialectLookup dialect;
    // Held here so that queued reads still run once the reader is gone.
    std::shared_ptr<SerialQueue> queue;
    std::set<std::string> requestedPermission;

    using Result = std::pair<std::optional<std::string>, std::optional<std::string>>;

    static Result message(std::string_view text) { return { std::nullopt, std::string(text) }; }

    Result perform(const std::string& entryID)
    {
        const auto browserDialect = dialect ? dialect(entryID) : std::nullopt;
        if (!browserDialect)
            return message(texts::browserNotSupported);

        const auto instances = workspace.runningInstances(entryID);
        if (instances.empty() || instances.front().terminated)
            return message(texts::browserClosed);
        // Of several instances (profiles), the one whose window is in front.
        auto processID = instances.front().processID;
        if (const auto front = workspace.frontmostProcessID()) {
            const auto it = std::find_if(instances.begin(), instances.end(),
                                         [&](const RunningInstance& i) { return i.processID == *front && !i.terminated; });
            if (it != instances.end())
                processID = it->processID;
        }

        const auto target = EventDescriptor::processIdentifier(processID);
        const bool firstAsk = requestedPermission.insert(entryID).second;
        const auto status = transport.determinePermission(
            target, codes::coreSuite, codes::getData, firstAsk ? PermissionPrompt::askIfNeeded : PermissionPrompt::doNotAsk);
        if (status == permissionStatus::timedOut) {
            // Nothing was asked, so a later read may still ask.
            if (firstAsk)
                requestedPermission.erase(entryID);
            return message(texts::browserQueryFailed);
        }
        if (status != permissionStatus::granted)
            return message(texts::automationPermissionNeeded);

        const auto event = request(*browserDialect, processID);
        const auto reply = transport.send(event, sendOptions::waitForReply | sendOptions::neverInteract, replyTimeout);
        if (!reply)
            return message(texts::browserQueryFailed);

        const auto* error = reply->paramDescriptorForKeyword(codes::errorNumber);
        const bool good = !error || error->int32Value() == 0;
        std::string address;
        if (const auto* direct = reply->paramDescriptorForKeyword(codes::directObject))
            address = direct->stringValue().value_or(std::string());
        if (good) {
            if (auto host = Classification::host(address))
                return { std::move(host), std::nullopt };
        } else if (error->int32Value() == replyError::privateWindow) {
            return message(texts::privateWindow);
        }
        return message(texts::siteUnavailable);
    }
};

BrowserReader::BrowserReader(Scheduler& scheduler, Workspace& workspace, EventTransport& transport, DialectLookup dialect)
    : m_state(std::make_shared<State>(
        State { scheduler, workspace, transport, std::move(dialect), scheduler.makeSerialQueue("Balcora.browser"), {} }))
{
}

BrowserReader::~BrowserReader() = default;

const std::set<std::string>& BrowserReader::requestedPermission() const { return m_state->requestedPermission; }

void BrowserReader::read(const std::string& entryID, Completion completion)
{
    // The work holds the state, so a read in flight finishes even if the reader goes first.
    m_state->queue->async([state = m_state, entryID, completion = std::move(completion)]() mutable {
        auto [host, message] = state->perform(entryID);
        auto& scheduler = state->scheduler;
        // The state goes along to the main thread, so that a reader's last reference never ends on its own queue.
        scheduler.postToMain([completion = std::move(completion), host = std::move(host), message = std::move(message),
                              state = std::move(state)] {
            if (completion)
                completion(host, message);
        });
    });
}

EventDescriptor BrowserReader::request(BrowserDialect dialect, std::int32_t processID)
{
    auto specifier = [](FourCharCode want, EventDescriptor form, EventDescriptor keyData, EventDescriptor from) {
        auto record = EventDescriptor::record();
        record.setDescriptor(codes::desiredClass, EventDescriptor::typeCode(want));
        record.setDescriptor(codes::keyForm, std::move(form));
        record.setDescriptor(codes::keyData, std::move(keyData));
        record.setDescriptor(codes::container, std::move(from));
        // A record always coerces to an object specifier.
        return *record.coerceToDescriptorType(codes::objectSpecifier);
    };
    auto window = specifier(codes::window, EventDescriptor::enumCode(codes::absolutePosition), EventDescriptor::int32(1),
                            EventDescriptor::null());
    auto tab = specifier(codes::property, EventDescriptor::enumCode(codes::property),
                         EventDescriptor::typeCode(BrowserDialects::tabPropertyCode(dialect)), std::move(window));
    auto address = specifier(codes::property, EventDescriptor::enumCode(codes::property),
                             EventDescriptor::typeCode(BrowserDialects::urlPropertyCode(dialect)), std::move(tab));
    auto event = EventDescriptor::appleEvent(codes::coreSuite, codes::getData, EventDescriptor::processIdentifier(processID),
                                             -1, 0);
    event.setParamDescriptor(codes::directObject, std::move(address));
    return event;
}

} // namespace balcora
