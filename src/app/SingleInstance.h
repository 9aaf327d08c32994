#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace balcora {

// One instance per user: the first holds a lock in the runtime directory and listens on a local
// socket beside it; a later one tells it to show itself and leaves.
class SingleInstance final : public QObject {
public:
    enum class Role { primary, secondary };

    // Claims the instance; activationRequested runs on the main thread of the primary whenever
    // another launch hands over to it.
    SingleInstance(const QString& runtimeDirectory, std::function<void()> activationRequested);
    ~SingleInstance() override;

    Role role() const { return m_role; }

    // From a secondary: asks the primary to show itself; waits at most about two seconds.
    bool handOver();

    // $XDG_RUNTIME_DIR, or Qt's private fallback for it.
    static QString runtimeDirectory();

private:
    void acceptConnections();

    Role m_role = Role::secondary;
    int m_lockFD = -1;
    QString m_socketPath;
    std::function<void()> m_activationRequested;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace balcora
