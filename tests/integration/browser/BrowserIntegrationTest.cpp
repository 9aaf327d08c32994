#include "BrowserEnvironment.h"

#include "browser/BrowserReader.h"
#include "browser/Texts.h"
#include "platform/linux/browser/AtspiClient.h"
#include "platform/linux/browser/BrowserEngine.h"
#include "platform/linux/browser/LinuxEventTransport.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimWorkspace.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace balcora {
namespace {

using namespace std::chrono_literals;
using test::BrowserEnvironment;
using test::ChildProcess;
using test::eventually;
using test::PageServer;

double cpuSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class BrowserIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { environment = new BrowserEnvironment; }
    static void TearDownTestSuite()
    {
        delete environment;
        environment = nullptr;
    }

    void SetUp() override
    {
        if (!environment->ready())
            GTEST_SKIP() << environment->failure();
        static std::atomic<int> counter { 0 };
        busName = QStringLiteral("balcora-test-%1").arg(counter++);
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromStdString(environment->busAddress()), busName));
        ASSERT_TRUE(bus->isConnected());
        ASSERT_TRUE(environment->setAccessibility(false));
        transport = std::make_unique<LinuxEventTransport>(*bus, [this](const std::string& name) {
            consentAsked.push_back(name);
            return consentAnswer;
        });
        // Looked up once, as the shared dialect cache does in the program.
        const std::map<std::string, std::optional<BrowserDialect>> dialects {
            { "chromium", BrowserEngine::dialectOfProgram("/usr/bin/chromium") },
            { "firefox", BrowserEngine::dialectOfProgram("/usr/bin/firefox-esr") },
        };
        reader = std::make_unique<BrowserReader>(scheduler, workspace, *transport,
                                                 [dialects](const std::string& id) { return dialects.at(id); });
    }

    void TearDown() override
    {
        reader.reset();
        transport.reset();
        bus.reset();
        QDBusConnection::disconnectFromBus(busName);
    }

    struct Read {
        std::optional<std::string> host;
        std::optional<std::string> message;
        std::string text() const { return host ? *host : message ? "message: " + *message : "nothing"; }
    };

    Read read(const std::string& id)
    {
        Read result;
        reader->read(id, [&](std::optional<std::string> host, std::optional<std::string> message) {
            result.host = std::move(host);
            result.message = std::move(message);
        });
        scheduler.drainAll();
        return result;
    }

    bool readsHost(const std::string& id, const std::string& host, std::chrono::milliseconds limit, Read* last = nullptr)
    {
        Read seen;
        const bool ok = eventually([&] {
            seen = read(id);
            return seen.host == host;
        }, limit, 300ms);
        if (last)
            *last = seen;
        return ok;
    }

    // The browser runs as the child, as far as the reader's workspace knows, until it stops.
    void runs(const std::string& id, const ChildProcess& child)
    {
        SimWorkspace::Application application;
        application.bundleIdentifier = id;
        workspace.install(std::move(application));
        workspace.setRunningInstances(id, { { child.pid(), false } });
    }
    void stops(const std::string& id, ChildProcess& child)
    {
        child.stop();
        workspace.setRunningInstances(id, {});
    }

    static inline BrowserEnvironment* environment = nullptr;
    QString busName;
    std::unique_ptr<QDBusConnection> bus;
    SimScheduler scheduler;
    SimWorkspace workspace;
    std::vector<std::string> consentAsked;
    bool consentAnswer = true;
    std::unique_ptr<LinuxEventTransport> transport;
    std::unique_ptr<BrowserReader> reader;
};

#define REQUIRE_BROWSER(path) \
    if (!std::filesystem::exists(path)) \
        GTEST_SKIP() << path << " is not installed"

constexpr auto firefoxPath = "/usr/bin/firefox-esr";
constexpr auto chromiumPath = "/usr/bin/chromium";

