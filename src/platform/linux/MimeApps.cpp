#include "platform/linux/MimeApps.h"

#include <algorithm>
#include <set>

namespace balcora {

namespace {

std::string withoutSuffix(std::string id)
{
    constexpr std::string_view suffix = ".desktop";
    if (id.ends_with(suffix))
        id.erase(id.size() - suffix.size());
    return id;
}

} // namespace

MimeApps::MimeApps(const XdgDirectories& directories, DesktopEntryIndex& index)
    : m_directories(directories), m_index(index)
{
}

std::vector<MimeApps::ListFile> MimeApps::listFiles() const
{
    std::vector<ListFile> files;
    const auto addDirectory = [&](const std::string& directory, std::size_t applies) {
        for (const auto& desktop : m_directories.desktops)
            files.push_back({ std::string(directory).append(1, '/').append(desktop).append("-mimeapps.list"), true, applies });
        files.push_back({ directory + "/mimeapps.list", false, applies });
    };
    addDirectory(m_directories.configHome, 0);
    for (const auto& directory : m_directories.configDirs)
        addDirectory(directory, 0);
    const auto& applications = m_index.directories();
    for (std::size_t i = 0; i < applications.size(); ++i)
        addDirectory(applications[i], i);
    return files;
}

std::uint64_t MimeApps::listsGeneration() const
{
    if (m_files.empty())
        m_files = listFiles();
    std::vector<std::optional<FileStamp>> stamps;
    stamps.reserve(m_files.size());
    for (const auto& file : m_files)
        stamps.push_back(fileStamp(file.path));
    if (stamps != m_listStamps) {
        m_listStamps = std::move(stamps);
        ++m_listsGeneration;
    }
    return m_listsGeneration;
}

MimeApps::Handlers MimeApps::handlersFor(const std::string& mimeType) const
{
    m_index.refreshIfChanged();
    const auto lists = listsGeneration();
    const auto it = m_answers.find(mimeType);
    if (it != m_answers.end() && it->second.generation == m_index.generation() && it->second.listsGeneration == lists)
        return it->second.handlers;
    auto handlers = readHandlers(mimeType, m_files);
    m_answers.insert_or_assign(mimeType, Answer { m_index.generation(), lists, handlers });
    return handlers;
}

MimeApps::Handlers MimeApps::readHandlers(const std::string& mimeType, const std::vector<ListFile>& files) const
{
    std::vector<std::pair<const ListFile*, KeyFile>> loaded;
    for (const auto& file : files) {
        if (auto keys = KeyFile::load(file.path))
            loaded.emplace_back(&file, std::move(*keys));
    }

    Handlers handlers;
    for (const auto& [file, keys] : loaded) {
        for (const auto& id : keys.list("Default Applications", mimeType)) {
            if (const auto* entry = m_index.byID(withoutSuffix(id))) {
                handlers.defaultApplication = entry;
                break;
            }
        }
        if (handlers.defaultApplication)
            break;
    }

    // Associations: added and removed ones act on the entries of their own directory and the
    // directories after it, and on nothing before.
    std::vector<const DesktopEntry*> associated;
    std::set<std::string> removed;
    const auto add = [&](const DesktopEntry* entry) {
        if (entry && !removed.count(entry->id)
            && std::find(associated.begin(), associated.end(), entry) == associated.end())
            associated.push_back(entry);
    };
    std::size_t next = 0;
    const auto addEntriesUpTo = [&](std::size_t directory) {
        for (; next < directory && next < m_index.directories().size(); ++next) {
            for (const auto* entry : m_index.entriesIn(next)) {
                if (entry->declaresMimeType(mimeType))
                    add(entry);
            }
        }
    };
    for (const auto& [file, keys] : loaded) {
        if (file->desktopSpecific)
            continue; // only the plain files may add or remove associations
        addEntriesUpTo(file->directory);
        for (const auto& id : keys.list("Added Associations", mimeType))
            add(m_index.byID(withoutSuffix(id)));
        for (const auto& id : keys.list("Removed Associations", mimeType))
            removed.insert(withoutSuffix(id));
    }
    addEntriesUpTo(m_index.directories().size());

    if (!handlers.defaultApplication && !associated.empty())
        handlers.defaultApplication = associated.front();
    if (handlers.defaultApplication)
        handlers.applications.push_back(handlers.defaultApplication);
    for (const auto* entry : associated) {
        if (entry != handlers.defaultApplication)
            handlers.applications.push_back(entry);
    }
    return handlers;
}

} // namespace balcora
