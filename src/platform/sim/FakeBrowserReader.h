#pragma once

#include "browser/BrowserReading.h"
#include "platform/Scheduler.h"

#include <deque>
#include <string>
#include <vector>

namespace balcora {

// A reader whose replies the test gives: each read waits until the test answers it.
class FakeBrowserReader final : public BrowserReading {
public:
    explicit FakeBrowserReader(Scheduler& scheduler) : m_scheduler(scheduler) {}

    void read(const std::string& entryID, Completion completion) override;

    // Answers the oldest outstanding read, through the main queue as a real reader does.
    // Returns false when no read is outstanding.
    bool reply(std::optional<std::string> host, std::optional<std::string> message);
    bool replyHost(const std::string& host) { return reply(host, std::nullopt); }
    bool replyMessage(const std::string& message) { return reply(std::nullopt, message); }

    // When set, every read is answered at once with this host.
    void setAutoReplyHost(std::optional<std::string> host) { m_autoHost = std::move(host); }

    std::size_t outstanding() const { return m_pending.size(); }
    const std::vector<std::string>& requests() const { return m_requests; }

private:
    Scheduler& m_scheduler;
    std::deque<Completion> m_pending;
    std::vector<std::string> m_requests;
    std::optional<std::string> m_autoHost;
};

} // namespace balcora
