#include "platform/FileFacts.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace platform {

std::optional<RegularFileFacts> DescribeRegularFile(const std::string& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) == 0) {
        if (!(info.stx_mask & STATX_TYPE) || !S_ISREG(info.stx_mode)) return std::nullopt;
        return RegularFileFacts{info.stx_size,
                                (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec};
    }
    // Kernels without statx.
    struct stat plain {};
    if (::stat(path.c_str(), &plain) != 0 || !S_ISREG(plain.st_mode)) return std::nullopt;
    return RegularFileFacts{static_cast<std::uint64_t>(plain.st_size), plain.st_mtim.tv_sec};
}

namespace {

// What ask (statfs or fstatfs) tells of device, asked once per process.
template <typename Ask>
bool InMemoryDevice(dev_t device, Ask ask) {
    // A device number is given again only after its file system was
    // unmounted; a later mount of another kind under a number seen before
    // makes a caller take the slower or the faster way, never a wrong one.
    static std::mutex lock;
    static std::vector<std::pair<dev_t, bool>>* const known = new std::vector<std::pair<dev_t, bool>>;  // never destroyed
    {
        const std::lock_guard<std::mutex> held(lock);
        for (const auto& [seen, memory] : *known)
            if (seen == device)
                return memory;
    }
    struct statfs facts {};
    if (ask(facts) != 0)
        return false;
    const bool memory = facts.f_type == TMPFS_MAGIC || facts.f_type == RAMFS_MAGIC;
    const std::lock_guard<std::mutex> held(lock);
    if (known->size() < 64)
        known->emplace_back(device, memory);
    return memory;
}

}  // namespace

bool InMemory(const std::string& path, dev_t device) {
    return InMemoryDevice(device, [&](struct statfs& facts) { return ::statfs(path.c_str(), &facts); });
}

bool InMemory(int fd, dev_t device) {
    return InMemoryDevice(device, [&](struct statfs& facts) { return ::fstatfs(fd, &facts); });
}

std::string MakeUniqueFolder(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace platform
