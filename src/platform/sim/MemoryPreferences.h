#pragma once

#include "platform/Preferences.h"

namespace balcora {

// Preferences kept in memory, for tests and benchmarks.
class MemoryPreferences final : public Preferences {
public:
    MemoryPreferences() = default;
    explicit MemoryPreferences(PlistDict values) : m_values(std::move(values)) {}

    std::optional<PlistValue> object(std::string_view key) const override;
    void set(std::string_view key, PlistValue value) override;
    void remove(std::string_view key) override;
    PlistDict dictionaryRepresentation() const override { return m_values; }
    void setDictionary(PlistDict domain) override { m_values = std::move(domain); }

    int writes() const { return m_writes; }

private:
    PlistDict m_values;
    int m_writes = 0;
};

} // namespace balcora
