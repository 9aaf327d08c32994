// The event loop's own share of the session measurements: a Qt application on the same platform
// plugin and session bus as the program, whose coarse one-second timer does nothing. What it costs
// is what any Qt program pays to wake once a second, before doing any work.
//
//   qt_loop_floor            (runs until killed)
#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The program's connection: QtDBus runs its own thread for it.
    const bool bus = QDBusConnection::sessionBus().isConnected();
    (void)bus;
    QTimer tick;
    tick.setTimerType(Qt::CoarseTimer);
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start();
    return QApplication::exec();
}
