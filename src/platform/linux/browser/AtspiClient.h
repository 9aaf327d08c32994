#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QDBusConnection;

namespace balcora {

// Finds the address of the showing web document in a browser's active window over the accessibility bus.
// Blocking; every call is bounded by the deadline it is given. Use from one thread at a time.
class AtspiClient final {
public:
    using Clock = std::chrono::steady_clock;

    enum class Outcome {
        found,        // the address is in `url`
        noDocument,   // the browser is on the bus but shows no web document
        notOnBus,     // no application of that process is on the accessibility bus
        privateWindow, // the window read is a private (incognito) one: its address is not taken
        unavailable,  // no accessibility bus, or it does not answer in time
    };
    struct Result {
        Outcome outcome = Outcome::unavailable;
        std::string url;
        int roundTrips = 0;
    };

    // Which document attribute holds the address.
    enum class AddressAttribute { docURL, uri };

    explicit AtspiClient(QDBusConnection sessionBus);
    ~AtspiClient();

    // Whether the session's accessibility is on; none when the desktop has no accessibility bus.
    std::optional<bool> isEnabled(Clock::time_point deadline);
    // Switches the session's accessibility on; false when it cannot.
    bool enable(Clock::time_point deadline);

    // The bus name of the process's accessible application, or none.
    std::optional<std::string> applicationOf(std::int32_t processID, Clock::time_point deadline);
    // The accessible name of the process's application, or none.
    std::optional<std::string> applicationName(std::int32_t processID, Clock::time_point deadline);

    // The address of the showing document of the process's active window. A browser that marks no
    // window active (Chromium) is matched by the front window's title, when given, among its windows.
    Result documentAddress(std::int32_t processID, AddressAttribute attribute, Clock::time_point deadline,
                           const std::optional<std::string>& frontTitle = std::nullopt);

    // Whether a window's accessible name marks it private: Chromium names it as its title with a
    // parenthesised suffix ("… - Chromium (Incognito)"), Firefox ends its title with its private-browsing
    // brand ("… — Mozilla Firefox Private Browsing", in the browser's language).
    static bool isPrivateWindowName(const std::string& name, const std::optional<std::string>& frontTitle);

    // Round trips made since construction, for measurement.
    long roundTrips() const { return m_roundTrips.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::atomic<long> m_roundTrips { 0 };
};

} // namespace balcora
