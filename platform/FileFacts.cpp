/*
 * Facts are asked of statx first and of stat when statx fails; unique folders come from mkdtemp.
 */
#include "platform/FileFacts.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

std::optional<RegularFileFacts> DescribeRegularFile(const std::string& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) == 0) {
        // A reply without the type, or any other kind of file, gives nothing.
        if (!(info.stx_mask & STATX_TYPE) || !S_ISREG(info.stx_mode)) return std::nullopt;
        return RegularFileFacts{info.stx_size,
                                (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec};
    }
    // Kernels without statx.
    struct stat plain {};
    if (::stat(path.c_str(), &plain) != 0 || !S_ISREG(plain.st_mode)) return std::nullopt;
    return RegularFileFacts{static_cast<std::uint64_t>(plain.st_size), plain.st_mtim.tv_sec};
}

std::string MakeUniqueFolder(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp fills the six X in place inside pattern, which is then the path returned.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace platform
