#pragma once

#include "browser/BrowserDialect.h"
#include "browser/BrowserReading.h"
#include "browser/EventDescriptor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace balcora {

class EventTransport;
class Scheduler;
class SerialQueue;
class Workspace;

// Reads the active tab's host by sending the browser one event, on a serial queue of its own.
class BrowserReader final : public BrowserReading {
public:
    using DialectLookup = std::function<std::optional<BrowserDialect>(const std::string&)>;

    // The services must outlive every read; the workspace is asked from the reader's queue.
    BrowserReader(Scheduler& scheduler, Workspace& workspace, EventTransport& transport, DialectLookup dialect);
    ~BrowserReader() override;

    void read(const std::string& entryID, Completion completion) override;

    // The event that asks the browser for the URL of the current tab of window 1.
    static EventDescriptor request(BrowserDialect dialect, std::int32_t processID);

    // The code of the text, its bytes folded big-endian.
    static FourCharCode code(std::string_view text) { return fourCharCode(text); }

    // How long a read waits for the browser's reply.
    static constexpr double replyTimeout = 2.0;

    // Bundle identifiers for which the user may already have been asked; read it only from the reader's queue.
    const std::set<std::string>& requestedPermission() const;

private:
    struct State;

    std::shared_ptr<State> m_state;
};

} // namespace balcora
