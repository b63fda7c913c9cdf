// What the file system offers beyond std::filesystem: when a file was
// created (Windows keeps a creation time for every file; Linux has it as the
// birth time where the file system records one, through statx), and a new
// folder of a unique name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct RegularFileFacts {
    std::uint64_t size = 0;
    std::int64_t created = 0;  // seconds since 1970-01-01 UTC
};

// Size and creation time of a regular file: the birth time where the file
// system keeps one, else the modification time. Nothing for a path that is
// missing or not a regular file.
std::optional<RegularFileFacts> DescribeRegularFile(const std::string& path);

// True when the file at path, on the device its stat gave, lies on a file
// system kept in memory (tmpfs, ramfs), which writes nothing back to a
// disk and keeps nothing over a power cut. Asked of the kernel once per
// device and process.
bool InMemory(const std::string& path, dev_t device);
// The same for the open file fd.
bool InMemory(int fd, dev_t device);

// Makes a new folder whose name is prefix followed by six characters that
// no other folder has (mkdtemp); its path, or empty on failure.
std::string MakeUniqueFolder(const std::string& prefix);

}  // namespace platform
