#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>
#include <memory>

class QSocketNotifier;

namespace balcora {

// Brings SIGTERM, SIGINT and the like to the main thread: the handler only writes a byte to a
// pipe that the event loop watches.
class UnixSignals final : public QObject {
public:
    UnixSignals(std::initializer_list<int> signalNumbers, std::function<void(int)> received);
    ~UnixSignals() override;

private:
    std::function<void(int)> m_received;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace balcora
