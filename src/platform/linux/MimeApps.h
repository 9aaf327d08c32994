#pragma once

#include "platform/linux/DesktopEntryIndex.h"
#include "platform/linux/XdgDirectories.h"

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

private:
    struct ListFile {
        std::string path;
        bool desktopSpecific;
        // Position of the applications directory whose entries it applies to first; the config
        // files come before every directory.
        std::size_t directory;
    };
    std::vector<ListFile> listFiles() const;

    const XdgDirectories& m_directories;
    DesktopEntryIndex& m_index;
};

} // namespace balcora
