#pragma once

#include "platform/NotificationCenter.h"

#include <functional>
#include <map>
#include <string>

namespace balcora {

// A notification centre that delivers postings synchronously, as the main thread would.
class SimNotificationCenter final : public NotificationCenter {
public:
    ObserverToken addObserver(std::string_view name, std::function<void()> handler) override;
    void removeObserver(ObserverToken token) override;

    // Calls every observer of the name.
    void post(std::string_view name);

    std::size_t observerCount() const { return m_observers.size(); }
    std::size_t observerCount(std::string_view name) const;

private:
    struct Observer {
        std::string name;
        std::function<void()> handler;
    };
    ObserverToken m_next = 1;
    std::map<ObserverToken, Observer> m_observers;
};

} // namespace balcora
