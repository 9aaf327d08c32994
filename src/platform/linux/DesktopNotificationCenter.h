#pragma once

#include "platform/NotificationCenter.h"

#include <map>
#include <memory>
#include <string>

namespace balcora {

// A notification centre fed by the desktop services, all of which run on the main thread.
class DesktopNotificationCenter final : public NotificationCenter {
public:
    ObserverToken addObserver(std::string_view name, std::function<void()> handler) override;
    void removeObserver(ObserverToken token) override;

    // Calls every observer of the name, in registration order; must be called on the main thread.
    void post(std::string_view name);

private:
    struct Observer {
        std::string name;
        std::shared_ptr<std::function<void()>> handler;
    };
    ObserverToken m_next = 1;
    std::map<ObserverToken, Observer> m_observers;
};

} // namespace balcora
