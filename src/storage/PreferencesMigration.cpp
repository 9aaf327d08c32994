#include "storage/PreferencesMigration.h"

namespace balcora {

const std::vector<std::string>& PreferencesMigration::keys()
{
    static const std::vector<std::string> list { "safari", "chrome", "paused", "resetDate", "finderIgnoredV1" };
    return list;
}

void PreferencesMigration::migrate(Preferences& defaults, const Preferences& from)
{
    // A domain that was never written reads as empty, and then there is nothing to copy.
    const PlistDict source = from.dictionaryRepresentation();
    if (source.empty())
        return;
    PlistDict destination = defaults.dictionaryRepresentation();
    bool copied = false;
    for (const auto& key : keys()) {
        const auto value = source.find(key);
        if (value == source.end() || destination.count(key))
            continue;
        destination.emplace(key, value->second);
        copied = true;
    }
    if (copied)
        defaults.setDictionary(std::move(destination));
}

} // namespace balcora
