#include "BrowserEnvironment.h"

#include "browser/BrowserReader.h"
#include "platform/linux/browser/ConsentDialog.h"
#include "platform/linux/browser/LinuxEventTransport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <optional>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <unistd.h>

namespace balcora {
namespace {

using namespace std::chrono_literals;
using test::BrowserEnvironment;
using test::ChildProcess;

std::int32_t permission(LinuxEventTransport& transport, pid_t pid, PermissionPrompt prompt)
{
    return transport.determinePermission(EventDescriptor::processIdentifier(pid), codes::coreSuite, codes::getData, prompt);
}

QDBusConnection connect(const std::string& address)
{
    static std::atomic<int> counter { 0 };
    return QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("transport-test-%1").arg(counter++));
}

TEST(LinuxEventTransportTest, DesktopWithoutAccessibilityBusRefuses)
{
    // A bus that knows no services at all.
    char directory[] = "/tmp/balcora-bare-bus-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    const std::string config = std::string(directory) + "/bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << directory
                          << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ChildProcess daemon({ "/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=" + std::to_string(pipe[1]) },
                        { "PATH=/usr/bin:/bin" }, pipe[1]);
    ::close(pipe[1]);
    std::string address;
    char c;
    while (::read(pipe[0], &c, 1) == 1 && c != '\n')
        address.push_back(c);
    ::close(pipe[0]);
    ASSERT_FALSE(address.empty());

    int asked = 0;
    LinuxEventTransport transport(connect(address), [&](const std::string&) { return ++asked > 0; });
    EXPECT_EQ(permission(transport, ::getpid(), PermissionPrompt::doNotAsk), permissionStatus::refused);
    EXPECT_EQ(permission(transport, ::getpid(), PermissionPrompt::askIfNeeded), permissionStatus::refused);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(transport.send(BrowserReader::request(BrowserDialect::gecko, ::getpid()), 19, 2.0), std::nullopt);
    // The event is checked before anything is asked of the desktop.
    const auto notOurs = transport.send(EventDescriptor::appleEvent(codes::coreSuite, fourCharCode("setd"),
                                                                    EventDescriptor::processIdentifier(::getpid()), -1, 0),
                                        19, 2.0);
    ASSERT_TRUE(notOurs);
    EXPECT_EQ(notOurs->paramDescriptorForKeyword(codes::errorNumber)->int32Value(), replyError::eventNotHandled);
    daemon.stop();
    std::filesystem::remove_all(directory);
}

TEST(LinuxEventTransportTest, PermissionFollowsTheAccessibilitySwitch)
{
    BrowserEnvironment environment;
    if (!environment.ready())
        GTEST_SKIP() << environment.failure();
    ChildProcess notABrowser({ "/bin/sleep", "30" }, environment.childEnvironment());
    std::vector<std::string> asked;
    bool answer = false;
    // No grace: the sleeping process stands for a browser that has run for a while.
    LinuxEventTransport transport(
        connect(environment.busAddress()),
        [&](const std::string& name) {
            asked.push_back(name);
            return answer;
        },
        {}, 0ms);

    ASSERT_TRUE(environment.setAccessibility(false));
    EXPECT_EQ(permission(transport, 999999, PermissionPrompt::doNotAsk), permissionStatus::targetNotRunning);
    EXPECT_EQ(permission(transport, notABrowser.pid(), PermissionPrompt::doNotAsk), permissionStatus::wouldRequireConsent);

    // Consent switches accessibility on; a process that never joins the bus stays refused.
    answer = true;
    EXPECT_EQ(permission(transport, notABrowser.pid(), PermissionPrompt::askIfNeeded), permissionStatus::refused);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), "sleep");
    EXPECT_EQ(permission(transport, notABrowser.pid(), PermissionPrompt::doNotAsk), permissionStatus::refused);
    EXPECT_EQ(asked.size(), 1u);
}

