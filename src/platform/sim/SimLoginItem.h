#pragma once

#include "platform/LoginItem.h"

#include <optional>
#include <string>

namespace balcora {

// A login item whose state the test sets; registering turns it to `afterRegistering`, or, with a
// `failure` set, reports it and leaves the state as it was.
class SimLoginItem final : public LoginItem {
public:
    explicit SimLoginItem(LoginItemStatus status = LoginItemStatus::notRegistered) : current(status) {}

    LoginItemStatus status() const override { return current; }
    std::optional<std::string> registerItem() override
    {
        ++registrations;
        if (failure)
            return failure;
        current = afterRegistering;
        return std::nullopt;
    }
    std::optional<std::string> unregisterItem() override
    {
        if (failure)
            return failure;
        current = LoginItemStatus::notRegistered;
        return std::nullopt;
    }
    void openSettings() override { ++settingsOpened; }

    LoginItemStatus current;
    LoginItemStatus afterRegistering = LoginItemStatus::enabled;
    std::optional<std::string> failure;
    int registrations = 0;
    int settingsOpened = 0;
};

} // namespace balcora
