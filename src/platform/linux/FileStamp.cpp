#include "platform/linux/FileStamp.h"

#include <sys/stat.h>

namespace balcora {

std::optional<FileStamp> fileStamp(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp { info.st_dev, info.st_ino, info.st_size, static_cast<std::int64_t>(info.st_mtim.tv_sec),
                       info.st_mtim.tv_nsec };
}

} // namespace balcora