TEST_F(BrowserIntegrationTest, FirefoxThroughAccessibility)
{
    REQUIRE_BROWSER(firefoxPath);
    PageServer first("127.0.0.1");
    PageServer second("127.0.0.2");
    auto firefox = environment->startFirefox({ first.url("/a"), second.url("/b"), "about:robots" });
    runs("firefox", firefox);
    const auto target = EventDescriptor::processIdentifier(firefox.pid());

    // Accessibility is off: the first read asks once, and consent switches it on.
    ASSERT_TRUE(eventually([&] { return transport->determinePermission(target, codes::coreSuite, codes::getData,
                                                                         PermissionPrompt::doNotAsk)
                                         == permissionStatus::wouldRequireConsent; },
                           20s));
    Read last;
    EXPECT_TRUE(readsHost("firefox", "127.0.0.1", 30s, &last)) << last.text();
    EXPECT_EQ(consentAsked.size(), 1u);
    EXPECT_EQ(transport->determinePermission(target, codes::coreSuite, codes::getData, PermissionPrompt::doNotAsk),
              permissionStatus::granted);

    // The steady read: a few round trips, little CPU here.
    const auto before = transport->statistics();
    const double cpuBefore = cpuSeconds();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(read("firefox").host, "127.0.0.1");
    const auto after = transport->statistics();
    RecordProperty("roundTripsPerRead", std::to_string((after.roundTrips - before.roundTrips) / 10.0));
    RecordProperty("cpuMicrosecondsPerRead", std::to_string((cpuSeconds() - cpuBefore) / 10 * 1e6));
    std::printf("firefox AT-SPI read: %.1f round trips, %.0f us CPU\n", (after.roundTrips - before.roundTrips) / 10.0,
                (cpuSeconds() - cpuBefore) / 10 * 1e6);

    environment->pressKeys("ctrl+Tab");
    EXPECT_TRUE(readsHost("firefox", "127.0.0.2", 10s, &last)) << last.text();

    environment->pressKeys("ctrl+Tab");
    EXPECT_TRUE(eventually([&] { last = read("firefox"); return last.message == std::string(texts::siteUnavailable); }, 10s))
        << last.text();

    stops("firefox", firefox);
    EXPECT_EQ(read("firefox").message, std::string(texts::browserClosed));
}

TEST_F(BrowserIntegrationTest, ChromiumThroughAccessibility)
{
    REQUIRE_BROWSER(chromiumPath);
    PageServer first("127.0.0.1");
    PageServer second("127.0.0.2");
    ASSERT_TRUE(environment->setAccessibility(true));
    auto chromium = environment->startChromium({ first.url("/a"), second.url("/b"), "about:blank" }, "chromium-a11y");
    runs("chromium", chromium);

    Read last;
    EXPECT_TRUE(readsHost("chromium", "127.0.0.1", 30s, &last)) << last.text();
    EXPECT_TRUE(consentAsked.empty());

    const auto before = transport->statistics();
    const double cpuBefore = cpuSeconds();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(read("chromium").host, "127.0.0.1");
    const auto after = transport->statistics();
    std::printf("chromium AT-SPI read: %.1f round trips, %.0f us CPU, %ld session reads\n",
                (after.roundTrips - before.roundTrips) / 10.0, (cpuSeconds() - cpuBefore) / 10 * 1e6,
                after.sessionFileReads - before.sessionFileReads);
    EXPECT_EQ(after.sessionFileReads, before.sessionFileReads);

    environment->pressKeys("ctrl+Tab");
    EXPECT_TRUE(readsHost("chromium", "127.0.0.2", 10s, &last)) << last.text();
    environment->pressKeys("ctrl+Tab");
    EXPECT_TRUE(eventually([&] { last = read("chromium"); return last.message == std::string(texts::siteUnavailable); }, 10s))
        << last.text();

    stops("chromium", chromium);
    EXPECT_EQ(read("chromium").message, std::string(texts::browserClosed));
}

TEST_F(BrowserIntegrationTest, ChromiumStartedBeforeAccessibilityThroughItsSessionFile)
{
    REQUIRE_BROWSER(chromiumPath);
    PageServer first("127.0.0.1");
    PageServer second("127.0.0.2");
    auto chromium = environment->startChromium({ first.url("/a"), second.url("/b") }, "chromium-session");
    runs("chromium", chromium);
    const auto target = EventDescriptor::processIdentifier(chromium.pid());
    ASSERT_TRUE(eventually([&] { return LinuxEventTransport::sessionDirectory(chromium.pid()).has_value(); }, 30s));
    EXPECT_EQ(transport->determinePermission(target, codes::coreSuite, codes::getData, PermissionPrompt::doNotAsk),
              permissionStatus::wouldRequireConsent);

    Read last;
    EXPECT_TRUE(readsHost("chromium", "127.0.0.1", 20s, &last)) << last.text();
    EXPECT_EQ(consentAsked.size(), 1u);

    const auto before = transport->statistics();
    const double cpuBefore = cpuSeconds();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(read("chromium").host, "127.0.0.1");
    const auto after = transport->statistics();
    std::printf("chromium session-file read: %.1f round trips, %.0f us CPU\n", (after.roundTrips - before.roundTrips) / 10.0,
                (cpuSeconds() - cpuBefore) / 10 * 1e6);
    EXPECT_EQ(after.sessionFileReads - before.sessionFileReads, 10);

    environment->pressKeys("ctrl+Tab");
    EXPECT_TRUE(readsHost("chromium", "127.0.0.2", 10s, &last)) << last.text();
}

