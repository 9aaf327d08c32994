#pragma once

#include "platform/LoginItem.h"
#include "platform/linux/FileStamp.h"
#include "platform/linux/XdgDirectories.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace balcora {

// The login item as the XDG autostart entry "<config home>/autostart/<id>.desktop", which
// overrides an entry of the same name in the system's config dirs. Enabled when an entry is
// present and neither Hidden=true nor X-GNOME-Autostart-enabled=false.
class XdgAutostart final : public LoginItem {
public:
    // The entry starts the executable; openURL shows the autostart folder for openSettings().
    XdgAutostart(XdgDirectories directories, std::string identifier, std::string name, std::string executable,
                 std::function<void(const std::string& url)> openURL);

    LoginItemStatus status() const override;
    std::optional<std::string> registerItem() override;
    std::optional<std::string> unregisterItem() override;
    void openSettings() override;

    std::string userEntryPath() const;

    // Quotes a path as one argument of an Exec line.
    static std::string execArgument(const std::string& path);

private:
    struct Reading {
        FileStamp stamp;
        bool enables = true;
        // Read long enough after the modification that a later one shows in the stamp.
        bool settled = false;
    };

    // Whether the entry enables the item, read again only when its stamp changed.
    bool enables(const std::string& path, const FileStamp& stamp) const;
    std::optional<std::string> systemEntryPath() const;
    std::optional<std::string> write(const std::string& contents) const;

    XdgDirectories m_directories;
    std::string m_identifier;
    std::string m_name;
    std::string m_executable;
    std::function<void(const std::string&)> m_openURL;
    // Asked every second while the setup waits: a look at the entry instead of reading it.
    mutable std::mutex m_readingsMutex;
    mutable std::map<std::string, Reading, std::less<>> m_readings;
};

} // namespace balcora
