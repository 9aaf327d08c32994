#pragma once

#include <functional>
#include <optional>
#include <string>

namespace balcora {

// Reads the host of a browser's active tab.
class BrowserReading {
public:
    using Completion = std::function<void(std::optional<std::string> host, std::optional<std::string> message)>;

    virtual ~BrowserReading() = default;

    // Returns at once; the completion runs once on the main thread with a host or a message.
    virtual void read(const std::string& entryID, Completion completion) = 0;
};

} // namespace balcora