// The process of the accessibility bus this environment's launcher started.
std::optional<pid_t> accessibilityBusDaemon(const std::filesystem::path& root)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string commandLine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (commandLine.find("accessibility.conf") != std::string::npos && commandLine.find(root.string()) != std::string::npos)
            return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
    }
    return std::nullopt;
}

TEST_F(BrowserIntegrationTest, HungBrowserOrSilentBusGiveTheFailedQueryMessageInTime)
{
    REQUIRE_BROWSER(firefoxPath);
    PageServer first("127.0.0.1");
    ASSERT_TRUE(environment->setAccessibility(true));
    auto firefox = environment->startFirefox({ first.url("/a") });
    runs("firefox", firefox);
    Read last;
    ASSERT_TRUE(readsHost("firefox", "127.0.0.1", 30s, &last)) << last.text();
    const auto bus = accessibilityBusDaemon(environment->root());
    ASSERT_TRUE(bus);

    // The reply bound is the reader's 2 seconds; the margin only absorbs a loaded machine.
    for (const pid_t stopped : { firefox.pid(), *bus }) {
        SCOPED_TRACE(stopped == *bus ? "silent accessibility bus" : "hung browser");
        ::kill(stopped, SIGSTOP);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(read("firefox").message, std::string(texts::browserQueryFailed));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
        ::kill(stopped, SIGCONT);
        EXPECT_TRUE(readsHost("firefox", "127.0.0.1", 10s, &last)) << last.text();
    }
}

// CPU seconds of every process in the group, read from /proc.
double groupCpuSeconds(pid_t group)
{
    double ticks = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> values;
        std::string value;
        while (fields >> value)
            values.push_back(value);
        // Fields after the command: state, ppid, pgrp, ... utime is the 12th, stime the 13th.
        if (values.size() > 12 && std::stol(values[2]) == group)
            ticks += std::stod(values[11]) + std::stod(values[12]);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A measurement, not a check: run with --gtest_also_run_disabled_tests.
TEST_F(BrowserIntegrationTest, DISABLED_CostOfAReadPerSecondInTheBrowser)
{
    REQUIRE_BROWSER(firefoxPath);
    REQUIRE_BROWSER(chromiumPath);
    PageServer first("127.0.0.1");
    ASSERT_TRUE(environment->setAccessibility(true));
    for (const std::string id : { "firefox", "chromium" }) {
        auto browser = id == "firefox" ? environment->startFirefox({ first.url("/a") })
                                       : environment->startChromium({ first.url("/a") }, "chromium-cost");
        runs(id, browser);
        Read last;
        ASSERT_TRUE(readsHost(id, "127.0.0.1", 30s, &last)) << last.text();
        std::this_thread::sleep_for(10s);
        const double idleStart = groupCpuSeconds(browser.pid());
        std::this_thread::sleep_for(20s);
        const double idle = groupCpuSeconds(browser.pid()) - idleStart;
        const double readStart = groupCpuSeconds(browser.pid());
        const auto before = transport->statistics();
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(read(id).host, "127.0.0.1");
            std::this_thread::sleep_for(1s);
        }
        const double reading = groupCpuSeconds(browser.pid()) - readStart;
        std::printf("%s: idle %.1f ms/s, with a read per second %.1f ms/s, %.1f round trips per read\n", id.c_str(),
                    idle / 20 * 1e3, reading / 20 * 1e3,
                    static_cast<double>(transport->statistics().roundTrips - before.roundTrips) / 20);
        stops(id, browser);
    }
}

TEST_F(BrowserIntegrationTest, DeclinedConsentIsNotAskedAgain)
{
    REQUIRE_BROWSER(firefoxPath);
    PageServer first("127.0.0.1");
    auto firefox = environment->startFirefox({ first.url("/a") });
    runs("firefox", firefox);
    consentAnswer = false;
    const auto target = EventDescriptor::processIdentifier(firefox.pid());
    // Refusals are remembered per browser program, so wait until the child is one.
    ASSERT_TRUE(eventually([&] {
        std::error_code error;
        return std::filesystem::read_symlink("/proc/" + std::to_string(firefox.pid()) + "/exe", error).filename() == "firefox-esr";
    }, 10s));
    ASSERT_TRUE(eventually([&] { return transport->determinePermission(target, codes::coreSuite, codes::getData,
                                                                         PermissionPrompt::doNotAsk)
                                         == permissionStatus::wouldRequireConsent; },
                           20s));
    EXPECT_EQ(read("firefox").message, std::string(texts::automationPermissionNeeded));
    EXPECT_EQ(transport->determinePermission(target, codes::coreSuite, codes::getData, PermissionPrompt::askIfNeeded),
              permissionStatus::refused);
    EXPECT_EQ(consentAsked.size(), 1u);
}

} // namespace
} // namespace balcora

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
