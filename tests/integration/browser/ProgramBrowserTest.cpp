// The whole program with a real browser in front: it reads the active tab through the session's
// accessibility and credits the site, not the browser, in its store.

#include "BrowserEnvironment.h"

#include "browser/BrowserReader.h"
#include "browser/EventDescriptor.h"
#include "integration/FakeSessionServices.h"
#include "integration/PrivateDesktop.h"
#include "integration/TestProcess.h"
#include "model/TrackingPolicy.h"
#include "platform/linux/Processes.h"
#include "platform/linux/browser/BrowserEngine.h"
#include "platform/linux/browser/LinuxEventTransport.h"
#include "platform/linux/browser/Texts.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace balcora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::BrowserEnvironment;
using test::ChildProcess;
using test::eventually;
using test::PageServer;
using testing::FakeSessionServices;
using testing::PrivateBus;
using testing::TemporaryDirectory;
using testing::TestProcess;
using testing::WindowMaker;

constexpr auto firefoxPath = "/usr/bin/firefox-esr";
constexpr auto firefoxEntry = "/usr/share/applications/firefox-esr.desktop";
constexpr auto chromiumPath = "/usr/bin/chromium";
constexpr auto chromiumEntry = "/usr/share/applications/chromium.desktop";
constexpr auto xdotoolPath = "/usr/bin/xdotool";
constexpr auto otherKey = "app:Other";
constexpr auto siteKey = "site:127.0.0.1";

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Runs a program to its end, or for at most the limit, and returns what it printed.
std::string outputOf(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                     std::chrono::milliseconds limit = 5s)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string output;
    const auto until = Clock::now() + limit;
    while (pid > 0 && Clock::now() < until) {
        pollfd p { fds[0], POLLIN, 0 };
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[256];
        const auto got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return output;
}

struct StoreContents {
    std::map<std::string, double> activities; // ZKEY -> ZSECONDS
    std::map<std::string, double> daySums;    // ZKEY -> sum of its day records
};

StoreContents readStore(const std::string& path)
{
    StoreContents contents;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return contents;
    }
    const auto query = [&](const char* sql, std::map<std::string, double>& into) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK)
            return;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* key = sqlite3_column_text(statement, 0);
            into[key ? reinterpret_cast<const char*>(key) : ""] = sqlite3_column_double(statement, 1);
        }
        sqlite3_finalize(statement);
    };
    query("SELECT ZKEY, ZSECONDS FROM ZACTIVITY", contents.activities);
    query("SELECT ZKEY, SUM(ZSECONDS) FROM ZDAYACTIVITY GROUP BY ZKEY", contents.daySums);
    sqlite3_close(database);
    return contents;
}

std::string describe(const StoreContents& store)
{
    std::string text;
    for (const auto& [key, seconds] : store.activities)
        text += key + "=" + std::to_string(seconds) + " ";
    return text.empty() ? "an empty store" : text;
}

class ProgramBrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "program_browser_test";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        for (const char* path : { firefoxPath, firefoxEntry, chromiumPath, chromiumEntry, xdotoolPath }) {
            if (!std::filesystem::exists(path))
                GTEST_SKIP() << path << " is not installed";
        }
        m_environment = std::make_unique<BrowserEnvironment>();
        if (!m_environment->ready())
            GTEST_SKIP() << m_environment->failure();
        for (const auto& variable : m_environment->childEnvironment()) {
            if (variable.starts_with("DISPLAY="))
                m_display = variable.substr(8);
        }
        m_system = PrivateBus::start(m_root.path(), "system");
        if (!m_system)
            GTEST_SKIP() << "dbus-daemon did not start";
        m_services = std::make_unique<FakeSessionServices>(QString::fromStdString(m_system->address()),
                                                           QString::fromStdString(m_environment->busAddress()));
        ASSERT_TRUE(m_services->registered());
        m_windows = std::make_unique<WindowMaker>(m_display);
        ASSERT_TRUE(m_windows->connected());

        // The program finds the browser through its desktop entry, in a data directory of its own.
        testing::makeDirectories(m_root.path() + "/sysdata/applications");
        std::filesystem::copy_file(firefoxEntry, m_root.path() + "/sysdata/applications/firefox-esr.desktop");
        std::filesystem::copy_file(chromiumEntry, m_root.path() + "/sysdata/applications/chromium.desktop");
        testing::makeDirectories(m_root.path() + "/runtime");
        std::filesystem::permissions(m_root.path() + "/runtime", std::filesystem::perms::owner_all);
    }

    void TearDown() override
    {
        m_program.terminate();
        m_windows.reset();
        m_services.reset();
        m_system.reset();
        m_environment.reset();
    }

    std::string storePath() const { return m_root.path() + "/data/com.corvanth.balcora/Activities.store"; }

    TestProcess::Environment programEnvironment() const
    {
        return {
            { "PATH", "/usr/local/bin:/usr/bin:/bin" },
            { "HOME", m_root.path() + "/home" },
            { "DISPLAY", m_display },
            { "DBUS_SYSTEM_BUS_ADDRESS", m_system->address() },
            { "DBUS_SESSION_BUS_ADDRESS", m_environment->busAddress() },
            { "XDG_SESSION_ID", "31" },
            { "XDG_RUNTIME_DIR", m_root.path() + "/runtime" },
            { "XDG_DATA_HOME", m_root.path() + "/data" },
            { "XDG_CONFIG_HOME", m_root.path() + "/config" },
            { "XDG_DATA_DIRS", m_root.path() + "/sysdata" },
            { "XDG_CONFIG_DIRS", m_root.path() + "/sysconfig" },
            { "TZ", "UTC" },
            { "QT_QPA_PLATFORM", "xcb" },
        };
    }

    std::string xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command { xdotoolPath };
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto output = outputOf(command, m_environment->childEnvironment());
        while (!output.empty() && output.back() == '\n')
            output.pop_back();
        return output;
    }

    // A window as a failure names it: its id, title and process.
    std::string whoIs(std::uint32_t window)
    {
        if (window == 0)
            return "no window";
        const auto id = std::to_string(window);
        return id + " \"" + xdotool({ "getwindowname", id }) + "\" of pid " + xdotool({ "getwindowpid", id })
            + " (the program is pid " + std::to_string(m_program.pid()) + ")";
    }

    // The browser's visible top-level window, once it has one.
    std::optional<std::uint32_t> windowOf(pid_t pid)
    {
        std::optional<std::uint32_t> found;
        eventually([&] {
            const auto ids = xdotool({ "search", "--onlyvisible", "--pid", std::to_string(pid) });
            if (ids.empty())
                return false;
            found = static_cast<std::uint32_t>(std::stoul(ids.substr(0, ids.find('\n'))));
            return true;
        }, 30s, 300ms);
        return found;
    }

    // The browser answers the tab-reading event over the accessibility bus with the page's address,
    // as the program's reader will ask it.
    static bool readableThroughAccessibility(const std::string& busAddress, pid_t pid, const std::string& host,
                                             const char* program = firefoxPath)
    {
        const auto name = QStringLiteral("program-browser-test-check");
        bool readable = false;
        {
            LinuxEventTransport transport(QDBusConnection::connectToBus(QString::fromStdString(busAddress), name),
                                          [](const std::string&) { return false; });
            const auto dialect = BrowserEngine::dialectOfProgram(program);
            if (!dialect)
                return false;
            readable = eventually([&] {
                const auto reply = transport.send(BrowserReader::request(*dialect, pid), 0, BrowserReader::replyTimeout);
                const auto* address = reply ? reply->paramDescriptorForKeyword(codes::directObject) : nullptr;
                const auto text = address ? address->stringValue() : std::nullopt;
                return text && Classification::host(*text) == host;
            }, 30s, 300ms);
        }
        QDBusConnection::disconnectFromBus(name);
        return readable;
    }


    // The program's own windows that are mapped now.
    std::string programWindows()
    {
        return xdotool({ "search", "--onlyvisible", "--pid", std::to_string(m_program.pid()) });
    }

    // Starts the program while another application is in front, as a user starts it at login.
    void startProgramBehindAnotherWindow()
    {
        const auto other = m_windows->create({ "other", "Other", static_cast<std::uint32_t>(getpid()), std::nullopt, {} });
        xdotool({ "windowactivate", "--sync", std::to_string(other) });
        m_program = TestProcess::start({ BALCORA_EXECUTABLE }, programEnvironment());
        waitForTheSetupInFront();
    }

    // On a first start the setup comes up and takes the focus. However late that is on a busy machine,
    // it has to be over before the test hands the focus on, or the setup would take it back.
    void waitForTheSetupInFront()
    {
        ASSERT_TRUE(testing::pumpUntil([&] { return m_services->logind.sessionLookups > 0; }, 30000));
        const auto pid = std::to_string(m_program.pid());
        ASSERT_TRUE(testing::pumpUntil([&] {
            const auto active = m_windows->activeWindow();
            return active != 0 && xdotool({ "getwindowpid", std::to_string(active) }) == pid;
        }, 30000)) << "the setup did not come to the front: " << whoIs(m_windows->activeWindow());
    }

    // The window takes the focus, and the setup, having lost it, is gone.
    void bringToFront(std::uint32_t window)
    {
        xdotool({ "windowactivate", "--sync", std::to_string(window) });
        const auto settled = [&] { return m_windows->activeWindow() == window && programWindows().empty(); };
        EXPECT_TRUE(testing::pumpUntil(settled, 15000))
            << "in front: " << whoIs(m_windows->activeWindow()) << "; the program shows [" << programWindows() << "]";
    }

    // Puts the window in front for the time and returns how long it was there, until the next step.
    double inFront(std::uint32_t window, std::chrono::milliseconds time)
    {
        bringToFront(window);
        const auto start = Clock::now();
        testing::pumpEvents(static_cast<int>(time.count()));
        const auto active = m_windows->activeWindow();
        EXPECT_EQ(active, window) << "something took the focus from the browser: " << whoIs(active);
        return secondsBetween(start, Clock::now());
    }

    StoreContents stopProgram()
    {
        m_program.signal(SIGTERM);
        const auto status = m_program.wait(5s);
        EXPECT_TRUE(status.has_value()) << "the program did not end on SIGTERM";
        if (status) {
            EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
            EXPECT_EQ(WEXITSTATUS(*status), 0);
        }
        return readStore(storePath());
    }

    // Every site got what the test scheduled for it, the browsers themselves nothing.
    static void expectSites(const StoreContents& store, const std::map<std::string, double>& scheduled, double margin)
    {
        for (const auto& [key, seconds] : scheduled) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(store.activities.count(key)) << "no activity for the site in " << describe(store);
            EXPECT_NEAR(store.activities.at(key), seconds, margin) << describe(store);
        }
        for (const auto& [key, seconds] : store.activities) {
            SCOPED_TRACE(key);
            if (key.starts_with("site:") && !scheduled.count(key)) {
                EXPECT_EQ(seconds, 0.0);
            }
            if (key.starts_with("app:") && key != otherKey) {
                EXPECT_EQ(seconds, 0.0);
            }
            const auto day = store.daySums.find(key);
            EXPECT_NEAR(day == store.daySums.end() ? 0.0 : day->second, seconds, 0.001);
        }
    }

    TemporaryDirectory m_root;
    std::unique_ptr<BrowserEnvironment> m_environment;
    std::string m_display;
    std::unique_ptr<PrivateBus> m_system;
    std::unique_ptr<FakeSessionServices> m_services;
    std::unique_ptr<WindowMaker> m_windows;
    TestProcess m_program;
};

