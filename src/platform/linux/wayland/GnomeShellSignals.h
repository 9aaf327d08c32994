#pragma once

#include <QDBusMessage>
#include <QObject>

#include <functional>
#include <utility>

namespace balcora {

// Receives a GNOME Shell signal: QtDBus delivers signals to QObject slots.
class GnomeShellSignals final : public QObject {
    Q_OBJECT
public:
    explicit GnomeShellSignals(std::function<void(const QDBusMessage&)> received) : m_received(std::move(received)) {}

public Q_SLOTS:
    void received(const QDBusMessage& message) { m_received(message); }

private:
    std::function<void(const QDBusMessage&)> m_received;
};

} // namespace balcora
