#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace balcora {

using ObserverToken = std::uint64_t;

// Names of the session events the program observes.
namespace notifications {
// Workspace centre.
inline constexpr std::string_view didActivateApplication = "didActivateApplication";
inline constexpr std::string_view willSleep = "willSleep";
inline constexpr std::string_view didWake = "didWake";
inline constexpr std::string_view screensDidSleep = "screensDidSleep";
inline constexpr std::string_view screensDidWake = "screensDidWake";
inline constexpr std::string_view sessionDidResignActive = "sessionDidResignActive";
inline constexpr std::string_view sessionDidBecomeActive = "sessionDidBecomeActive";
// The browser in front loaded a page or moved its focus: its tab is worth reading now.
inline constexpr std::string_view browserPageChanged = "browserPageChanged";
// Default centre.
inline constexpr std::string_view calendarDayChanged = "calendarDayChanged";
// Distributed centre.
inline constexpr std::string_view screenIsLocked = "screenIsLocked";
inline constexpr std::string_view screenIsUnlocked = "screenIsUnlocked";
} // namespace notifications

// Why nobody can be at the machine; each begins and ends with a pair of the notifications above
// (sleep: willSleep/didWake, display: screensDid..., session: sessionDid..., lock: screenIs...).
enum class InactivityReason { sleep, display, session, lock };

// Delivers named notifications to observers on the main thread.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // Calls the handler on the main thread for every posting of the name; the token removes it.
    virtual ObserverToken addObserver(std::string_view name, std::function<void()> handler) = 0;

    // Removes an observer; an unknown token is ignored.
    virtual void removeObserver(ObserverToken token) = 0;
};

} // namespace balcora
