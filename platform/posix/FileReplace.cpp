#include "platform/FileReplace.h"

#include "platform/FileFacts.h"

#include "platform/IoPieces.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace platform {

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The temporary name of a replacement: "." + the file's name + "." + the
// six letters or digits that mkostemp puts in place of its template.
constexpr const char* kTempSuffix = ".XXXXXX";
constexpr std::size_t kTempRandom = 6;

std::string TempTemplate(const std::string& folder, const std::string& base) {
    return folder + "/." + base + kTempSuffix;
}

bool IsTempOf(const std::string& name, const std::string& base) {
    const std::string head = "." + base + ".";
    if (name.size() != head.size() + kTempRandom || name.compare(0, head.size(), head) != 0)
        return false;
    for (std::size_t i = head.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

std::string BaseOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files this process is writing at the moment, by path: a
// listing for leftovers (another thread's engine starting) leaves them
// alone. A file is made and noted under the lock that the listing holds
// while it decides and removes, and forgotten once it is renamed or
// removed, so the listing never takes a file that is in use.
class TempFilesInUse {
public:
    static TempFilesInUse& OfProcess() {
        static TempFilesInUse* const files = new TempFilesInUse;  // never destroyed: used until the end
        return *files;
    }
    // mkostemp of the template, the file noted in use; its descriptor, or
    // -1 with errno.
    int Make(std::string& path) {
        const std::lock_guard<std::mutex> guard(lock_);
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0)
            paths_.insert(path);
        return fd;
    }
    void Forget(const std::string& path) {
        const std::lock_guard<std::mutex> guard(lock_);
        paths_.erase(path);
    }
    // Removes the file unless it is in use; true when it went.
    bool RemoveUnlessInUse(const std::string& path) {
        const std::lock_guard<std::mutex> guard(lock_);
        return paths_.count(path) == 0 && ::unlink(path.c_str()) == 0;
    }

private:
    std::mutex lock_;
    std::unordered_set<std::string> paths_;
};

// A new temporary file beside the one it replaces (mkostemp: for its owner
// alone), noted in use until it is destroyed.
class TempFile {
public:
    TempFile(const std::string& folder, const std::string& base) {
        std::string path = TempTemplate(folder, base);
        fd_ = TempFilesInUse::OfProcess().Make(path);
        if (fd_ >= 0)
            path_ = std::move(path);
    }
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            TempFilesInUse::OfProcess().Forget(path_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }
    // Closes the file; false with errno when the close fails.
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_ = -1;
    std::string path_;
};

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// RemoveReplaceLeftovers for the files of one folder named bases.
int RemoveLeftoversIn(const std::string& folder, const std::vector<std::string>& bases) {
    std::error_code ec;
    int removed = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto isTemp = [&name](const std::string& base) { return IsTempOf(name, base); };
        if (std::none_of(bases.begin(), bases.end(), isTemp))
            continue;
        // Our own regular files only: never a link, a folder or another
        // user's file that happens to bear such a name.
        struct stat facts{};
        const std::string file = folder + "/" + name;
        if (::lstat(file.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_uid != ::geteuid())
            continue;
        if (TempFilesInUse::OfProcess().RemoveUnlessInUse(file))
            ++removed;
    }
    if (removed > 0)
        SyncFolder(folder);
    return removed;
}

}  // namespace

std::string ResolvedFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        return path;
    const auto target = std::filesystem::canonical(path, ec);
    return ec ? path : target.string();
}

