#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDBusConnection;
class QTimer;

namespace balcora {

// Listens, while a browser is in front, to its page loads and focus moves on the accessibility bus, so
// that its new page is read at once instead of at the next retry. Lives on the main thread; the
// callback runs there, at most once per quiet interval.
class AtspiEventWatcher final : public QObject {
    Q_OBJECT
public:
    AtspiEventWatcher(QDBusConnection sessionBus, std::function<void()> pageChanged);
    ~AtspiEventWatcher() override;

    // Follows the process's events; none stops listening (and tells the registry so).
    void follow(std::optional<std::int32_t> processID);

    long events() const { return m_events; }

private Q_SLOTS:
    void onEvent(const QDBusMessage& message);

private:
    bool connectBus();
    void subscribe(bool on);
    std::optional<std::int32_t> processOf(const QString& sender);

    std::unique_ptr<QDBusConnection> m_session;
    std::unique_ptr<QDBusConnection> m_bus;
    QString m_busName;
    std::function<void()> m_pageChanged;
    std::optional<std::int32_t> m_following;
    bool m_subscribed = false;
    std::map<QString, std::int32_t> m_processOfSender;
    QTimer* m_quiet = nullptr;
    long m_events = 0;
};

} // namespace balcora
