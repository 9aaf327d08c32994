#include "platform/store/PrivateFiles.h"

#include <sys/stat.h>

#include <cerrno>

namespace balcora {

namespace {

constexpr mode_t ownerOnly = S_IRWXU;

std::error_code makeDirectories(const std::filesystem::path& directory)
{
    struct stat status {};
    if (stat(directory.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) ? std::error_code {} : std::make_error_code(std::errc::not_a_directory);
    const auto parent = directory.parent_path();
    if (!parent.empty() && parent != directory) {
        if (auto error = makeDirectories(parent))
            return error;
    }
    if (mkdir(directory.c_str(), ownerOnly) != 0 && errno != EEXIST)
        return { errno, std::generic_category() };
    return {};
}

} // namespace

std::error_code PrivateFiles::makeFolder(const std::filesystem::path& folder)
{
    if (folder.empty())
        return {};
    if (auto error = makeDirectories(folder.lexically_normal()))
        return error;
    restrict(folder);
    return {};
}

void PrivateFiles::restrict(const std::filesystem::path& file)
{
    struct stat status {};
    if (stat(file.c_str(), &status) != 0)
        return;
    const mode_t mode = status.st_mode & 07777;
    if ((mode & (S_IRWXG | S_IRWXO)) != 0)
        chmod(file.c_str(), mode & ~static_cast<mode_t>(S_IRWXG | S_IRWXO));
}

} // namespace balcora
