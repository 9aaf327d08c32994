#pragma once

#include <filesystem>
#include <system_error>

namespace balcora {

// The store tells which applications and sites were used each day: only its owner may read it.
struct PrivateFiles {
    // Creates the folder and any missing parents, each new one for the owner only (0700), and
    // takes group and other access away from the folder itself when it already existed.
    static std::error_code makeFolder(const std::filesystem::path& folder);

    // Takes group and other access away from the file, when there is one.
    static void restrict(const std::filesystem::path& file);
};

} // namespace balcora
