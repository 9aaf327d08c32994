#include "platform/sim/FakeBrowserReader.h"

namespace balcora {

void FakeBrowserReader::read(const std::string& entryID, Completion completion)
{
    m_requests.push_back(entryID);
    m_pending.push_back(std::move(completion));
    if (m_autoHost)
        reply(m_autoHost, std::nullopt);
}

bool FakeBrowserReader::reply(std::optional<std::string> host, std::optional<std::string> message)
{
    if (m_pending.empty())
        return false;
    auto completion = std::move(m_pending.front());
    m_pending.pop_front();
    m_scheduler.postToMain([completion = std::move(completion), host = std::move(host),
                            message = std::move(message)]() mutable { completion(std::move(host), std::move(message)); });
    return true;
}

} // namespace balcora
