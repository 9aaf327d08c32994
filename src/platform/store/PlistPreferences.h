#pragma once

#include "platform/Preferences.h"

#include <mutex>
#include <string>

namespace balcora {

// The preferences of one domain, kept in "<directory>/<domain>.plist" as an XML property list.
class PlistPreferences final : public Preferences {
public:
    // Reads the file now; a missing or unreadable file reads as an empty domain.
    PlistPreferences(const std::string& domain, const std::string& directory);

    static std::string pathFor(const std::string& domain, const std::string& directory);

    std::optional<PlistValue> object(std::string_view key) const override;
    void set(std::string_view key, PlistValue value) override;
    void remove(std::string_view key) override;
    PlistDict dictionaryRepresentation() const override;
    void setDictionary(PlistDict domain) override;

    const std::string& path() const { return m_path; }

private:
    // How the file on disk relates to m_values.
    enum class FileState { matches, stale, unreadable };

    void write();

    std::string m_path;
    mutable std::mutex m_mutex;
    PlistDict m_values;
    FileState m_state = FileState::matches;
};

} // namespace balcora