FileWriteLock::FileWriteLock(const std::string& path, unsigned newFileMode, bool exactMode, LockWait wait) {
    for (;;) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(newFileMode));
        if (fd >= 0 && exactMode && ::fchmod(fd, mode_t(newFileMode)) != 0) {
            ::close(fd);
            return;
        }
        if (fd < 0 && errno == EEXIST) {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT)
                continue;  // gone between the two opens: made anew
            struct stat facts{};
            if (fd >= 0 && ::fstat(fd, &facts) == 0 && S_ISDIR(facts.st_mode)) {
                // A folder of that name: no file to write (as O_CREAT says).
                ::close(fd);
                errno = EISDIR;
                return;
            }
        }
        if (fd < 0)
            return;
        int rc;
        do {
            rc = ::flock(fd, wait == LockWait::Wait ? LOCK_EX : LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        struct stat held{}, named{};
        if (rc != 0 || ::fstat(fd, &held) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return;
        }
        // Another writer may have replaced the file while we waited: our
        // lock is then on a file nobody will read again.
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

FileWriteLock::~FileWriteLock() {
    if (fd_ >= 0)
        ::close(fd_);  // releases the lock
}

bool ExamineResolvedFile(const std::string& path, std::string& file, struct stat& facts) {
    file = path;
    if (::lstat(path.c_str(), &facts) != 0)
        return false;
    if (!S_ISLNK(facts.st_mode))
        return true;
    file = ResolvedFile(path);
    return ::stat(file.c_str(), &facts) == 0;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned newFileMode, Durability durability) {
    struct stat old{};
    return ReplaceFile(path, bytes, newFileMode, durability, ::stat(path.c_str(), &old) == 0 ? &old : nullptr);
}

bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned newFileMode, Durability durability,
                 const struct stat* old) {
    // Writers lock first, which creates the file with the umask applied;
    // the replacement keeps that mode, and the owner and group of the file
    // it replaces as far as this user may give them: a shared file (the
    // registry store, read by the till's group) stays readable by the same
    // people whoever rewrites it. Where the group cannot be given, the file
    // gets the writer's, as any new file does.
    const mode_t mode = old ? old->st_mode & 07777 : mode_t(newFileMode);
    const std::string folder = FolderOf(path);
    // Made for its owner alone: until its group is set below, the writer's
    // group must not open it (a descriptor opened then would read what is
    // written afterwards). A mode without rights for the group or others
    // then needs no change.
    TempFile temp(folder, BaseOf(path));
    const int fd = temp.Descriptor();
    if (fd < 0)
        return false;

    // The new file usually has the owner and group wanted already (the
    // writer's own file): then they are not given again.
    struct stat made{};
    const bool known = ::fstat(fd, &made) == 0;
    if (old && !(known && made.st_uid == old->st_uid && made.st_gid == old->st_gid)) {
        if (::fchown(fd, ::geteuid() == 0 ? old->st_uid : uid_t(-1), old->st_gid) != 0) {
            // Not a member of the old group: the file is the writer's own.
        }
    }

    const bool synced = durability == Durability::Synced;
    bool ok = (known && (made.st_mode & 07777) == mode) || ::fchmod(fd, mode) == 0;
    ok = ok && WriteAll(fd, bytes) && (!synced || ::fsync(fd) == 0);
    ok = temp.Close() && ok;
    if (ok && ::rename(temp.Path().c_str(), path.c_str()) == 0) {
        if (synced)
            SyncFolder(folder);
        return true;
    }
    const int failure = errno;  // what went wrong, for the caller's message
    ::unlink(temp.Path().c_str());
    errno = failure;
    return false;
}

namespace {

// SyncFile of the file open at fd, on the device given, which lies in the
// folder of path; fd stays open. A file kept in memory has nothing to write
// back and nothing survives a power cut there: it is not synced (the kernel
// would do nothing), nor its folder.
bool SyncOpen(int fd, dev_t device, const std::string& path) {
    if (InMemory(fd, device))
        return true;
    if (::fsync(fd) != 0)
        return false;
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool ok = ::fsync(folder) == 0;
    ::close(folder);
    return ok;
}

// The same for a file just opened, closed afterwards.
bool SyncOpenFile(int fd, const std::string& path) {
    struct stat facts{};
    const bool ok = ::fstat(fd, &facts) == 0 && SyncOpen(fd, facts.st_dev, path);
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return ok;
}

}  // namespace

bool SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && SyncOpenFile(fd, path);
}

bool SyncResolvedFile(const std::string& path) {
    // The open itself tells a link (O_NOFOLLOW refuses it): no look at the
    // name before it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ELOOP && SyncFile(ResolvedFile(path));
    return SyncOpenFile(fd, path);
}

namespace {

// The write itself, into the open file whose facts are given.
template <typename SizeFits>
bool WriteOverOpen(int fd, const struct stat& facts, std::string_view bytes, Durability durability,
                   SizeFits sizeFits) {
    if (!S_ISREG(facts.st_mode) || !sizeFits(std::size_t(facts.st_size))) {
        errno = EINVAL;
        return false;
    }
    // In memory there is nothing to write back (see SyncOpenFile).
    return ::pwrite(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()) &&
           (durability == Durability::Unsynced || InMemory(fd, facts.st_dev) || ::fdatasync(fd) == 0);
}

// One write over the file's first bytes, when its size is one that sizeFits
// accepts. With keep, the open file stays open on success: its descriptor
// and facts are given back there.
template <typename SizeFits>
bool WriteOver(const std::string& path, std::string_view bytes, Durability durability, SizeFits sizeFits,
               std::pair<int, struct stat>* keep = nullptr) {
    // O_NOFOLLOW: a link put in the file's place is not written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat facts{};
    const bool ok = ::fstat(fd, &facts) == 0 && WriteOverOpen(fd, facts, bytes, durability, sizeFits);
    if (ok && keep) {
        *keep = {fd, facts};
        return true;
    }
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return ok;
}

}  // namespace

bool SameSizeFile::Holds(const std::string& path, struct stat& named) const {
    // The kept descriptor serves only while the name still gives its file:
    // one lookup instead of an open, an fstat and a close. A name that now
    // gives another file (or none, or a link) is opened anew, so the bytes
    // never go to a file the name has left.
    return fd_ >= 0 && path == path_ && ::lstat(path.c_str(), &named) == 0 && named.st_dev == device_ &&
           named.st_ino == inode_;
}

