#pragma once

#include "platform/ShellExtension.h"

namespace balcora {

// A shell extension whose state the test sets; enabling turns it to `afterEnabling`.
class SimShellExtension final : public ShellExtension {
public:
    ShellExtensionStatus status() override { return current; }
    void enable() override
    {
        ++enableRequests;
        current = afterEnabling;
    }
    void openSettings() override { ++settingsOpened; }

    ShellExtensionStatus current = ShellExtensionStatus::disabled;
    ShellExtensionStatus afterEnabling = ShellExtensionStatus::enabled;
    int enableRequests = 0;
    int settingsOpened = 0;
};

} // namespace balcora
