#include "platform/store/PlistPreferences.h"

#include "platform/store/PlistLimits.h"

#include <plist/plist.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace balcora {

namespace {

// Preference domains are tiny; anything this large is not one of ours.
constexpr off_t maximumFileSize = off_t { 64 } * 1024 * 1024;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }

    int get() const { return m_fd; }
    bool close()
    {
        if (m_fd < 0)
            return true;
        const bool ok = ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

// The XML form keeps whole seconds only, so the domain does as well: a date reads back the same
// before and after a restart. Flooring keeps a moment on its own calendar day.
std::pair<std::int32_t, std::int32_t> plistDateParts(Date date)
{
    const double seconds = std::floor(date.referenceSeconds());
    if (!(seconds >= std::numeric_limits<std::int32_t>::min()))
        return { std::numeric_limits<std::int32_t>::min(), 0 };
    if (seconds > std::numeric_limits<std::int32_t>::max())
        return { std::numeric_limits<std::int32_t>::max(), 0 };
    return { static_cast<std::int32_t>(seconds), 0 };
}

Date wholeSeconds(Date date) { return Date::fromReference(plistDateParts(date).first); }

PlistValue normalized(PlistValue value);

PlistArray normalized(PlistArray array)
{
    for (auto& element : array)
        element = normalized(std::move(element));
    return array;
}

PlistDict normalized(PlistDict dict)
{
    for (auto& [key, element] : dict)
        element = normalized(std::move(element));
    return dict;
}

PlistValue normalized(PlistValue value)
{
    if (const auto* date = value.get<Date>())
        return wholeSeconds(*date);
    if (auto* array = std::get_if<PlistArray>(&value.value))
        return normalized(std::move(*array));
    if (auto* dict = std::get_if<PlistDict>(&value.value))
        return normalized(std::move(*dict));
    return value;
}

plist_t toPlist(const PlistValue& value);

plist_t toPlist(const PlistDict& dict)
{
    plist_t node = plist_new_dict();
    for (const auto& [key, element] : dict)
        plist_dict_set_item(node, key.c_str(), toPlist(element));
    return node;
}

struct ToPlist {
    plist_t operator()(bool v) const { return plist_new_bool(v ? 1 : 0); }
    // libplist writes an integer node of the default width as a signed number.
    plist_t operator()(std::int64_t v) const { return plist_new_uint(static_cast<std::uint64_t>(v)); }
    plist_t operator()(double v) const { return plist_new_real(v); }
    plist_t operator()(const std::string& v) const { return plist_new_string(v.c_str()); }
    plist_t operator()(Date v) const
    {
        const auto [seconds, microseconds] = plistDateParts(v);
        return plist_new_date(seconds, microseconds);
    }
    plist_t operator()(const PlistData& v) const
    {
        return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
    }
    plist_t operator()(const PlistArray& v) const
    {
        plist_t node = plist_new_array();
        for (const auto& element : v)
            plist_array_append_item(node, toPlist(element));
        return node;
    }
    plist_t operator()(const PlistDict& v) const { return toPlist(v); }
};

plist_t toPlist(const PlistValue& value) { return std::visit(ToPlist {}, value.value); }

// Converts a parsed list; nesting beyond the limit makes the whole file unreadable rather than
// exhaust the stack here (PlistLimits already keeps libplist itself from such files).
class FromPlist {
public:
    std::optional<PlistDict> root(plist_t node)
    {
        auto dict = dictionary(node, 1);
        if (m_tooDeep)
            return std::nullopt;
        return dict;
    }

private:
    PlistDict dictionary(plist_t node, std::size_t depth)
    {
        PlistDict dict;
        if (depth > PlistLimits::maximumDepth) {
            m_tooDeep = true;
            return dict;
        }
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        if (!iterator)
            return dict;
        for (;;) {
            char* key = nullptr;
            plist_t element = nullptr;
            plist_dict_next_item(node, iterator, &key, &element);
            if (!key)
                break;
            // Types preferences cannot hold (keyed-archive UIDs) are left out.
            if (auto value = convert(element, depth))
                dict.insert_or_assign(key, std::move(*value));
            std::free(key);
            if (m_tooDeep)
                break;
        }
        std::free(iterator);
        return dict;
    }

    // The value of a node inside a container at the given depth.
    std::optional<PlistValue> convert(plist_t node, std::size_t depth)
    {
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return PlistValue(v != 0);
        }
        case PLIST_UINT: {
            std::uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return PlistValue(static_cast<std::int64_t>(v));
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return PlistValue(v);
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return PlistValue(text ? std::string(text, length) : std::string());
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            return PlistValue(wholeSeconds(Date::fromReference(seconds + microseconds / 1e6)));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
            return PlistValue(bytes ? PlistData(bytes, bytes + length) : PlistData());
        }
        case PLIST_ARRAY: {
            PlistArray array;
            if (depth + 1 > PlistLimits::maximumDepth) {
                m_tooDeep = true;
                return std::nullopt;
            }
            const auto size = plist_array_get_size(node);
            array.reserve(size);
            for (std::uint32_t i = 0; i < size && !m_tooDeep; ++i) {
                if (auto value = convert(plist_array_get_item(node, i), depth + 1))
                    array.push_back(std::move(*value));
            }
            return PlistValue(std::move(array));
        }
        case PLIST_DICT:
            return PlistValue(dictionary(node, depth + 1));
        default:
            return std::nullopt;
        }
    }

    bool m_tooDeep = false;
};

