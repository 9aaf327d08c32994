#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace balcora {

namespace {

constexpr auto baseName = "com.corvanth.balcora";
constexpr QByteArrayView activateMessage = "activate\n";

} // namespace

QString SingleInstance::runtimeDirectory()
{
    auto fromEnvironment = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (fromEnvironment.startsWith(QLatin1Char('/')))
        return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::SingleInstance(const QString& runtimeDirectory, std::function<void()> activationRequested)
    : m_activationRequested(std::move(activationRequested))
{
    const auto base = QDir(runtimeDirectory).filePath(QString::fromLatin1(baseName));
    m_socketPath = base + QStringLiteral(".socket");
    // The kernel drops the lock with the process, so a crashed instance never blocks the next.
    const auto lockPath = (base + QStringLiteral(".lock")).toLocal8Bit();
    m_lockFD = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFD < 0) {
        // Without a runtime directory there is nothing to coordinate through: run alone.
        m_role = Role::primary;
        return;
    }
    if (flock(m_lockFD, LOCK_EX | LOCK_NB) != 0) {
        close(m_lockFD);
        m_lockFD = -1;
        m_role = Role::secondary;
        return;
    }
    m_role = Role::primary;
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(m_socketPath))
        connect(m_server.get(), &QLocalServer::newConnection, this, [this] { acceptConnections(); });
}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_lockFD >= 0)
        close(m_lockFD);
}

void SingleInstance::acceptConnections()
{
    while (auto* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const auto message = socket->readAll();
            if (message.contains(activateMessage.toByteArray()) && m_activationRequested)
                m_activationRequested();
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::handOver()
{
    // The primary may still be starting: its socket appears a moment after its lock.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(100)) {
            socket.write(activateMessage.data(), activateMessage.size());
            const bool written = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return written;
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace balcora
