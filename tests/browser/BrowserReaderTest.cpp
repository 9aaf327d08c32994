#include "browser/BrowserReader.h"

#include "browser/EventTransport.h"
#include "browser/Texts.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimWorkspace.h"

#include <gtest/gtest.h>

#include <map>

namespace balcora {
namespace {

// A transport whose answers the test scripts, and that remembers what it was given.
class FakeTransport final : public EventTransport {
public:
    struct PermissionCall {
        EventDescriptor target;
        FourCharCode eventClass;
        FourCharCode eventID;
        PermissionPrompt prompt;
    };
    struct SendCall {
        EventDescriptor event;
        std::uint32_t options;
        double timeout;
    };

    std::int32_t determinePermission(const EventDescriptor& target, FourCharCode eventClass, FourCharCode eventID,
                                     PermissionPrompt prompt) override
    {
        permissionCalls.push_back({ target, eventClass, eventID, prompt });
        // A prompt, when shown, gives the user's answer; otherwise the current state stands.
        if (prompt == PermissionPrompt::askIfNeeded && status == permissionStatus::wouldRequireConsent)
            status = userAnswer;
        return status;
    }

    std::optional<EventDescriptor> send(const EventDescriptor& event, std::uint32_t options, double timeout) override
    {
        sends.push_back({ event, options, timeout });
        return reply;
    }

    static EventDescriptor replyWith(std::optional<std::string> address, std::optional<std::int32_t> error = std::nullopt)
    {
        auto reply = EventDescriptor::appleEvent(fourCharCode("aevt"), fourCharCode("ansr"), EventDescriptor::null(), 0, 0);
        if (address)
            reply.setParamDescriptor(codes::directObject, EventDescriptor::string(*address));
        if (error)
            reply.setParamDescriptor(codes::errorNumber, EventDescriptor::int32(*error));
        return reply;
    }

    std::int32_t status = permissionStatus::granted;
    std::int32_t userAnswer = permissionStatus::granted;
    std::optional<EventDescriptor> reply;
    std::vector<PermissionCall> permissionCalls;
    std::vector<SendCall> sends;
};

class BrowserReaderTest : public ::testing::Test {
protected:
    BrowserReaderTest()
    {
        workspace.install({ "org.gecko", "/apps/org.gecko.desktop", "Gecko", {}, {}, { { 300, false }, { 200, false } } });
        workspace.install({ "org.chromium", "/apps/org.chromium.desktop", "Chromium", {}, {}, { { 400, false } } });
        workspace.install({ "org.stopped", "/apps/org.stopped.desktop", "Stopped", {}, {}, {} });
        workspace.install({ "org.gone", "/apps/org.gone.desktop", "Gone", {}, {}, { { 500, true }, { 501, false } } });
        transport.reply = FakeTransport::replyWith("https://www.example.org/page");
    }

    struct Result {
        std::optional<std::string> host;
        std::optional<std::string> message;
        int calls = 0;
    };

    Result readNow(const std::string& entryID)
    {
        Result result;
        reader.read(entryID, [&](std::optional<std::string> host, std::optional<std::string> message) {
            result.host = std::move(host);
            result.message = std::move(message);
            ++result.calls;
        });
        scheduler.drainAll();
        return result;
    }

