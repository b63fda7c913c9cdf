/*
 * Opens a file named relative to a folder without letting the name, or a link along it, lead out
 * of that folder, and refuses files listed as reserved. OpenBeneath asks the kernel through
 * openat2 with RESOLVE_BENEATH. Once the kernel reports that call as unsupported, the whole
 * process falls back to OpenBeneathByComponents, which walks one folder at a time with O_NOFOLLOW.
 * FolderFile::Open resolves the parent folder, compares reserved paths by device and inode before
 * opening, and opens or creates the file. It then checks the opened file against the reserved
 * identities again before truncating for Replace; ReadAll and Write use the kept descriptor and
 * record errno in error_.
 */
#include "platform/FolderFile.h"

#include "platform/FileReplace.h"
#include "platform/IoPieces.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <utility>

namespace platform {

namespace {

// Files are compared by device and inode, so two paths or a hard link to the same file compare
// equal.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

Identity Of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// "a/b/c" -> "a/b" and "c"; "c" -> "." and "c".
std::pair<std::string, std::string> SplitLast(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    // A name right under the root keeps "/" as its folder, so "/c" gives "/" and "c"; a trailing
    // slash gives an empty last name, so "a/" gives "a" and "".
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Refuses empty names, absolute names, names holding NUL and any whole ".." part. "a/../b" fails
// at its middle part, while "a/..b" passes because only whole parts are compared; links are not
// judged here.
bool NameStaysInside(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    std::size_t begin = 0;
    for (;;) {
        const auto slash = name.find('/', begin);
        if (name.compare(begin, slash == std::string::npos ? std::string::npos : slash - begin, "..") == 0)
            return false;
        if (slash == std::string::npos) return true;
        begin = slash + 1;
    }
}

// A reserved file: the file it names now (when it exists), and its folder
// and last name, which it keeps when it does not exist yet.
struct Reserved {
    bool exists = false;
    Identity file;
    bool folderExists = false;
    Identity folder;
    std::string name;
};

// Both stats follow links. When the file is missing, the folder and last name are still recorded,
// so a file created later under that name can be refused.
Reserved Describe(const std::string& path) {
    Reserved r;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        r.exists = true;
        r.file = Of(st);
    }
    const auto [folder, name] = SplitLast(path);
    if (::stat(folder.c_str(), &st) == 0) {
        r.folderExists = true;
        r.folder = Of(st);
    }
    r.name = name;
    return r;
}

// Set once openat2 reports ENOSYS, after which every call goes straight to the component walk.
std::atomic<bool> g_noOpenat2{false};

}  // namespace

int OpenBeneathByComponents(int folderFd, const std::string& name, int flags, unsigned mode) {
    if (!NameStaysInside(name)) {
        errno = EXDEV;
        return -1;
    }
    // The walk works on a duplicate, so replacing current never closes the caller's descriptor.
    Descriptor current(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (current.Get() < 0) return -1;
    // A name ending in a slash, or made only of "." parts, leaves last as ".", so the final openat
    // opens the folder reached.
    std::string last = ".";
    std::size_t begin = 0;
    for (;;) {
        const auto slash = name.find('/', begin);
        const std::string part = name.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
        if (slash == std::string::npos) {
            if (!part.empty()) last = part;
            break;
        }
        begin = slash + 1;
        if (part.empty() || part == ".") continue;
        // O_PATH opens the folder only for traversal, and O_NOFOLLOW makes a link part fail
        // instead of being followed.
        Descriptor next(::openat(current.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0) {
            // A link in the middle is refused like one leading out.
            struct stat st{};
            if (::fstatat(current.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                errno = ELOOP;
            return -1;
        }
        current = Descriptor(next.Release());
    }
    // The last part also gets O_NOFOLLOW, so a link there is not followed.
    return ::openat(current.Get(), last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int OpenBeneath(int folderFd, const std::string& name, int flags, unsigned mode) {
    if (!NameStaysInside(name)) {
        errno = EXDEV;
        return -1;
    }
    if (!g_noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        // The mode only matters when a file may be made, and openat2 rejects a nonzero mode
        // otherwise.
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
        // RESOLVE_BENEATH refuses ".." and absolute links that lead out, and RESOLVE_NO_MAGICLINKS
        // refuses proc-style links. Unlike the component walk, ordinary links that stay inside are
        // followed.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd;
        do {
            fd = ::syscall(SYS_openat2, folderFd, name.c_str(), &how, sizeof how);
        } while (fd < 0 && errno == EAGAIN);
        // Any result other than ENOSYS, success or failure, is final.
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        g_noOpenat2.store(true, std::memory_order_relaxed);
    }
    return OpenBeneathByComponents(folderFd, name, flags, mode);
}

FolderFile::Refusal FolderFile::Open(const std::string& folder, const std::string& name, Access access,
                                     const std::vector<std::string>& reserved) {
    Close();
    error_ = 0;
    if (!NameStaysInside(name)) return Refusal::Outside;
    // EXDEV (from the name check or RESOLVE_BENEATH) and ELOOP (a link on the way) become Outside.
    // Every other errno becomes Unavailable, and all are kept in error_.
    auto failed = [this](int error) {
        error_ = error;
        return error == EXDEV || error == ELOOP ? Refusal::Outside : Refusal::Unavailable;
    };

    // An empty folder means the current directory.
    const Descriptor base(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (base.Get() < 0) return failed(errno);
    const auto [parentName, last] = SplitLast(name);
    // Names such as "a/" or "a/." have no file part to open.
    if (last.empty() || last == ".") return failed(EISDIR);
    // Only the parent is resolved here, and the last name is opened relative to it later, so the
    // reserved check and the open refer to the same folder.
    const Descriptor parent(OpenBeneath(base.Get(), parentName, O_PATH | O_DIRECTORY, 0));
    if (parent.Get() < 0) return failed(errno);

    // Reserved files are refused before anything is opened or created.
    std::vector<Reserved> kept;
    struct stat st{};
    // The target is stat'ed without following a link. A link named like a reserved file is caught
    // by folder and name, and a link pointing to one is caught after opening.
    const bool parentKnown = ::fstat(parent.Get(), &st) == 0;
    const Identity parentId = Of(st);
    const bool targetExists = ::fstatat(parent.Get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const Identity targetId = Of(st);
    // A reserved path matches when it names the same folder and last name, which covers files not
    // created yet, or is the same existing file.
    for (const std::string& path : reserved) {
        if (path.empty()) continue;
        kept.push_back(Describe(path));
        const Reserved& r = kept.back();
        if ((r.folderExists && parentKnown && r.folder == parentId && r.name == last) ||
            (r.exists && targetExists && r.file == targetId))
            return Refusal::Reserved;
    }

    Descriptor file;
    if (access == Access::Read) {
        // Reads resolve the whole name again beneath base. O_NONBLOCK keeps opening a FIFO from
        // blocking, and the regular-file check below then refuses it.
        file = Descriptor(OpenBeneath(base.Get(), name, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0));
    } else {
        const int append = access == Access::Append ? O_APPEND : 0;
        // Writing opens the last name inside the parent already checked. Truncation for Replace
        // waits until every check has passed, so a refused file is never emptied.
        file = Descriptor(OpenCreating(parent.Get(), last.c_str(),
                                       O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | append));
    }
    if (file.Get() < 0) return failed(errno);
    if (::fstat(file.Get(), &st) != 0) return failed(errno);
    // Only regular files are kept. A folder reports EISDIR and any other kind reports EINVAL, both
    // as Unavailable.
    if (!S_ISREG(st.st_mode)) return failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // What was opened may be a reserved file by another name (a link).
    for (const Reserved& r : kept)
        if (r.exists && r.file == Of(st)) return Refusal::Reserved;
    if (access == Access::Replace && ::ftruncate(file.Get(), 0) != 0) return failed(errno);

    // fd_ changes only here; every earlier return leaves it as the Close call at the top left it.
    fd_ = std::move(file);
    return Refusal::None;
}

// Reads at most limit+1 bytes, so a result longer than limit tells the caller the file was too
// big. For example, limit 10 and a 20-byte file give room 11; one read fills 11 bytes, the loop
// stops at size 11 and still returns true.
bool FolderFile::ReadAll(std::string& bytes, std::size_t limit) {
    bytes.clear();
    if (!fd_.Valid()) return false;
    char buffer[65536];
    while (bytes.size() <= limit) {
        const std::size_t room = std::min(sizeof buffer, limit + 1 - bytes.size());
        const ssize_t n = ::read(fd_.Get(), buffer, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool FolderFile::Write(std::string_view bytes) {
    if (!fd_.Valid()) return false;
    // On failure, errno as WriteAll left it is kept in error_.
    if (WriteAll(fd_.Get(), bytes)) return true;
    error_ = errno;
    return false;
}

}  // namespace platform
