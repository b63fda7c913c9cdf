// What a folder listing tells about a file beyond what std::filesystem
// knows: when it was created. Windows keeps a creation time for every file;
// Linux has it as the birth time where the file system records one (statx).
#pragma once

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

}  // namespace platform
