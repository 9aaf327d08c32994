#pragma once

#include "platform/linux/DesktopEntryIndex.h"
#include "platform/linux/FileStamp.h"
#include "platform/linux/XdgDirectories.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace balcora {

// The applications for a MIME type by the XDG MIME-apps rules: the mimeapps.list files of the
// config and data directories, then the entries' own MimeType.
class MimeApps {
public:
    struct Handlers {
        std::vector<const DesktopEntry*> applications; // the default first, then by preference
        const DesktopEntry* defaultApplication = nullptr;
    };

    // The index's directories must be the "applications" directories of the same data dirs.
    MimeApps(const XdgDirectories& directories, DesktopEntryIndex& index);

    Handlers handlersFor(const std::string& mimeType) const;

    // Changes whenever a list file was written, added or removed since the last call.
    std::uint64_t listsGeneration() const;

private:
    struct ListFile {
        std::string path;
        bool desktopSpecific;
        // Position of the applications directory whose entries it applies to first; the config
        // files come before every directory.
        std::size_t directory;
    };
    // The answer for a type, kept while the lists and the index stay as they were: asked every
    // second while the setup waits, it then costs a look at each list instead of reading them.
    struct Answer {
        std::uint64_t generation = 0;
        std::uint64_t listsGeneration = 0;
        Handlers handlers;
    };

    std::vector<ListFile> listFiles() const;
    Handlers readHandlers(const std::string& mimeType, const std::vector<ListFile>& files) const;

    const XdgDirectories& m_directories;
    DesktopEntryIndex& m_index;
    mutable std::vector<ListFile> m_files;
    mutable std::map<std::string, Answer, std::less<>> m_answers;
    mutable std::vector<std::optional<FileStamp>> m_listStamps;
    mutable std::uint64_t m_listsGeneration = 0;
};

} // namespace balcora
