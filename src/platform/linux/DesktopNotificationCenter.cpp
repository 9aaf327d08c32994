#include "platform/linux/DesktopNotificationCenter.h"

#include <vector>

namespace balcora {

ObserverToken DesktopNotificationCenter::addObserver(std::string_view name, std::function<void()> handler)
{
    const auto token = m_next++;
    m_observers.emplace(token, Observer { std::string(name), std::make_shared<std::function<void()>>(std::move(handler)) });
    return token;
}

void DesktopNotificationCenter::removeObserver(ObserverToken token) { m_observers.erase(token); }

void DesktopNotificationCenter::post(std::string_view name)
{
    // A handler may add or remove observers; one removed meanwhile is not called.
    std::vector<std::pair<ObserverToken, std::weak_ptr<std::function<void()>>>> matching;
    for (const auto& [token, observer] : m_observers) {
        if (observer.name == name)
            matching.emplace_back(token, observer.handler);
    }
    for (const auto& [token, weak] : matching) {
        auto handler = weak.lock();
        if (handler && m_observers.count(token))
            (*handler)();
    }
}

} // namespace balcora
