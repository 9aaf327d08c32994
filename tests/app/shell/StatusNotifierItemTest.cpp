// The tray item on a private session bus: what a StatusNotifierItem host reads and calls.

#include "app/shell/StatusIcon.h"
#include "integration/FakeSessionServices.h"
#include "integration/PrivateDesktop.h"
#include "platform/linux/tray/DBusMenuExporter.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "platform/linux/tray/SystemTray.h"
#include "platform/sim/SimScheduler.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMenu>
#include <QSignalSpy>

#include <QtEndian>

#include <map>
#include <memory>

namespace balcora::testing {
namespace {

// Just enough of a watcher: records the items that register.
class FakeWatcher final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")

public:
    QStringList items;
    QStringList senders;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service)
    {
        items << service;
        senders << message().service();
    }
};

// Records the item's signals as a host receives them.
class SignalLog final : public QObject {
    Q_OBJECT
public:
    int icons = 0;
    int toolTips = 0;
    int menuUpdates = 0;
    QStringList labels;
    QStringList guides;

public Q_SLOTS:
    void icon() { ++icons; }
    void menuUpdated(const QDBusMessage&) { ++menuUpdates; }
    void toolTip() { ++toolTips; }
    void label(const QString& text, const QString& guide)
    {
        labels << text;
        guides << guide;
    }
};