enum class ReadResult { missing, read, unreadable };

ReadResult readDomain(const std::string& path, PlistDict& values)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer; reads of regular files never block.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::missing : ReadResult::unreadable;
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumFileSize)
        return ReadResult::unreadable;

    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return ReadResult::unreadable;
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (bytes.size() > static_cast<std::size_t>(maximumFileSize))
            return ReadResult::unreadable;
    }

    // Accepts the XML and the binary form: older domains may have been written as either.
    if (!PlistLimits::acceptable(bytes.data(), bytes.size()))
        return ReadResult::unreadable;
    plist_t root = nullptr;
    if (!bytes.empty())
        plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    PlistPtr owner(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return ReadResult::unreadable;
    auto dict = FromPlist().root(root);
    if (!dict)
        return ReadResult::unreadable;
    values = std::move(*dict);
    return ReadResult::read;
}

std::string parentDirectory(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string fileName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Like mkdir -p; new directories are private, as configuration directories should be.
bool makeDirectories(const std::string& directory)
{
    struct stat status {};
    if (stat(directory.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode);
    const auto parent = parentDirectory(directory);
    if (parent != directory && !makeDirectories(parent))
        return false;
    return mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// The file either keeps its old contents or has all the new ones, whatever happens meanwhile.
bool writeAtomically(const std::string& path, const char* data, std::size_t size)
{
    const auto directory = parentDirectory(path);
    if (!makeDirectories(directory))
        return false;

    std::string temporary = directory + "/." + fileName(path) + ".XXXXXX";
    FileDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0)
        return false;
    const bool written = writeAll(file.get(), data, size) && fsync(file.get()) == 0;
    if (!file.close() || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }

    // The rename itself is durable only once the directory is synced.
    FileDescriptor directoryFile(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directoryFile.get() >= 0)
        fsync(directoryFile.get());
    return true;
}

} // namespace

PlistPreferences::PlistPreferences(const std::string& domain, const std::string& directory)
    : m_path(pathFor(domain, directory))
{
    switch (readDomain(m_path, m_values)) {
    case ReadResult::missing:
        m_state = FileState::matches;
        break;
    case ReadResult::read:
        m_values = normalized(std::move(m_values));
        m_state = FileState::matches;
        break;
    case ReadResult::unreadable:
        m_values.clear();
        m_state = FileState::unreadable;
        break;
    }
}

std::string PlistPreferences::pathFor(const std::string& domain, const std::string& directory)
{
    std::string path = directory;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += domain;
    path += ".plist";
    return path;
}

std::optional<PlistValue> PlistPreferences::object(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(std::string(key));
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void PlistPreferences::set(std::string_view key, PlistValue value)
{
    std::lock_guard lock(m_mutex);
    value = normalized(std::move(value));
    const auto it = m_values.find(std::string(key));
    if (it != m_values.end() && it->second == value && m_state == FileState::matches)
        return;
    m_values.insert_or_assign(std::string(key), std::move(value));
    write();
}

void PlistPreferences::remove(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(std::string(key));
    // Removing what is not there changes nothing, so it is no reason to replace an unreadable
    // file; only a write that failed before is worth repeating.
    if (it == m_values.end() && m_state != FileState::stale)
        return;
    if (it != m_values.end())
        m_values.erase(it);
    write();
}

PlistDict PlistPreferences::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

void PlistPreferences::setDictionary(PlistDict domain)
{
    std::lock_guard lock(m_mutex);
    m_values = normalized(std::move(domain));
    write();
}

void PlistPreferences::write()
{
    // An unreadable file is the user's only copy of their old preferences: keep it beside
    // the new one instead of replacing it.
    struct stat status {};
    if (m_state == FileState::unreadable && lstat(m_path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        const auto keptPath = m_path + ".corrupt";
        if (std::rename(m_path.c_str(), keptPath.c_str()) != 0)
            return;
    }

    PlistPtr root(toPlist(m_values));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml) {
        m_state = FileState::stale;
        return;
    }
    const bool written = writeAtomically(m_path, xml, length);
    plist_to_xml_free(xml);
    // A failed write leaves the old file; the next change writes the whole domain again.
    m_state = written ? FileState::matches : FileState::stale;
}

} // namespace balcora