TEST_F(ProgramBrowserTest, CreditsTheSiteOfTheActiveTabAndNotTheBrowser)
{
    PageServer pages("127.0.0.1");
    // Accessibility already on: the browser joins the bus as it starts, and the program's permission
    // query answers "granted" without asking.
    ASSERT_TRUE(m_environment->setAccessibility(true));
    auto firefox = m_environment->startFirefox({ pages.url("/a") });
    const auto browserWindow = windowOf(firefox.pid());
    ASSERT_TRUE(browserWindow) << "the browser showed no window";
    ASSERT_TRUE(readableThroughAccessibility(m_environment->busAddress(), firefox.pid(), "127.0.0.1"));

    // Another application is in front while the program starts and shows its setup.
    ASSERT_NO_FATAL_FAILURE(startProgramBehindAnotherWindow());
    bringToFront(*browserWindow);
    const auto inFront = Clock::now();
    for (int half = 0; half < 2; ++half) {
        testing::pumpEvents(2500);
        const auto active = m_windows->activeWindow();
        EXPECT_EQ(active, *browserWindow) << "something took the focus from the browser: " << whoIs(active);
    }

    m_program.signal(SIGTERM);
    const auto ended = Clock::now();
    const auto status = m_program.wait(5s);
    ASSERT_TRUE(status.has_value()) << "the program did not end on SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    const auto store = readStore(storePath());
    const double front = secondsBetween(inFront, ended);
    ASSERT_TRUE(store.activities.count(siteKey)) << "no activity for the site in " << describe(store);
    // Counted from the first read, which comes right after the browser takes the focus.
    EXPECT_LE(store.activities.at(siteKey), front + 0.5);
    EXPECT_GE(store.activities.at(siteKey), front - 1.5);
    // The program did credit applications: the one in front before the browser.
    EXPECT_TRUE(store.activities.count(otherKey) && store.activities.at(otherKey) > 0.0) << describe(store);
    for (const auto& [key, seconds] : store.activities) {
        SCOPED_TRACE(key);
        // Whatever key the browser's window would have had ("app:firefox-esr"), no application but
        // the one in front before the browser got any time.
        if (key.starts_with("app:") && key != otherKey) {
            EXPECT_EQ(seconds, 0.0);
        }
        const auto day = store.daySums.find(key);
        EXPECT_NEAR(day == store.daySums.end() ? 0.0 : day->second, seconds, 0.001);
    }
}

