#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace balcora {

// What a file was when last looked at: its identity, size and modification time. A change of
// any of them is a change of the file; one stat instead of reading it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file, or none.
std::optional<FileStamp> fileStamp(const std::string& path);

} // namespace balcora
