#pragma once

#include "platform/Preferences.h"

#include <string>
#include <vector>

namespace balcora {

// Carries a fixed set of preference keys over from the domain of an earlier build, once and
// without overwriting anything.
class PreferencesMigration {
public:
    static constexpr const char* legacyDomain = "com.local.Balcora";
    static constexpr const char* domain = "com.corvanth.balcora";

    PreferencesMigration() = delete;

    // The keys carried over, in order.
    static const std::vector<std::string>& keys();

    // Copies each listed key that the destination domain lacks from the source domain, values as
    // stored, and writes the destination's whole domain once if anything was copied; the source
    // is never changed.
    static void migrate(Preferences& defaults, const Preferences& from);
};

} // namespace balcora
