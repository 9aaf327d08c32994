#pragma once

#include <optional>
#include <string>

namespace balcora {

// Whether the program starts when the user logs in.
enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// The program's own login item.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    // The current state of the login item.
    virtual LoginItemStatus status() const = 0;

    // Makes the program start at login; returns a description of the failure, if any.
    virtual std::optional<std::string> registerItem() = 0;

    // Stops the program starting at login; returns a description of the failure, if any.
    virtual std::optional<std::string> unregisterItem() = 0;

    // Shows the user where login items are managed.
    virtual void openSettings() = 0;
};

} // namespace balcora
