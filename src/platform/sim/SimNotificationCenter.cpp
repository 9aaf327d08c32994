#include "platform/sim/SimNotificationCenter.h"

#include <vector>

namespace balcora {

ObserverToken SimNotificationCenter::addObserver(std::string_view name, std::function<void()> handler)
{
    const auto token = m_next++;
    m_observers.emplace(token, Observer { std::string(name), std::move(handler) });
    return token;
}

void SimNotificationCenter::removeObserver(ObserverToken token) { m_observers.erase(token); }

void SimNotificationCenter::post(std::string_view name)
{
    std::vector<ObserverToken> tokens;
    for (const auto& [token, observer] : m_observers) {
        if (observer.name == name)
            tokens.push_back(token);
    }
    for (const auto token : tokens) {
        const auto it = m_observers.find(token);
        if (it == m_observers.end())
            continue;
        auto handler = it->second.handler;
        handler();
    }
}

std::size_t SimNotificationCenter::observerCount(std::string_view name) const
{
    std::size_t count = 0;
    for (const auto& [token, observer] : m_observers)
        count += observer.name == name ? 1 : 0;
    return count;
}

} // namespace balcora