    SimScheduler scheduler;
    SimWorkspace workspace;
    FakeTransport transport;
    std::map<std::string, BrowserDialect> dialects { { "org.gecko", BrowserDialect::gecko },
                                                      { "org.chromium", BrowserDialect::chromium },
                                                      { "org.stopped", BrowserDialect::gecko },
                                                      { "org.gone", BrowserDialect::gecko } };
    BrowserReader reader { scheduler, workspace, transport, [this](const std::string& id) -> std::optional<BrowserDialect> {
                              const auto it = dialects.find(id);
                              return it == dialects.end() ? std::nullopt : std::optional(it->second);
                          } };
};

TEST_F(BrowserReaderTest, ReadsTheHostOnTheLabelledQueueAndAnswersOnMain)
{
    ASSERT_EQ(scheduler.queueLabels(), std::vector<std::string> { "Balcora.browser" });
    int calls = 0;
    std::optional<std::string> host;
    reader.read("org.gecko", [&](std::optional<std::string> h, std::optional<std::string> message) {
        ++calls;
        host = h;
        EXPECT_EQ(message, std::nullopt);
    });
    EXPECT_EQ(calls, 0) << "read returns before any work";
    EXPECT_TRUE(transport.sends.empty());
    scheduler.drainAll();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(host, "example.org");

    ASSERT_EQ(transport.sends.size(), 1u);
    const auto& sent = transport.sends.front();
    EXPECT_EQ(sent.event, BrowserReader::request(BrowserDialect::gecko, 300)) << sent.event.describe();
    EXPECT_EQ(sent.options, 19u);
    EXPECT_EQ(sent.timeout, 2.0);
}

TEST_F(BrowserReaderTest, OutcomesMapToHostOrMessage)
{
    struct Case {
        const char* name;
        std::string entryID;
        std::int32_t status;
        std::optional<EventDescriptor> reply;
        std::optional<std::string> host;
        std::optional<std::string_view> message;
        std::size_t sends;
    };
    const Case cases[] = {
        { "no dialect", "org.editor", 0, FakeTransport::replyWith("https://a.org"), std::nullopt, texts::browserNotSupported, 0 },
        { "not running", "org.stopped", 0, FakeTransport::replyWith("https://a.org"), std::nullopt, texts::browserClosed, 0 },
        { "first instance terminated", "org.gone", 0, FakeTransport::replyWith("https://a.org"), std::nullopt,
          texts::browserClosed, 0 },
        { "refused", "org.gecko", permissionStatus::refused, FakeTransport::replyWith("https://a.org"), std::nullopt,
          texts::automationPermissionNeeded, 0 },
        { "other permission status", "org.gecko", -600, FakeTransport::replyWith("https://a.org"), std::nullopt,
          texts::automationPermissionNeeded, 0 },
        { "no reply", "org.gecko", 0, std::nullopt, std::nullopt, texts::browserQueryFailed, 1 },
        // A permission query that timed out is no refusal: the browser could not be asked.
        { "permission query timed out", "org.gecko", permissionStatus::timedOut, FakeTransport::replyWith("https://a.org"),
          std::nullopt, texts::browserQueryFailed, 0 },
        { "address with error 0", "org.chromium", 0, FakeTransport::replyWith("http://News.Example.com:8080/x", 0),
          "news.example.com", std::nullopt, 1 },
        { "address with an error", "org.chromium", 0, FakeTransport::replyWith("https://a.org", -1728), std::nullopt,
          texts::siteUnavailable, 1 },
        { "internal page", "org.chromium", 0, FakeTransport::replyWith("chrome://settings"), std::nullopt,
          texts::siteUnavailable, 1 },
        { "empty address", "org.chromium", 0, FakeTransport::replyWith(""), std::nullopt, texts::siteUnavailable, 1 },
        { "private window", "org.gecko", 0, FakeTransport::replyWith(std::nullopt, replyError::privateWindow), std::nullopt,
          texts::privateWindow, 1 },
        { "no address", "org.chromium", 0, FakeTransport::replyWith(std::nullopt), std::nullopt, texts::siteUnavailable, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport.sends.clear();
        transport.status = c.status;
        transport.reply = c.reply;
        const auto result = readNow(c.entryID);
        EXPECT_EQ(result.calls, 1);
        EXPECT_EQ(result.host, c.host);
        EXPECT_EQ(result.message, c.message ? std::optional<std::string>(std::string(*c.message)) : std::nullopt);
        EXPECT_EQ(transport.sends.size(), c.sends);
    }
}

// Of several instances (two profiles), the one whose window is in front is asked.
TEST_F(BrowserReaderTest, AsksTheInstanceWhoseWindowIsInFront)
{
    workspace.install({ "org.profiles", "/apps/org.profiles.desktop", "Profiles", {}, {},
                        { { 600, false }, { 610, true }, { 620, false } } });
    dialects["org.profiles"] = BrowserDialect::gecko;
    struct Case {
        const char* name;
        std::optional<std::int32_t> front;
        std::int32_t asked;
    };
    const Case cases[] = {
        { "the front window's instance", 620, 620 },
        { "front window of another application", 999, 600 },
        { "front window's instance ended", 610, 600 },
        { "front window unknown", std::nullopt, 600 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.setFrontmostProcessID(c.front);
        transport.sends.clear();
        transport.permissionCalls.clear();
        EXPECT_EQ(readNow("org.profiles").host, "example.org");
        ASSERT_EQ(transport.sends.size(), 1u);
        ASSERT_EQ(transport.permissionCalls.size(), 1u);
        EXPECT_EQ(transport.sends[0].event.target()->int32Value(), c.asked);
        EXPECT_EQ(transport.permissionCalls[0].target.int32Value(), c.asked);
    }
}

TEST_F(BrowserReaderTest, AsksTheUserOnlyOnTheFirstReadOfEachBrowser)
{
    transport.status = permissionStatus::wouldRequireConsent;
    transport.userAnswer = permissionStatus::wouldRequireConsent; // the user dismissed the prompt

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(readNow("org.gecko").message, std::string(texts::automationPermissionNeeded));
    EXPECT_EQ(readNow("org.chromium").message, std::string(texts::automationPermissionNeeded));

    ASSERT_EQ(transport.permissionCalls.size(), 3u);
    const PermissionPrompt expected[] = { PermissionPrompt::askIfNeeded, PermissionPrompt::doNotAsk,
                                          PermissionPrompt::askIfNeeded };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& call = transport.permissionCalls[i];
        EXPECT_EQ(call.prompt, expected[i]);
        EXPECT_EQ(call.eventClass, fourCharCode("core"));
        EXPECT_EQ(call.eventID, fourCharCode("getd"));
    }
    EXPECT_EQ(transport.permissionCalls[0].target, EventDescriptor::processIdentifier(300));
    EXPECT_EQ(transport.permissionCalls[2].target, EventDescriptor::processIdentifier(400));
    EXPECT_EQ(reader.requestedPermission(), (std::set<std::string> { "org.chromium", "org.gecko" }));

    // Granted later in the settings: the next read goes through without asking.
    transport.status = permissionStatus::granted;
    EXPECT_EQ(readNow("org.gecko").host, "example.org");
    EXPECT_EQ(transport.permissionCalls.back().prompt, PermissionPrompt::doNotAsk);
}

TEST_F(BrowserReaderTest, AFirstAskThatTimedOutAsksAgainOnTheNextRead)
{
    transport.status = permissionStatus::timedOut;
    EXPECT_EQ(readNow("org.gecko").message, std::string(texts::browserQueryFailed));
    EXPECT_TRUE(reader.requestedPermission().empty());

    transport.status = permissionStatus::wouldRequireConsent;
    transport.userAnswer = permissionStatus::granted;
    EXPECT_EQ(readNow("org.gecko").host, "example.org");
    ASSERT_EQ(transport.permissionCalls.size(), 2u);
    EXPECT_EQ(transport.permissionCalls[1].prompt, PermissionPrompt::askIfNeeded);
}

TEST_F(BrowserReaderTest, ConsentOnTheFirstReadLetsItThrough)
{
    transport.status = permissionStatus::wouldRequireConsent;
    transport.userAnswer = permissionStatus::granted;
    EXPECT_EQ(readNow("org.gecko").host, "example.org");
}

TEST_F(BrowserReaderTest, ReadsRunInOrderAndOutliveTheReader)
{
    std::vector<std::string> order;
    auto reader2 = std::make_unique<BrowserReader>(scheduler, workspace, transport,
                                                   [](const std::string&) { return BrowserDialect::gecko; });
    reader2->read("org.gecko", [&](auto host, auto) { order.push_back(host.value_or("-")); });
    reader2->read("org.stopped", [&](auto, auto message) { order.push_back(message.value_or("-")); });
    reader2.reset();
    scheduler.drainAll();
    EXPECT_EQ(order, (std::vector<std::string> { "example.org", std::string(texts::browserClosed) }));
}

} // namespace
} // namespace balcora