// Debian's Chromium started as its menu entry starts it: /usr/bin/chromium is a script that runs the
// browser from /usr/lib/chromium.
TEST_F(ProgramBrowserTest, ChromiumStartedThroughItsLauncherScriptIsRead)
{
    PageServer pages("127.0.0.1");
    ASSERT_TRUE(m_environment->setAccessibility(true));
    auto chromium = m_environment->startChromium({ pages.url("/a") }, "chromium-launcher");
    const auto window = windowOf(chromium.pid());
    ASSERT_TRUE(window) << "the browser showed no window";
    ASSERT_TRUE(readableThroughAccessibility(m_environment->busAddress(), chromium.pid(), "127.0.0.1", chromiumPath));

    ASSERT_NO_FATAL_FAILURE(startProgramBehindAnotherWindow());
    const double front = inFront(*window, 5s);
    const auto store = stopProgram();
    expectSites(store, { { siteKey, front } }, 1.5);
}

// Two instances of one browser, each with its own profile and site: the one in front is read.
TEST_F(ProgramBrowserTest, EachProfileInFrontGetsItsOwnSite)
{
    PageServer first("127.0.0.1");
    PageServer second("127.0.0.2");
    ASSERT_TRUE(m_environment->setAccessibility(true));
    for (const bool chromium : { true, false }) {
        SCOPED_TRACE(chromium ? "two Chromium --user-data-dir instances" : "two Firefox profiles");
        auto start = [&](const PageServer& pages, const std::string& profile) {
            return chromium ? m_environment->startChromium({ pages.url("/a") }, profile)
                            : m_environment->startFirefox({ pages.url("/a") }, profile);
        };
        const auto program = chromium ? chromiumPath : firefoxPath;
        // Each checked while its window is on top: a covered Chromium window shows no document.
        auto a = start(first, "profile-a");
        const auto windowA = windowOf(a.pid());
        ASSERT_TRUE(windowA) << "a browser showed no window";
        ASSERT_TRUE(readableThroughAccessibility(m_environment->busAddress(), a.pid(), "127.0.0.1", program));
        auto b = start(second, "profile-b");
        const auto windowB = windowOf(b.pid());
        ASSERT_TRUE(windowB) << "a browser showed no window";
        ASSERT_TRUE(readableThroughAccessibility(m_environment->busAddress(), b.pid(), "127.0.0.2", program));

        ASSERT_NO_FATAL_FAILURE(startProgramBehindAnotherWindow());
        // The later instance has the higher pid, so reading the first in pid order would credit the wrong site.
        const double secondFront = inFront(*windowB, 5s);
        const double firstFront = inFront(*windowA, 5s);
        const auto store = stopProgram();
        // A switch between two windows of one browser is seen at the next read, within a second.
        expectSites(store, { { "site:127.0.0.2", secondFront }, { siteKey, firstFront } }, 2.0);
        for (const char* suffix : { "", "-wal", "-shm", "-journal" })
            std::filesystem::remove(storePath() + suffix);
    }
}

