#include "platform/linux/XdgAutostart.h"

#include "platform/linux/KeyFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace balcora {

namespace {

constexpr std::string_view group = "Desktop Entry";

bool exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An entry that exists but cannot be read counts as present: the desktop would still try it.
bool readEnables(const std::string& path)
{
    const auto file = KeyFile::load(path);
    if (!file)
        return true;
    if (file->boolean(group, "Hidden").value_or(false))
        return false;
    return file->boolean(group, "X-GNOME-Autostart-enabled").value_or(true);
}

std::optional<std::string> makeDirectories(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const auto part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return std::string(std::strerror(errno));
        if (slash == std::string::npos)
            return std::nullopt;
    }
}

} // namespace

XdgAutostart::XdgAutostart(XdgDirectories directories, std::string identifier, std::string name,
                           std::string executable, std::function<void(const std::string&)> openURL)
    : m_directories(std::move(directories)), m_identifier(std::move(identifier)), m_name(std::move(name)),
      m_executable(std::move(executable)), m_openURL(std::move(openURL))
{
}

std::string XdgAutostart::userEntryPath() const
{
    return m_directories.configHome + "/autostart/" + m_identifier + ".desktop";
}

bool XdgAutostart::enables(const std::string& path, const FileStamp& stamp) const
{
    std::lock_guard lock(m_readingsMutex);
    const auto it = m_readings.find(path);
    if (it != m_readings.end() && it->second.settled && it->second.stamp == stamp)
        return it->second.enables;
    // Modification times step by a clock tick: a file rewritten in the second it was read may keep
    // its stamp, so such a reading is not kept.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const bool settled = now.tv_sec - stamp.seconds >= 2;
    const bool result = readEnables(path);
    m_readings.insert_or_assign(path, Reading { stamp, result, settled });
    return result;
}

std::optional<std::string> XdgAutostart::systemEntryPath() const
{
    for (const auto& directory : m_directories.configDirs) {
        auto path = directory + "/autostart/" + m_identifier + ".desktop";
        if (exists(path))
            return path;
    }
    return std::nullopt;
}

LoginItemStatus XdgAutostart::status() const
{
    const auto user = userEntryPath();
    if (const auto stamp = fileStamp(user))
        return enables(user, *stamp) ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
    for (const auto& directory : m_directories.configDirs) {
        const auto path = directory + "/autostart/" + m_identifier + ".desktop";
        if (const auto stamp = fileStamp(path))
            return enables(path, *stamp) ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
    }
    return LoginItemStatus::notRegistered;
}

std::string XdgAutostart::execArgument(const std::string& path)
{
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string argument;
    bool quote = false;
    for (char c : path) {
        if (reserved.find(c) != std::string_view::npos)
            quote = true;
        if (c == '%')
            argument += '%'; // a literal percent sign is doubled in Exec
        argument += c;
    }
    if (!quote)
        return argument;
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::optional<std::string> XdgAutostart::write(const std::string& contents) const
{
    const auto path = userEntryPath();
    if (auto error = makeDirectories(m_directories.configHome + "/autostart"))
        return error;
    // Written beside the entry and renamed over it, so the entry is never seen half-written.
    const auto temporary = path + ".tmp-" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::string(std::strerror(errno));
    std::size_t written = 0;
    while (written < contents.size()) {
        const auto n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string error = std::strerror(errno);
            close(fd);
            unlink(temporary.c_str());
            return error;
        }
        written += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        const std::string error = std::strerror(errno);
        unlink(temporary.c_str());
        return error;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        unlink(temporary.c_str());
        return error;
    }
    return std::nullopt;
}

std::optional<std::string> XdgAutostart::registerItem()
{
    std::string contents = "[Desktop Entry]\nType=Application\n";
    contents += "Name=" + KeyFile::escape(m_name) + '\n';
    contents += "Exec=" + KeyFile::escape(execArgument(m_executable)) + '\n';
    contents += "Icon=" + KeyFile::escape(m_identifier) + '\n';
    contents += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    return write(contents);
}

std::optional<std::string> XdgAutostart::unregisterItem()
{
    // An entry of the system's can only be switched off by a user entry of the same name.
    if (systemEntryPath()) {
        std::string contents = "[Desktop Entry]\nType=Application\n";
        contents += "Name=" + KeyFile::escape(m_name) + "\nHidden=true\n";
        return write(contents);
    }
    if (unlink(userEntryPath().c_str()) != 0 && errno != ENOENT)
        return std::string(std::strerror(errno));
    return std::nullopt;
}

void XdgAutostart::openSettings()
{
    if (m_openURL)
        m_openURL("file://" + m_directories.configHome + "/autostart");
}

} // namespace balcora