// A silent accessibility service tells nothing about the permission: the query ends in time and
// says it timed out, never that the user refused.
TEST(LinuxEventTransportTest, ASilentAccessibilityBusIsNoRefusal)
{
    BrowserEnvironment environment;
    if (!environment.ready())
        GTEST_SKIP() << environment.failure();
    ChildProcess notABrowser({ "/bin/sleep", "30" }, environment.childEnvironment());
    LinuxEventTransport transport(connect(environment.busAddress()), [](const std::string&) { return false; }, {}, 0ms);
    ASSERT_TRUE(environment.setAccessibility(true));
    // Not on the bus: refused while the bus answers.
    ASSERT_EQ(permission(transport, notABrowser.pid(), PermissionPrompt::doNotAsk), permissionStatus::refused);

    // The owner of the accessibility status on the session bus.
    auto bus = connect(environment.busAddress());
    const auto owner = bus.interface()->servicePid(QStringLiteral("org.a11y.Bus"));
    if (!owner.isValid() || owner.value() == 0)
        GTEST_SKIP() << "no owner of org.a11y.Bus";
    const std::optional<pid_t> daemon = static_cast<pid_t>(owner.value());

    ::kill(*daemon, SIGSTOP);
    const auto status = permission(transport, notABrowser.pid(), PermissionPrompt::doNotAsk);
    ::kill(*daemon, SIGCONT);
    EXPECT_EQ(status, permissionStatus::timedOut);
    EXPECT_EQ(permission(transport, notABrowser.pid(), PermissionPrompt::doNotAsk), permissionStatus::refused);
}

// A browser that has just started may not have joined the accessibility bus yet (slowly on a busy
// machine): within its grace that tells nothing either way, so the setup neither asks for a restart
// nor takes its arrival for a new grant. Past the grace it needs a restart.
TEST(LinuxEventTransportTest, ABrowserStillJoiningTheBusIsNoRefusal)
{
    BrowserEnvironment environment;
    if (!environment.ready())
        GTEST_SKIP() << environment.failure();
    ChildProcess justStarted({ "/bin/sleep", "30" }, environment.childEnvironment());
    ASSERT_TRUE(environment.setAccessibility(true));
    const auto never = [](const std::string&) { return false; };

    LinuxEventTransport withinGrace(connect(environment.busAddress()), never, {}, 10min);
    EXPECT_EQ(permission(withinGrace, justStarted.pid(), PermissionPrompt::doNotAsk), permissionStatus::timedOut);
    EXPECT_EQ(permission(withinGrace, justStarted.pid(), PermissionPrompt::askIfNeeded), permissionStatus::timedOut);

    LinuxEventTransport pastGrace(connect(environment.busAddress()), never, {}, 0ms);
    EXPECT_EQ(permission(pastGrace, justStarted.pid(), PermissionPrompt::doNotAsk), permissionStatus::refused);
}

TEST(ConsentDialogTest, AsksFromAnotherThreadAndReturnsTheAnswer)
{
    for (const auto& [button, expected] : { std::pair { "allowButton", true }, std::pair { "denyButton", false } }) {
        SCOPED_TRACE(button);
        // The dialog runs its own loop on this thread; the timer answers it from inside that loop.
        QString text;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&, name = QString::fromLatin1(button)] {
            for (auto* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || box->objectName() != QLatin1String("browserConsentDialog") || !box->isVisible())
                    continue;
                text = box->text();
                if (auto* target = box->findChild<QAbstractButton*>(name))
                    target->click();
            }
        });
        answerer.start(20);
        auto answer = std::async(std::launch::async, [] { return askConsentWithDialog("Navegador X"); });
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (answer.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
        EXPECT_TRUE(text.contains(QStringLiteral("Navegador X"))) << text.toStdString();
        EXPECT_EQ(answer.get(), expected);
    }
}

} // namespace
} // namespace balcora

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