// One Chromium with two windows, each on its own site: the one in front is read, back and forth.
TEST_F(ProgramBrowserTest, TheFrontWindowOfABrowserWithTwoIsRead)
{
    PageServer first("127.0.0.1");
    PageServer second("127.0.0.2");
    ASSERT_TRUE(m_environment->setAccessibility(true));
    auto chromium = m_environment->startChromium({ first.url("/a") }, "chromium-windows");
    const auto windowA = windowOf(chromium.pid());
    ASSERT_TRUE(windowA) << "the browser showed no window";
    ASSERT_TRUE(readableThroughAccessibility(m_environment->busAddress(), chromium.pid(), "127.0.0.1", chromiumPath));
    // Started again with the same profile, the launcher hands the address to the running browser.
    auto again = m_environment->startChromium({ "--new-window", second.url("/b") }, "chromium-windows");
    std::optional<std::uint32_t> windowB;
    ASSERT_TRUE(eventually([&] {
        const auto ids = xdotool({ "search", "--onlyvisible", "--pid", std::to_string(chromium.pid()) });
        std::istringstream lines(ids);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && std::stoul(line) != *windowA)
                windowB = static_cast<std::uint32_t>(std::stoul(line));
        }
        return windowB.has_value();
    }, 30s, 300ms)) << "no second window";
    // Its page loaded: its title names it.
    ASSERT_TRUE(eventually([&] { return xdotool({ "getwindowname", std::to_string(*windowB) }).find("/b") != std::string::npos; },
                           30s, 300ms));

    ASSERT_NO_FATAL_FAILURE(startProgramBehindAnotherWindow());
    std::map<std::string, double> scheduled;
    scheduled["site:127.0.0.2"] += inFront(*windowB, 4s);
    scheduled[siteKey] += inFront(*windowA, 4s);
    scheduled["site:127.0.0.2"] += inFront(*windowB, 4s);
    const auto store = stopProgram();
    // Each switch is seen at the next read, within a second.
    expectSites(store, scheduled, 2.5);
}

