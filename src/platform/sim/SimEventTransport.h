#pragma once

#include "browser/EventDescriptor.h"
#include "browser/EventTransport.h"

#include <cstdint>
#include <map>
#include <optional>

namespace balcora {

// Permission by process identifier: the status the test sets for a process, `otherwise` for the
// rest; a prompt, where allowed, gives the user's scripted answer. Sent events get no reply. It
// counts the queries, and the prompts among them.
class SimEventTransport final : public EventTransport {
public:
    explicit SimEventTransport(std::int32_t otherwise = permissionStatus::wouldRequireConsent) : otherwise(otherwise) {}

    std::int32_t determinePermission(
        const EventDescriptor& target, FourCharCode, FourCharCode, PermissionPrompt prompt) override
    {
        ++queries;
        const auto pid = target.int32Value();
        if (prompt == PermissionPrompt::askIfNeeded) {
            ++asks;
            if (const auto answer = answers.find(pid); answer != answers.end())
                statuses[pid] = answer->second;
        }
        const auto it = statuses.find(pid);
        return it == statuses.end() ? otherwise : it->second;
    }
    std::optional<EventDescriptor> send(const EventDescriptor&, std::uint32_t, double) override { return std::nullopt; }

    std::map<std::int32_t, std::int32_t> statuses;
    std::map<std::int32_t, std::int32_t> answers;
    std::int32_t otherwise;
    int queries = 0;
    int asks = 0;
};

} // namespace balcora
