#include "platform/FileReplace.h"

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
#include <system_error>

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
        if (::unlink(file.c_str()) == 0)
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

FileWriteLock::FileWriteLock(const std::string& path, unsigned newFileMode, bool exactMode) {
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
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        struct stat held{}, named{};
        if (rc != 0 || ::fstat(fd, &held) != 0) {
            ::close(fd);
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

bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned newFileMode, Durability durability) {
    const std::string folder = FolderOf(path);
    std::string temp = TempTemplate(folder, BaseOf(path));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    // Writers lock first, which creates the file with the umask applied;
    // the replacement keeps that mode, and the owner and group of the file
    // it replaces as far as this user may give them: a shared file (the
    // registry store, read by the till's group) stays readable by the same
    // people whoever rewrites it. Where the group cannot be given, the file
    // gets the writer's, as any new file does.
    mode_t mode = mode_t(newFileMode);
    struct stat old{};
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
        if (::fchown(fd, ::geteuid() == 0 ? old.st_uid : uid_t(-1), old.st_gid) != 0) {
            // Not a member of the old group: the file is the writer's own.
        }
    }

    const bool synced = durability == Durability::Synced;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && (!synced || ::fsync(fd) == 0);
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        if (synced)
            SyncFolder(folder);
        return true;
    }
    const int failure = errno;  // what went wrong, for the caller's message
    ::unlink(temp.c_str());
    errno = failure;
    return false;
}

bool SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int failure = errno;
    ::close(fd);
    if (!synced) {
        errno = failure;
        return false;
    }
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool ok = ::fsync(folder) == 0;
    ::close(folder);
    return ok;
}

namespace {

// One write over the file's first bytes, when its size is one that sizeFits accepts.
template <typename SizeFits>
bool WriteOver(const std::string& path, std::string_view bytes, Durability durability, SizeFits sizeFits) {
    // O_NOFOLLOW: a link put in the file's place is not written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat facts{};
    bool ok = ::fstat(fd, &facts) == 0;
    if (ok && (!S_ISREG(facts.st_mode) || !sizeFits(std::size_t(facts.st_size)))) {
        errno = EINVAL;
        ok = false;
    }
    ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()) &&
         (durability == Durability::Unsynced || ::fdatasync(fd) == 0);
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return ok;
}

}  // namespace

bool OverwriteSameSize(const std::string& path, std::string_view bytes, Durability durability) {
    return WriteOver(path, bytes, durability, [&](std::size_t size) { return size == bytes.size(); });
}

bool OverwriteSameSizeOrEmpty(const std::string& path, std::string_view bytes, Durability durability) {
    return WriteOver(path, bytes, durability, [&](std::size_t size) { return size == bytes.size() || size == 0; });
}

int RemoveReplaceLeftovers(const std::string& path) {
    return RemoveReplaceLeftovers(std::vector<std::string>{path});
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

bool WriteDataFile(const std::string& path, std::string_view bytes, bool append) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC),
                          mode_t(kDataFileMode));
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, bytes);
    return ::close(fd) == 0 && written;
}

void CreateDataFile(const std::string& path) {
    // O_EXCL: a name that is taken is not opened at all, so a pipe or a
    // device of that name never blocks here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(kDataFileMode));
    if (fd >= 0)
        ::close(fd);
}

bool MakeDataFolder(const std::string& path, unsigned mode) {
    return ::mkdir(path.c_str(), mode_t((mode & kDataFolderMode) | S_IRWXU)) == 0;
}

}  // namespace platform