bool SameSizeFile::Overwrite(const std::string& path, std::string_view bytes, Durability durability, bool keep,
                             bool orEmpty) {
    const auto sizeFits = [&](std::size_t size) { return size == bytes.size() || (orEmpty && size == 0); };
    bool ok = false;
    struct stat named{};
    if (Holds(path, named)) {
        ok = WriteOverOpen(fd_, named, bytes, durability, sizeFits);
    } else {
        Close();
        std::pair<int, struct stat> opened{-1, {}};
        ok = WriteOver(path, bytes, durability, sizeFits, keep ? &opened : nullptr);
        if (ok && keep) {
            fd_ = opened.first;
            path_ = path;
            device_ = opened.second.st_dev;
            inode_ = opened.second.st_ino;
        }
    }
    if (!keep || !ok) {
        const int failure = errno;
        Close();
        errno = failure;
    }
    return ok;
}

bool SameSizeFile::Sync(const std::string& path) {
    struct stat named{};
    if (!Holds(path, named)) {
        errno = ESTALE;
        return false;
    }
    return SyncOpen(fd_, device_, path);
}

bool OverwriteSameSize(const std::string& path, std::string_view bytes, Durability durability) {
    return WriteOver(path, bytes, durability, [&](std::size_t size) { return size == bytes.size(); });
}

bool OverwriteSameSizeOrEmpty(const std::string& path, std::string_view bytes, Durability durability) {
    return WriteOver(path, bytes, durability, [&](std::size_t size) { return size == bytes.size() || size == 0; });
}

int RemoveReplaceLeftovers(const std::vector<std::string>& paths) {
    // The files' names by folder, so that a folder is listed only once.
    std::map<std::string, std::vector<std::string>> bases;
    for (const std::string& path : paths)
        if (!BaseOf(path).empty())
            bases[FolderOf(path)].push_back(BaseOf(path));
    int removed = 0;
    for (const auto& [folder, names] : bases)
        removed += RemoveLeftoversIn(folder, names);
    return removed;
}

bool RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        return errno == ENOENT;
    SyncFolder(FolderOf(path));
    return true;
}

int OpenCreating(int folder, const char* path, int flags, unsigned mode) {
    flags &= ~(O_CREAT | O_EXCL);
    // Made here (O_EXCL tells), the file gets its mode by fchmod, which the
    // umask does not cut; a name that is taken is opened as it stands. A
    // file removed between the two opens is made anew.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int made = ::openat(folder, path, flags | O_CREAT | O_EXCL, mode_t(mode));
        if (made >= 0) {
            if (::fchmod(made, mode_t(mode)) != 0) {
                // The file stays with the umask's mode: still no rights for others.
            }
            return made;
        }
        if (errno != EEXIST)
            return -1;
        const int existing = ::openat(folder, path, flags, 0);
        if (existing >= 0 || errno != ENOENT)
            return existing;
    }
    return -1;
}

bool WriteDataFile(const std::string& path, std::string_view bytes, bool append) {
    const int fd = OpenCreating(AT_FDCWD, path.c_str(), O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC));
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, bytes);
    return ::close(fd) == 0 && written;
}

void CreateDataFile(const std::string& path) {
    // O_EXCL: a name that is taken is not opened at all, so a pipe or a
    // device of that name never blocks here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(kDataFileMode));
    if (fd >= 0) {
        if (::fchmod(fd, mode_t(kDataFileMode)) != 0) {
            // The file stays with the umask's mode: still no rights for others.
        }
        ::close(fd);
    }
}

bool MakeDataFolder(const std::string& path, unsigned mode) {
    const mode_t wanted = mode_t((mode & kDataFolderMode) | S_IRWXU | S_ISGID);
    if (::mkdir(path.c_str(), wanted) != 0)
        return false;
    // mkdir takes the umask off and may drop the setgid bit: both are set
    // on the folder just made (never through a link put in its place).
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (::fchmod(fd, wanted) != 0) {
            // The folder keeps the umask's mode.
        }
        ::close(fd);
    }
    return true;
}

bool MakeFoldersExactly(const std::string& path, unsigned mode) {
    struct stat facts{};
    if (path.empty() || ::stat(path.c_str(), &facts) == 0) {
        if (path.empty() || S_ISDIR(facts.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    const std::string parent = FolderOf(path);
    if (parent != path && parent != "." && !MakeFoldersExactly(parent, mode))
        return false;
    // mkdir applies the umask; chmod gives what was asked.
    if (::mkdir(path.c_str(), mode_t(mode)) != 0)
        return errno == EEXIST && ::stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
    return ::chmod(path.c_str(), mode_t(mode)) == 0;
}

bool SetFileModeExactly(const std::string& path, unsigned mode, bool create) {
    // O_NOFOLLOW and O_NONBLOCK: a link or a pipe of that name is not
    // followed or waited on; only a regular file is changed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0),
                          mode_t(mode));
    if (fd < 0)
        return false;
    struct stat facts{};
    bool done = ::fstat(fd, &facts) == 0;
    if (done && !S_ISREG(facts.st_mode)) {
        errno = EINVAL;
        done = false;
    }
    if (done && (facts.st_mode & 07777) != mode)
        done = ::fchmod(fd, mode_t(mode)) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return done;
}

}  // namespace platform
