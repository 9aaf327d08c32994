// The whole shell on the simulated desktop, its tray item on a private session bus, heard by a
// host as a StatusNotifierItem host hears it: over a minute of tracking, which signals arrive.

#include "ShellFixture.h"

#include "app/shell/StatusIcon.h"
#include "integration/FakeSessionServices.h"
#include "integration/PrivateDesktop.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "platform/linux/tray/SystemTray.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <map>

namespace balcora::test {
namespace {

using testing::PrivateBus;
using testing::TemporaryDirectory;
using testing::pumpEvents;
using testing::pumpUntil;

class Watcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    QStringList items;
public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) { items << service; }
};

// Every signal of the item, by name, as the host receives it.
class HostLog final : public QObject {
    Q_OBJECT
public:
    std::map<QString, int> counts;
    int total() const
    {
        int sum = 0;
        for (const auto& [name, count] : counts)
            sum += count;
        return sum;
    }
    int count(const char* name) const
    {
        const auto found = counts.find(QString::fromLatin1(name));
        return found == counts.end() ? 0 : found->second;
    }
public Q_SLOTS:
    void received(const QDBusMessage& message) { ++counts[message.member()]; }
};

class TrayHostTest : public ShellFixture {
protected:
    void SetUp() override
    {
        bus = PrivateBus::start(busDirectory.path(), "session");
        if (!bus)
            GTEST_SKIP() << "dbus-daemon is not installed";
        const auto address = QString::fromStdString(bus->address());
        trayBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("tray")));
        hostBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("host")));
        ASSERT_TRUE(trayBus->isConnected());
        ASSERT_TRUE(hostBus->registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(hostBus->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }

    void TearDown() override
    {
        if (controller)
            controller->willTerminate();
        controller.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
        QDBusConnection::disconnectFromBus(QStringLiteral("host"));
    }

    // Launches the shell with the real tray item and waits until the host knows it.
    void launchOnBus()
    {
        defaults.set("setupDoneV1", PlistValue(true));
        controller = std::make_unique<ShellController>(services(), [this] {
            auto made = hooks();
            made.makeTrayItem = [this] {
                return std::make_unique<SystemTray>(
                    *trayBus, scheduler, trayTitle(statusPresentation({})), scheduler.monotonicClock());
            };
            return made;
        }());
        ASSERT_EQ(controller->launch(), ShellController::LaunchResult::running);
        scheduler.runMainQueue();
        systemTray = dynamic_cast<SystemTray*>(controller->trayItem());
        ASSERT_NE(systemTray, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return systemTray->carrier() == SystemTray::Carrier::statusNotifierItem; }, 5000));
        const auto service = trayBus->baseService();
        const auto path = QStringLiteral("/StatusNotifierItem");
        const auto interface = QStringLiteral("org.kde.StatusNotifierItem");
        for (const char* name : { "NewTitle", "NewIcon", "NewToolTip", "NewStatus", "NewAttentionIcon",
                                  "NewOverlayIcon", "XAyatanaNewLabel" }) {
            ASSERT_TRUE(hostBus->connect(service, path, interface, QString::fromLatin1(name), &log,
                                         SLOT(received(QDBusMessage))));
        }
        pumpEvents(100);
    }

    // Moves virtual time on second by second, letting the bus carry what each second sent.
    void track(int seconds)
    {
        for (int second = 0; second < seconds; ++second) {
            scheduler.advance(1);
            pumpEvents(5);
        }
        // Every signal sent is in once the host has the answer to a call made after them.
        auto ping = QDBusMessage::createMethodCall(trayBus->baseService(), QStringLiteral("/StatusNotifierItem"),
                                                   QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        auto pending = hostBus->asyncCall(ping, 5000);
        pumpUntil([&] { return pending.isFinished(); }, 5000);
    }

    QString hostToolTip()
    {
        auto message = QDBusMessage::createMethodCall(trayBus->baseService(), QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
        message.setArguments({ QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip") });
        auto pending = hostBus->asyncCall(message, 5000);
        pumpUntil([&] { return pending.isFinished(); }, 5000);
        const auto reply = pending.reply();
        if (reply.arguments().isEmpty())
            return {};
        SniToolTip toolTip;
        reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>() >> toolTip;
        return toolTip.title;
    }

    TemporaryDirectory busDirectory;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<QDBusConnection> trayBus;
    std::unique_ptr<QDBusConnection> hostBus;
    Watcher watcher;
    HostLog log;
    SystemTray* systemTray = nullptr;
};

TEST_F(TrayHostTest, AMinuteOnOneShareSendsOnlyThePacedToolTip)
{
    launchOnBus();
    activate("com.example.editor");
    scheduler.advance(2);
    auto& tracker = *controller->tracker();
    tracker.classify(tracker.activity("app:com.example.editor"), Category::production);
    track(5);
    log.counts.clear();

    // The share stays 100/0 while the total runs on: the tooltip changes every second.
    track(60);
    EXPECT_EQ(log.count("NewTitle"), 0);
    EXPECT_EQ(log.count("NewIcon"), 0);
    EXPECT_EQ(log.count("XAyatanaNewLabel"), 0);
    const int toolTips = log.count("NewToolTip");
    EXPECT_GE(toolTips, 60 / int(StatusNotifierItem::toolTipInterval) - 1);
    EXPECT_LE(toolTips, 60 / int(StatusNotifierItem::toolTipInterval) + 1);
    EXPECT_EQ(log.total(), toolTips);
    // What the host reads is the latest text, not the last one announced.
    EXPECT_EQ(hostToolTip(), systemTray->statusNotifierItem().toolTip());

    // Idle: the last change goes out at the end of the pause, then nothing, and no timer stays.
    activate("com.corvanth.balcora");
    log.counts.clear();
    track(static_cast<int>(StatusNotifierItem::toolTipInterval) + 1);
    EXPECT_LE(log.count("NewToolTip"), 1);
    EXPECT_EQ(hostToolTip(), systemTray->statusNotifierItem().toolTip());
    log.counts.clear();
    track(60);
    EXPECT_EQ(log.total(), 0);
    for (const auto& timer : scheduler.activeTimers())
        EXPECT_NE(timer.interval, StatusNotifierItem::toolTipInterval);
}

TEST_F(TrayHostTest, ChangedFiguresGoOutAtOnceAndTheToolTipStaysPaced)
{
    launchOnBus();
    auto& tracker = *controller->tracker();
    activate("com.example.editor");
    scheduler.advance(2);
    tracker.classify(tracker.activity("app:com.example.editor"), Category::production);
    activate("com.example.video");
    scheduler.advance(2);
    tracker.classify(tracker.activity("app:com.example.video"), Category::consumption);
    track(1);
    log.counts.clear();

    // Ten seconds on each in turn: the share moves nearly every second.
    for (int turn = 0; turn < 6; ++turn) {
        activate(turn % 2 ? "com.example.editor" : "com.example.video");
        track(10);
    }
    // This test program is no host known to draw labels: the figures are in the icon.
    ASSERT_EQ(systemTray->figures(), TrayFigures::icon);
    const int iconSignals = log.count("NewIcon");
    EXPECT_GE(iconSignals, 20);
    EXPECT_LE(iconSignals, 61);
    EXPECT_EQ(log.count("XAyatanaNewLabel"), 0);
    EXPECT_LE(log.count("NewToolTip"), 60 / int(StatusNotifierItem::toolTipInterval) + 1);
    EXPECT_EQ(log.count("NewTitle"), 0);
    EXPECT_EQ(hostToolTip(), systemTray->statusNotifierItem().toolTip());
}

} // namespace
} // namespace balcora::test

#include "TrayHostTest.moc"