// With the session's accessibility off, the first read asks the user: the question comes to the front,
// focused and above the browser that asked, not behind it.
TEST_F(ProgramBrowserTest, TheConsentDialogComesToTheFront)
{
    PageServer pages("127.0.0.1");
    ASSERT_TRUE(m_environment->setAccessibility(false));
    auto firefox = m_environment->startFirefox({ pages.url("/a") });
    const auto browserWindow = windowOf(firefox.pid());
    ASSERT_TRUE(browserWindow) << "the browser showed no window";
    ASSERT_NO_FATAL_FAILURE(startProgramBehindAnotherWindow());
    xdotool({ "windowactivate", "--sync", std::to_string(*browserWindow) });

    const std::string title(texts::consentTitle);
    std::string active;
    EXPECT_TRUE(testing::pumpUntil([&] {
        active = xdotool({ "getactivewindow", "getwindowname" });
        return active == title;
    }, 20000)) << "in front: " << active;
    // Above every other window, the browser included.
    const auto dialogs = xdotool({ "search", "--onlyvisible", "--name", title });
    const auto stacking = outputOf({ "/usr/bin/xprop", "-root", "_NET_CLIENT_LIST_STACKING" }, m_environment->childEnvironment());
    ASSERT_FALSE(dialogs.empty());
    const auto dialog = std::stoul(dialogs.substr(0, dialogs.find('\n')));
    const auto top = stacking.substr(stacking.rfind(' ') + 1);
    EXPECT_EQ(std::stoul(top, nullptr, 16), dialog) << stacking;
    stopProgram();
}

// CPU seconds a process has used, from /proc.
double cpuSecondsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> values;
    std::string value;
    while (fields >> value)
        values.push_back(value);
    return values.size() > 12 ? (std::stod(values[11]) + std::stod(values[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK)) : 0;
}

// After an internal page the reads back off; a page load in the browser in front is read at once all
// the same, so the new site's first seconds are not lost.
TEST_F(ProgramBrowserTest, APageLoadAfterAnInternalPageIsReadAtOnce)
{
    PageServer pages("127.0.0.1");
    ASSERT_TRUE(m_environment->setAccessibility(true));
    auto firefox = m_environment->startFirefox({ "about:blank" }, "firefox-backoff");
    const auto window = windowOf(firefox.pid());
    ASSERT_TRUE(window) << "the browser showed no window";
    ASSERT_NO_FATAL_FAILURE(startProgramBehindAnotherWindow());
    // Ten seconds of failed reads: the next retry is up to 16 seconds away.
    inFront(*window, 10s);
    xdotool({ "key", "--clearmodifiers", "ctrl+l" });
    xdotool({ "type", "--delay", "20", pages.url("/a") });
    xdotool({ "key", "Return" });
    const auto loadedAt = Clock::now();
    inFront(*window, 4s);
    // What listening costs: the program's CPU over page loads, against as long without.
    const double idleStart = cpuSecondsOf(m_program.pid());
    testing::pumpEvents(3000);
    const double idle = cpuSecondsOf(m_program.pid()) - idleStart;
    const double loadsStart = cpuSecondsOf(m_program.pid());
    for (int i = 0; i < 10; ++i) {
        xdotool({ "key", "F5" });
        testing::pumpEvents(300);
    }
    const double loads = cpuSecondsOf(m_program.pid()) - loadsStart;
    std::printf("program CPU: %.0f ms in 3 s idle, %.0f ms in 3 s with 10 page loads\n", idle * 1e3, loads * 1e3);
    const double total = secondsBetween(loadedAt, Clock::now());
    const auto store = stopProgram();
    ASSERT_TRUE(store.activities.count(siteKey)) << describe(store);
    EXPECT_NEAR(store.activities.at(siteKey), total, 1.5) << describe(store);
}

// A private window is an internal page: nothing is credited, no site is stored.
TEST_F(ProgramBrowserTest, PrivateWindowsLeaveNoSite)
{
    PageServer pages("127.0.0.1");
    ASSERT_TRUE(m_environment->setAccessibility(true));
    for (const bool chromium : { true, false }) {
        SCOPED_TRACE(chromium ? "Chromium incognito" : "Firefox private window");
        auto browser = chromium ? m_environment->startChromium({ "--incognito", pages.url("/a") }, "chromium-incognito")
                                : m_environment->startFirefox({ "--private-window", pages.url("/a") }, "firefox-private");
        const auto window = windowOf(browser.pid());
        ASSERT_TRUE(window) << "the browser showed no window";
        // The page loaded: the window's title names it.
        ASSERT_TRUE(eventually([&] { return xdotool({ "getwindowname", std::to_string(*window) }).find("/a") != std::string::npos; },
                               30s, 300ms));
        ASSERT_NO_FATAL_FAILURE(startProgramBehindAnotherWindow());
        inFront(*window, 5s);
        const auto store = stopProgram();
        EXPECT_FALSE(store.activities.count(siteKey) && store.activities.at(siteKey) > 0) << describe(store);
        expectSites(store, {}, 0);
        for (const char* suffix : { "", "-wal", "-shm", "-journal" })
            std::filesystem::remove(storePath() + suffix);
    }
}