QApplication& application()
{
    static int argc = 1;
    static char name[] = "status_notifier_item_test";
    static char* argv[] = { name, nullptr };
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

class StatusNotifierItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        bus = PrivateBus::start(directory.path(), "session");
        if (!bus)
            GTEST_SKIP() << "dbus-daemon is not installed";
        const auto address = QString::fromStdString(bus->address());
        trayBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, nextName("tray")));
        hostBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, nextName("host")));
        ASSERT_TRUE(trayBus->isConnected());
        ASSERT_TRUE(hostBus->isConnected());
        registerDBusMenuTypes();
    }

    void TearDown() override
    {
        tray.reset();
        if (trayBus)
            QDBusConnection::disconnectFromBus(trayBus->name());
        if (hostBus)
            QDBusConnection::disconnectFromBus(hostBus->name());
    }

    static QString nextName(const char* role)
    {
        static int count = 0;
        return QStringLiteral("%1-%2").arg(QLatin1String(role)).arg(++count);
    }

    void startWatcher()
    {
        ASSERT_TRUE(hostBus->registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(hostBus->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }

    // The tests of the label force it; left to the host, this test program is an unknown one.
    void makeTray(std::optional<TrayFigures> figures = TrayFigures::label)
    {
        tray = std::make_unique<SystemTray>(
            *trayBus, scheduler, trayTitle(statusPresentation({})), scheduler.monotonicClock());
        tray->setFiguresPreference(figures);
        menu = std::make_unique<QMenu>();
        showAll = menu->addAction(QStringLiteral("Mostrar todos"));
        showAll->setCheckable(true);
        menu->addSeparator();
        quit = menu->addAction(QStringLiteral("Sair do balcora"));
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        tray->setMenu(menu.get());
        tray->setTitle(trayTitle(statusPresentation({ 45 * 60, 15 * 60, 0, false })));
        tray->setToolTip(QStringLiteral("balcora · Produção 75% · Consumo 25% · 1:00:00 · Clique direito para Ajustes"));
        tray->show();
    }

    // The host's side: a call answered by the tray in this same thread, so the loop must run.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
    {
        auto message = QDBusMessage::createMethodCall(trayBus->baseService(), path, interface, method);
        message.setArguments(arguments);
        auto pending = hostBus->asyncCall(message, 5000);
        pumpUntil([&] { return pending.isFinished(); }, 5000);
        return pending.reply();
    }

    QVariant property(const QString& name)
    {
        const auto reply = call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("Get"), { QStringLiteral("org.kde.StatusNotifierItem"), name });
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    SimScheduler scheduler;
    TemporaryDirectory directory;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<QDBusConnection> trayBus;
    std::unique_ptr<QDBusConnection> hostBus;
    FakeWatcher watcher;
    std::unique_ptr<SystemTray> tray;
    std::unique_ptr<QMenu> menu;
    QAction* showAll = nullptr;
    QAction* quit = nullptr;
};

TEST_F(StatusNotifierItemTest, RegistersWithTheWatcherAndShowsItsProperties)
{
    startWatcher();
    makeTray();
    ASSERT_TRUE(pumpUntil([&] { return tray->carrier() == SystemTray::Carrier::statusNotifierItem; }, 5000));
    ASSERT_EQ(watcher.items.size(), 1);
    EXPECT_EQ(watcher.items.first(), trayBus->baseService());

    EXPECT_EQ(property(QStringLiteral("Id")).toString(), QStringLiteral("com.corvanth.balcora"));
    EXPECT_EQ(property(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(property(QStringLiteral("ItemIsMenu")).toBool(), false);
    EXPECT_EQ(property(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
    EXPECT_EQ(property(QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("↑ 75/25"));
    EXPECT_EQ(property(QStringLiteral("XAyatanaLabelGuide")).toString(), QStringLiteral("↑ 00/00"));

    SniPixmapList pixmaps;
    property(QStringLiteral("IconPixmap")).value<QDBusArgument>() >> pixmaps;
    ASSERT_FALSE(pixmaps.isEmpty());
    for (const auto& pixmap : pixmaps)
        EXPECT_EQ(pixmap.bytes.size(), pixmap.width * pixmap.height * 4);
    // The arrow's shaft, in green, fully opaque: bytes A R G B.
    const auto& icon = pixmaps.first();
    const int offset = ((icon.height * 3 / 4) * icon.width + icon.width / 2) * 4;
    EXPECT_EQ(quint8(icon.bytes[offset]), 0xFF);
    EXPECT_GT(quint8(icon.bytes[offset + 2]), quint8(icon.bytes[offset + 1]));

    SniToolTip toolTip;
    property(QStringLiteral("ToolTip")).value<QDBusArgument>() >> toolTip;
    EXPECT_EQ(toolTip.title, QStringLiteral("balcora · Produção 75% · Consumo 25% · 1:00:00 · Clique direito para Ajustes"));
    // The title is the program's name, whatever the figures.
    EXPECT_EQ(property(QStringLiteral("Title")).toString(), QStringLiteral("balcora"));
}

QImage imageOf(const SniPixmap& pixmap)
{
    QImage image(pixmap.width, pixmap.height, QImage::Format_ARGB32);
    const auto* in = reinterpret_cast<const uchar*>(pixmap.bytes.constData());
    for (int y = 0; y < pixmap.height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < pixmap.width; ++x, in += 4)
            line[x] = qFromBigEndian<quint32>(in);
    }
    return image;
}

TEST_F(StatusNotifierItemTest, AnUnknownHostGetsTheFiguresInTheIcon)
{
    startWatcher();
    makeTray(std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return tray->carrier() == SystemTray::Carrier::statusNotifierItem; }, 5000));
    // The watcher is this program: its name is no host known to draw labels.
    EXPECT_EQ(tray->hostProgram(), QStringLiteral("status_notifier_item_test"));
    EXPECT_EQ(tray->figures(), TrayFigures::icon);
    EXPECT_EQ(property(QStringLiteral("XAyatanaLabel")).toString(), QString());

    const auto readIcons = [&] {
        SniPixmapList pixmaps;
        property(QStringLiteral("IconPixmap")).value<QDBusArgument>() >> pixmaps;
        std::map<int, QImage> bySize;
        for (const auto& pixmap : pixmaps)
            bySize[pixmap.width] = imageOf(pixmap);
        return bySize;
    };
    // What the host reads is the badge with 75 at every size the item offers.
    const auto at75 = readIcons();
    ASSERT_EQ(at75.size(), statusIconSizes().size());
    for (const auto& [size, image] : at75) {
        SCOPED_TRACE(size);
        EXPECT_EQ(image, statusFiguresIcon(StatusTint::green, 75, size));
    }

    // A new share changes the digits and the icon is announced; the tens stay where they were.
    QSignalSpy icon(&tray->statusNotifierItem(), &StatusNotifierItem::newIcon);
    tray->setTitle(trayTitle(statusPresentation({ 46 * 60, 14 * 60, 0, false })));
    EXPECT_EQ(icon.count(), 1);
    const auto at77 = readIcons();
    const auto& before = at75.at(22);
    const auto& after = at77.at(22);
    const QRect tens(0, 0, 11, 22);
    const QRect units(11, 0, 11, 22);
    EXPECT_EQ(before.copy(tens), after.copy(tens));
    EXPECT_NE(before.copy(units), after.copy(units));

    // The same share a second later: nothing to announce.
    tray->setTitle(trayTitle(statusPresentation({ 46 * 60 + 1, 14 * 60, 0, false })));
    EXPECT_EQ(icon.count(), 1);

    // The preference forces the label back.
    tray->setFiguresPreference(TrayFigures::label);
    EXPECT_EQ(property(QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("↑ 77/23"));
    EXPECT_EQ(readIcons().at(22), statusIcon(StatusSymbol::up, StatusTint::green, 22));
}

TEST_F(StatusNotifierItemTest, ClicksFromTheHostReachTheShellWithTheirPosition)
{
    startWatcher();
    makeTray();
    ASSERT_TRUE(pumpUntil([&] { return tray->carrier() == SystemTray::Carrier::statusNotifierItem; }, 5000));
    QSignalSpy left(tray.get(), &TrayItem::activated);
    QSignalSpy right(tray.get(), &TrayItem::contextMenuRequested);
    const auto item = QStringLiteral("/StatusNotifierItem");
    const auto interface = QStringLiteral("org.kde.StatusNotifierItem");

    call(item, interface, QStringLiteral("Activate"), { 640, 12 });
    ASSERT_EQ(left.count(), 1);
    EXPECT_EQ(left.first().first().toPoint(), QPoint(640, 12));
    call(item, interface, QStringLiteral("ContextMenu"), { 600, 10 });
    call(item, interface, QStringLiteral("SecondaryActivate"), { 601, 11 });
    ASSERT_EQ(right.count(), 2);
    EXPECT_EQ(right.at(1).first().toPoint(), QPoint(601, 11));
}

TEST_F(StatusNotifierItemTest, ChangesAreSignalledToTheHost)
{
    startWatcher();
    makeTray();
    ASSERT_TRUE(pumpUntil([&] { return tray->carrier() == SystemTray::Carrier::statusNotifierItem; }, 5000));

    SignalLog log;
    const auto interface = QStringLiteral("org.kde.StatusNotifierItem");
    const auto path = QStringLiteral("/StatusNotifierItem");
    auto& host = *hostBus;
    ASSERT_TRUE(host.connect(trayBus->baseService(), path, interface, QStringLiteral("NewIcon"), &log, SLOT(icon())));
    ASSERT_TRUE(host.connect(trayBus->baseService(), path, interface, QStringLiteral("NewToolTip"), &log,
                             SLOT(toolTip())));
    ASSERT_TRUE(host.connect(trayBus->baseService(), path, interface, QStringLiteral("XAyatanaNewLabel"), &log,
                             SLOT(label(QString,QString))));

    QSignalSpy icon(&tray->statusNotifierItem(), &StatusNotifierItem::newIcon);
    QSignalSpy label(&tray->statusNotifierItem(), &StatusNotifierItem::newLabel);
    QSignalSpy toolTip(&tray->statusNotifierItem(), &StatusNotifierItem::newToolTip);

    // Same arrow and colour, new share: a new label, the same icon.
    tray->setTitle(trayTitle(statusPresentation({ 50 * 60, 10 * 60, 0, false })));
    EXPECT_EQ(icon.count(), 0);
    ASSERT_EQ(label.count(), 1);
    EXPECT_EQ(label.first().first().toString(), QStringLiteral("↑ 83/17"));
    // The arrow turns: a new icon.
    tray->setTitle(trayTitle(statusPresentation({ 10 * 60, 50 * 60, 0, false })));
    EXPECT_EQ(icon.count(), 1);
    // The tooltip set at the start is still within its pause: the change waits for its end.
    tray->setToolTip(QStringLiteral("x"));
    tray->setToolTip(QStringLiteral("x"));
    EXPECT_EQ(toolTip.count(), 0);
    scheduler.advance(StatusNotifierItem::toolTipInterval);
    EXPECT_EQ(toolTip.count(), 1);
    // A change back and forth within one pause is nothing to announce.
    tray->setToolTip(QStringLiteral("y"));
    tray->setToolTip(QStringLiteral("x"));
    scheduler.advance(StatusNotifierItem::toolTipInterval);
    EXPECT_EQ(toolTip.count(), 1);
    // After a quiet pause the next change goes out at once, and a quiet item keeps no timer.
    EXPECT_EQ(scheduler.activeTimerCount(), 0U);
    tray->setToolTip(QStringLiteral("z"));
    EXPECT_EQ(toolTip.count(), 2);
    EXPECT_EQ(scheduler.activeTimerCount(), 0U);
    // A change within the pause goes out at its end, counted from the last announcement.
    scheduler.advance(2);
    tray->setToolTip(QStringLiteral("w"));
    scheduler.advance(StatusNotifierItem::toolTipInterval - 2 - 0.01);
    EXPECT_EQ(toolTip.count(), 2);
    scheduler.advance(0.02);
    EXPECT_EQ(toolTip.count(), 3);
    EXPECT_EQ(scheduler.activeTimerCount(), 0U);
    // Once the figures settle, a change held back goes out at once and leaves no timer; with
    // nothing held back, settling sends nothing.
    tray->setToolTip(QStringLiteral("v"));
    EXPECT_EQ(toolTip.count(), 3);
    tray->settleToolTip();
    EXPECT_EQ(toolTip.count(), 4);
    EXPECT_EQ(scheduler.activeTimerCount(), 0U);
    tray->settleToolTip();
    EXPECT_EQ(toolTip.count(), 4);
    EXPECT_EQ(property(QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("↓ 17/83"));

    // And the host heard each change once.
    EXPECT_TRUE(pumpUntil([&] { return log.labels.size() == 2 && log.icons == 1 && log.toolTips == 4; }, 3000));
    EXPECT_EQ(log.labels.value(0), QStringLiteral("↑ 83/17"));
    EXPECT_EQ(log.guides.value(0), QStringLiteral("↑ 00/00"));
}

TEST_F(StatusNotifierItemTest, MenuIsExportedOverDBusMenu)
{
    startWatcher();
    makeTray();
    ASSERT_TRUE(pumpUntil([&] { return tray->carrier() == SystemTray::Carrier::statusNotifierItem; }, 5000));
    const auto path = QStringLiteral("/MenuBar");
    const auto interface = QStringLiteral("com.canonical.dbusmenu");

    const auto layoutOf = [&] {
        const auto reply = call(path, interface, QStringLiteral("GetLayout"), { 0, -1, QStringList() });
        DBusMenuLayoutItem layout;
        if (reply.arguments().size() == 2)
            reply.arguments().at(1).value<QDBusArgument>() >> layout;
        return layout;
    };
    auto layout = layoutOf();
    ASSERT_EQ(layout.children.size(), 3);
    EXPECT_EQ(layout.children[0].properties.value(QStringLiteral("label")).toString(), QStringLiteral("Mostrar todos"));
    EXPECT_EQ(layout.children[0].properties.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
    EXPECT_EQ(layout.children[0].properties.value(QStringLiteral("toggle-state")).toInt(), 0);
    EXPECT_EQ(layout.children[1].properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
    EXPECT_EQ(layout.children[2].properties.value(QStringLiteral("label")).toString(), QStringLiteral("Sair do balcora"));

    SignalLog log;
    ASSERT_TRUE(hostBus->connect(trayBus->baseService(), path, interface, QStringLiteral("ItemsPropertiesUpdated"),
                                 &log, SLOT(menuUpdated(QDBusMessage))));
    showAll->setChecked(true);
    EXPECT_TRUE(pumpUntil([&] { return log.menuUpdates == 1; }, 3000));
    EXPECT_EQ(layoutOf().children[0].properties.value(QStringLiteral("toggle-state")).toInt(), 1);

    QSignalSpy opening(tray.get(), &TrayItem::menuAboutToShow);
    call(path, interface, QStringLiteral("AboutToShow"), { 0 });
    EXPECT_EQ(opening.count(), 1);

    QSignalSpy triggered(quit, &QAction::triggered);
    const int quitID = layout.children[2].id;
    call(path, interface, QStringLiteral("Event"),
         { quitID, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u });
    EXPECT_TRUE(pumpUntil([&] { return triggered.count() == 1; }, 2000));

    // GTK hosts send their clicks in groups.
    DBusMenuEventList events { DBusMenuEvent { quitID, QStringLiteral("clicked"), QDBusVariant(0), 0 } };
    const auto reply = call(path, interface, QStringLiteral("EventGroup"), { QVariant::fromValue(events) });
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return triggered.count() == 2; }, 2000));
}

TEST_F(StatusNotifierItemTest, WithoutWatcherFallsBackAndMovesOverWhenOneAppears)
{
    makeTray();
    ASSERT_TRUE(pumpUntil([&] { return tray->carrier() == SystemTray::Carrier::xembed; }, 5000));
    EXPECT_TRUE(watcher.items.isEmpty());

    startWatcher();
    ASSERT_TRUE(pumpUntil([&] { return tray->carrier() == SystemTray::Carrier::statusNotifierItem; }, 5000));
    EXPECT_EQ(watcher.items.size(), 1);

    // The watcher goes away (the panel quit): back to the fallback.
    hostBus->unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    EXPECT_TRUE(pumpUntil([&] { return tray->carrier() == SystemTray::Carrier::xembed; }, 5000));
}

TEST(StatusNotifierItemWithoutBus, FallsBackAtOnce)
{
    application();
    SimScheduler scheduler;
    SystemTray tray(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")),
                    scheduler, trayTitle(statusPresentation({})));
    tray.show();
    EXPECT_EQ(tray.carrier(), SystemTray::Carrier::xembed);
}

} // namespace
} // namespace balcora::testing

#include "StatusNotifierItemTest.moc"
