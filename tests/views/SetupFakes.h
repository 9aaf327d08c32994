#pragma once

#include "browser/EventTransport.h"
#include "platform/LoginItem.h"

#include <map>
#include <optional>
#include <string>

namespace balcora::test {

class FakeLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override { return current; }
    std::optional<std::string> registerItem() override
    {
        ++registrations;
        current = LoginItemStatus::enabled;
        return std::nullopt;
    }
    std::optional<std::string> unregisterItem() override
    {
        current = LoginItemStatus::notRegistered;
        return std::nullopt;
    }
    void openSettings() override { ++settingsOpened; }

    LoginItemStatus current = LoginItemStatus::notRegistered;
    int registrations = 0;
    int settingsOpened = 0;
};

// Permission by process identifier.
class FakeTransport final : public EventTransport {
public:
    std::int32_t determinePermission(const EventDescriptor& target, FourCharCode, FourCharCode,
                                     PermissionPrompt) override
    {
        const auto it = statuses.find(target.int32Value());
        return it == statuses.end() ? permissionStatus::wouldRequireConsent : it->second;
    }
    std::optional<EventDescriptor> send(const EventDescriptor&, std::uint32_t, double) override { return std::nullopt; }

    std::map<std::int32_t, std::int32_t> statuses;
};

} // namespace balcora::test