// A browser as the third-party packages lay it out: its folder under /opt with a wrapper script in
// it, linked from a bin directory, and a desktop entry of its own naming the link.
TEST_F(ProgramBrowserTest, BrowserInAnOptFolderStartedThroughItsWrapperIsRead)
{
    namespace fs = std::filesystem;
    const auto folder = fs::path(m_root.path()) / "opt" / "vendor" / "browser";
    fs::create_directories(folder.parent_path());
    // Hard links: the same files under another name, as a copy would be, without copying 300 MB.
    std::error_code error;
    fs::create_directory(folder, error);
    // The folder Debian's launcher runs the browser from.
    fs::path original;
    fs::path binary;
    for (const auto& program : processes::programsRunBy(chromiumPath)) {
        if (fs::exists(fs::path(program).parent_path() / "resources.pak")) {
            original = fs::path(program).parent_path();
            binary = fs::path(program).filename();
        }
    }
    ASSERT_FALSE(original.empty()) << "no browser folder behind " << chromiumPath;
    for (const auto& entry : fs::directory_iterator(original)) {
        const auto name = entry.path().filename() == binary ? fs::path("vendor-browser-bin") : entry.path().filename();
        if (entry.is_directory())
            fs::copy(entry.path(), folder / name, fs::copy_options::recursive | fs::copy_options::create_hard_links, error);
        else
            fs::create_hard_link(entry.path(), folder / name, error);
        if (error)
            GTEST_SKIP() << "cannot link the browser's files here: " << error.message();
    }
    {
        std::ofstream script(folder / "vendor-browser");
        // The form of the third-party wrappers: the binary next to the script, run in its place.
        script << R"(#!/bin/bash
export CHROME_WRAPPER="`readlink -f "$0"`"
HERE="`dirname "$CHROME_WRAPPER"`"
exec -a "$0" "$HERE/vendor-browser-bin" "$@"
)";
    }
    fs::permissions(folder / "vendor-browser", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                                   | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(fs::path(m_root.path()) / "bin");
    const auto link = fs::path(m_root.path()) / "bin" / "vendor-browser";
    fs::create_symlink(folder / "vendor-browser", link);
    // Only this browser is installed, so nothing but its own entry can name its windows.
    fs::remove(m_root.path() + "/sysdata/applications/chromium.desktop");
    {
        std::ofstream entry(m_root.path() + "/sysdata/applications/vendor-browser.desktop");
        entry << "[Desktop Entry]\nType=Application\nName=Vendor Browser\nExec=" << link.string()
              << " %U\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n";
    }

    PageServer pages("127.0.0.1");
    ASSERT_TRUE(m_environment->setAccessibility(true));
    auto browser = m_environment->startChromium({ pages.url("/a") }, "vendor-profile", link.string());
    const auto window = windowOf(browser.pid());
    ASSERT_TRUE(window) << "the browser showed no window";
    ASSERT_TRUE(readableThroughAccessibility(m_environment->busAddress(), browser.pid(), "127.0.0.1", link.c_str()));

    ASSERT_NO_FATAL_FAILURE(startProgramBehindAnotherWindow());
    const double front = inFront(*window, 5s);
    const auto store = stopProgram();
    expectSites(store, { { siteKey, front } }, 1.5);
}

} // namespace
} // namespace balcora
