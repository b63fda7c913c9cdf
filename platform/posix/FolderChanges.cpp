#include "platform/FolderChanges.h"

#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// Names made, removed or renamed, files written or given other rights, and
// the folder itself removed, renamed or given other rights. Opening and
// reading files are left out: they change nothing a cache holds.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                  IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// File systems whose every change passes through this machine's kernel,
// which is what reports it (errno: the failed look, or EOPNOTSUPP). A
// folder on a network file system (NFS, SMB, a FUSE mount) changes on other
// machines without a word: it is not watched.
bool Local(const std::string& folder) {
    struct statfs facts {};
    if (::statfs(folder.c_str(), &facts) != 0)
        return false;
    switch (static_cast<unsigned long>(facts.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case SQUASHFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case NILFS_SUPER_MAGIC:
        return true;
    default:
        errno = EOPNOTSUPP;
        return false;
    }
}

// Counts the forks this process came out of. A child shares its parent's
// queue of changes: each would take changes the other still has to hear of,
// so a child makes a queue of its own (FolderChanges::OwnQueue).
std::atomic<unsigned> forks{0};

void CountFork() {
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, [] { ++forks; }); });
}

}  // namespace

FolderChanges::FolderChanges() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), forks_(forks.load()) { CountFork(); }

FolderChanges::~FolderChanges() {
    if (fd_ >= 0)
        ::close(fd_);
}

void FolderChanges::OwnQueue() {
    if (forks_ == forks.load())
        return;
    forks_ = forks.load();
    if (fd_ >= 0)
        ::close(fd_);  // this process's copy; the parent keeps its queue
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Nothing is watched in the new queue: what was heard of is lost.
    lost_ = true;
}

bool FolderChanges::Watch(const std::string& folder) {
    OwnQueue();
    if (fd_ < 0) {
        errno = ENOSYS;
        return false;
    }
    return Local(folder) && ::inotify_add_watch(fd_, folder.c_str(), kEvents) >= 0;
}

void FolderChanges::Take(const std::function<void(const std::string& name)>& changed) {
    OwnQueue();
    if (lost_) {
        lost_ = false;
        changed({});
    }
    if (fd_ < 0)
        return;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;  // nothing more (EAGAIN)
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            changed(event.len > 0 && !(event.mask & IN_Q_OVERFLOW) ? std::string(name, ::strnlen(name, event.len))
                                                                   : std::string());
            at += ssize_t(sizeof(inotify_event) + event.len);
        }
        // A read that did not fill the buffer took everything queued then.
        if (std::size_t(n) < sizeof buffer - (sizeof(inotify_event) + NAME_MAX + 1))
            return;
    }
}

}  // namespace platform
