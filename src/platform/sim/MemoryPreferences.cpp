#include "platform/sim/MemoryPreferences.h"

namespace balcora {

std::optional<PlistValue> MemoryPreferences::object(std::string_view key) const
{
    const auto it = m_values.find(std::string(key));
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void MemoryPreferences::set(std::string_view key, PlistValue value)
{
    m_values[std::string(key)] = std::move(value);
    ++m_writes;
}

void MemoryPreferences::remove(std::string_view key)
{
    m_values.erase(std::string(key));
    ++m_writes;
}

} // namespace balcora
