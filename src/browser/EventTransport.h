#pragma once

#include "browser/EventDescriptor.h"

#include <cstdint>
#include <optional>

namespace balcora {

// Whether a permission query may show the user a consent prompt.
enum class PermissionPrompt { doNotAsk, askIfNeeded };

// Statuses of a permission query.
namespace permissionStatus {
inline constexpr std::int32_t granted = 0;
inline constexpr std::int32_t refused = -1743;
inline constexpr std::int32_t wouldRequireConsent = -1744;
inline constexpr std::int32_t targetNotRunning = -600;
// The system did not answer in time: the permission is unknown, neither granted nor refused.
inline constexpr std::int32_t timedOut = -1712;
} // namespace permissionStatus

// Error numbers a reply can carry.
namespace replyError {
inline constexpr std::int32_t eventNotHandled = -1708;
inline constexpr std::int32_t noSuchObject = -1728;
// Ours: the window is a private one, whose addresses are not given out.
inline constexpr std::int32_t privateWindow = -1799;
} // namespace replyError

// Delivers events to other applications and answers whether this program may send them.
class EventTransport {
public:
    virtual ~EventTransport() = default;

    // The status of this program's permission to send events of the class and ID to the target;
    // with askIfNeeded it may show a consent prompt and waits for the answer.
    virtual std::int32_t determinePermission(const EventDescriptor& target, FourCharCode eventClass,
                                             FourCharCode eventID, PermissionPrompt prompt) = 0;

    // Sends the event to its target and waits up to the timeout for the reply; none when no reply came.
    virtual std::optional<EventDescriptor> send(const EventDescriptor& event, std::uint32_t options,
                                                double timeoutSeconds) = 0;
};

} // namespace balcora
