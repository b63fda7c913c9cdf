/*
 * Opens files below a folder on Windows, refusing names that leave it and never following a link
 * or junction, then hands out C runtime descriptors that own the Win32 handles. NameKeptInside
 * refuses escaping names by their text. PathBeneath builds a path from the held folder's own path
 * and checks each component before the last with OpenNoLink. OpenFileBeneath and FolderFile::Open
 * then open that last component. FolderFile::Open also refuses reserved files by volume and index
 * identity, checked before opening and again on the opened handle, and ReadAll and Write work on
 * the descriptor kept in fd_, recording failures in error_.
 */
#include "platform/FolderFile.h"

#include "platform/FileReplace.h"
#include "platform/windows/Win32Files.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <utility>

// Windows has no open below a folder held open: the folder's path is taken
// from its handle and every component below it is examined on the way, and
// no link or junction is followed at all (as the POSIX side does where the
// kernel lacks openat2). A drive, a stream (":") or a ".." step is refused
// by name.

namespace platform {

namespace {

// Refuses an empty or rooted name, any ":" (a drive or a stream) or NUL, and any component that is
// exactly "..". For "a/../b" the loop looks at "a", then at ".." between offsets 2 and 4, and
// returns false; a name such as "..." passes.
bool NameKeptInside(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\' ||
        name.find_first_of(std::string(":\0", 2)) != std::string::npos)
        return false;
    std::size_t begin = 0;
    for (;;) {
        const auto slash = name.find_first_of("/\\", begin);
        // The compare returns 0 only when the whole component equals "..", so a component like
        // "..x" is accepted.
        if (name.compare(begin, slash == std::string::npos ? std::string::npos : slash - begin, "..") == 0)
            return false;
        if (slash == std::string::npos) return true;
        begin = slash + 1;
    }
}

// Opens path itself, never what a link or junction there names; ELOOP for one.
win32::Handle OpenNoLink(const std::string& path, DWORD access, DWORD disposition, win32::OpenFileFacts& facts) {
    // With FILE_FLAG_OPEN_REPARSE_POINT the handle is to the link itself, so the tag check below
    // can see it and refuse it.
    win32::Handle handle = win32::OpenPath(path, access, disposition, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle.Valid()) return handle;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!win32::FactsOf(handle.Get(), facts)) return win32::Handle();
    if (GetFileInformationByHandleEx(handle.Get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        errno = ELOOP;
        return win32::Handle();
    }
    return handle;
}

// The path of name below the folder at folderFd, every folder on the way
// checked to be one and no link; false with errno.
bool PathBeneath(int folderFd, const std::string& name, std::string& path) {
    // EXDEV marks an escaping name; FolderFile::Open maps it to Refusal::Outside.
    if (!NameKeptInside(name)) {
        errno = EXDEV;
        return false;
    }
    if (!win32::HeldPath(folderFd, path)) return false;
    std::size_t begin = 0;
    for (;;) {
        const auto slash = name.find_first_of("/\\", begin);
        const std::string part = name.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
        // Empty and "." components are skipped, so "a//b" and "./a" resolve like "a/b" and "a".
        if (part.empty() || part == ".") {
            if (slash == std::string::npos) return true;
            begin = slash + 1;
            continue;
        }
        path += "/" + part;
        // The last component is appended but not opened here; the caller chooses how to open it.
        // Every earlier component must be a folder that is not a link.
        if (slash == std::string::npos) return true;
        begin = slash + 1;
        win32::OpenFileFacts facts;
        if (!OpenNoLink(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, facts).Valid()) return false;
        if (!facts.folder) {
            errno = ENOTDIR;
            return false;
        }
    }
}

// A descriptor for the folder at path (a handle the C library closes).
int HeldFolder(const std::string& path) {
    win32::OpenFileFacts facts;
    win32::Handle handle = OpenNoLink(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, facts);
    if (!handle.Valid()) return -1;
    if (!facts.folder) {
        errno = ENOTDIR;
        return -1;
    }
    // On success the descriptor owns the handle, so Release stops Handle from closing it a second
    // time.
    const int fd = _open_osfhandle(intptr_t(handle.Get()), _O_RDONLY);
    if (fd < 0) {
        errno = EMFILE;
        return -1;
    }
    handle.Release();
    return fd;
}

int OpenFileBeneath(int folderFd, const std::string& name, int flags, unsigned mode) {
    std::string path;
    if (!PathBeneath(folderFd, name, path)) return -1;
    win32::OpenFileFacts facts;
    // Without _O_CREAT only an existing file is opened, with read or write access taken from the
    // flags' access mode.
    if (!(flags & _O_CREAT)) {
        const int accessMode = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
        const DWORD access = accessMode == _O_RDONLY ? GENERIC_READ
                             : accessMode == _O_WRONLY ? GENERIC_WRITE
                                                       : GENERIC_READ | GENERIC_WRITE;
        win32::Handle handle = OpenNoLink(path, access, OPEN_EXISTING, facts);
        if (!handle.Valid()) {
            // A folder opens only to look at it.
            win32::OpenFileFacts folder;
            // Access denied may mean the path is a folder; in that case a read-only folder
            // descriptor is returned instead of failing.
            if (errno != EACCES || !OpenNoLink(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, folder).Valid() ||
                !folder.folder)
                return -1;
            return HeldFolder(path);
        }
        const int fd = _open_osfhandle(intptr_t(handle.Get()), accessMode | _O_BINARY);
        if (fd < 0) {
            errno = EMFILE;
            return -1;
        }
        handle.Release();
        return fd;
    }
    // A link in the file's place is not written through.
    if (!OpenNoLink(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, facts).Valid() && errno == ELOOP) return -1;
    return OpenCreating(-1, path.c_str(), flags & ~_O_CREAT, mode);
}

struct Identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const Identity&) const = default;
};

// The identity of what path names (links followed or not).
bool IdentityOf(const std::string& path, bool follow, Identity& id) {
    // follow decides whether a link is resolved or examined itself. A device or pipe (not onDisk)
    // yields no identity.
    const win32::Handle handle =
        win32::OpenPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    win32::OpenFileFacts facts;
    if (!handle.Valid() || !win32::FactsOf(handle.Get(), facts) || !facts.onDisk) return false;
    id = {facts.volume, facts.index};
    return true;
}

std::pair<std::string, std::string> SplitLastPart(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    // "a/b/c" gives {"a/b", "c"}, "c" gives {".", "c"}, "/c" gives {"/", "c"}, and "a/" gives
    // {"a", ""}.
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Keeps each reserved path's identity, its folder's identity and its last name, so it can be
// matched both before and after the target is opened.
struct ReservedFile {
    bool exists = false;
    Identity file;
    bool folderExists = false;
    Identity folder;
    std::string name;
};

}  // namespace

// Both entry points share the same component-checked open on Windows.
int OpenBeneath(int folderFd, const std::string& name, int flags, unsigned mode) {
    return OpenFileBeneath(folderFd, name, flags, mode);
}

int OpenBeneathByComponents(int folderFd, const std::string& name, int flags, unsigned mode) {
    return OpenFileBeneath(folderFd, name, flags, mode);
}

// Any earlier file is closed first; error_ holds the errno behind a refusal other than Reserved.
FolderFile::Refusal FolderFile::Open(const std::string& folder, const std::string& name, Access access,
                                     const std::vector<std::string>& reserved) {
    Close();
    error_ = 0;
    if (!NameKeptInside(name)) return Refusal::Outside;
    auto failed = [this](int error) {
        error_ = error;
        return error == EXDEV || error == ELOOP ? Refusal::Outside : Refusal::Unavailable;
    };

    // An empty folder means the current folder.
    const Descriptor base(HeldFolder(folder.empty() ? "." : folder));
    if (base.Get() < 0) return failed(errno);
    const auto [parentName, last] = SplitLastPart(name);
    // A name ending in "/" or "." has no file to open.
    if (last.empty() || last == ".") return failed(EISDIR);
    std::string parentPath;
    if (parentName == ".") {
        if (!win32::HeldPath(base.Get(), parentPath)) return failed(errno);
    } else {
        std::string checked;
        // Appending "/." makes PathBeneath check the parent's last component as a non-link folder
        // too. For "x/y" it checks x, then y, then stops at ".".
        if (!PathBeneath(base.Get(), parentName + "/.", checked)) return failed(errno);
        // Held only as a check that the parent opens as a non-link folder; it is closed when this
        // block ends.
        const Descriptor parent(HeldFolder(checked));
        if (parent.Get() < 0) return failed(errno);
        parentPath = checked;
    }
    const std::string target = parentPath + "/" + last;

    // Reserved files are refused before anything is opened or created.
    std::vector<ReservedFile> kept;
    Identity parentId, targetId;
    const bool parentKnown = IdentityOf(parentPath, true, parentId);
    const bool targetExists = IdentityOf(target, false, targetId);
    for (const std::string& path : reserved) {
        if (path.empty()) continue;
        ReservedFile r;
        r.exists = IdentityOf(path, true, r.file);
        const auto [reservedFolder, reservedName] = SplitLastPart(path);
        r.folderExists = IdentityOf(reservedFolder, true, r.folder);
        r.name = reservedName;
        kept.push_back(r);
        // Names are compared ignoring ASCII case, so "Log.TXT" matches "log.txt".
        const bool sameName = r.name.size() == last.size() &&
                              std::equal(r.name.begin(), r.name.end(), last.begin(), [](char a, char b) {
                                  return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
                              });
        // A match by folder and name also catches a reserved file that does not exist yet; a match
        // by identity catches an existing target reached through another name.
        if ((r.folderExists && parentKnown && r.folder == parentId && sameName) ||
            (r.exists && targetExists && r.file == targetId))
            return Refusal::Reserved;
    }

    win32::OpenFileFacts facts;
    win32::Handle file;
    if (access == Access::Read) {
        file = OpenNoLink(target, GENERIC_READ, OPEN_EXISTING, facts);
    } else {
        // OPEN_ALWAYS creates the target when it is absent, so write and append modes can make a
        // new file.
        file = OpenNoLink(target, access == Access::Append ? FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES
                                                           : GENERIC_WRITE,
                          OPEN_ALWAYS, facts);
    }
    if (!file.Valid()) return failed(errno);
    // Devices, pipes and folders are refused even after they have opened.
    if (!facts.onDisk || facts.folder) return failed(facts.folder ? EISDIR : EINVAL);
    // The identity is now known even for a file that was just created, so the reserved list is
    // checked once more on what was actually opened.
    for (const ReservedFile& r : kept)
        if (r.exists && r.file == Identity{facts.volume, facts.index}) return Refusal::Reserved;
    if (access == Access::Replace) {
        // Replace empties the file only after every reserved check, so a reserved file is never
        // truncated.
        FILE_END_OF_FILE_INFO empty{};
        if (!SetFileInformationByHandle(file.Get(), FileEndOfFileInfo, &empty, sizeof empty)) {
            win32::Failed();
            return failed(errno);
        }
    }
    const int flags = access == Access::Read ? _O_RDONLY : access == Access::Append ? _O_WRONLY | _O_APPEND : _O_WRONLY;
    const int fd = _open_osfhandle(intptr_t(file.Get()), flags | _O_BINARY);
    // On failure the still-owned handle closes when file goes out of scope.
    if (fd < 0) return failed(EMFILE);
    file.Release();
    fd_ = Descriptor(fd);
    return Refusal::None;
}

// Reads at most limit + 1 bytes, so a result longer than limit shows that the file exceeded it.
// With limit 10 the loop stops once 11 bytes are held.
bool FolderFile::ReadAll(std::string& bytes, std::size_t limit) {
    bytes.clear();
    if (!fd_.Valid()) return false;
    const HANDLE handle = win32::HandleOf(fd_.Get());
    char buffer[65536];
    while (bytes.size() <= limit) {
        // room never takes bytes past limit + 1: with 3 of limit 10 held, at most 8 more are read.
        const std::size_t room = std::min(sizeof buffer, limit + 1 - bytes.size());
        DWORD n = 0;
        if (!ReadFile(handle, buffer, DWORD(room), &n, nullptr)) {
            error_ = win32::ErrnoOf(GetLastError());
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    return true;
}

bool FolderFile::Write(std::string_view bytes) {
    if (!fd_.Valid()) return false;
    const HANDLE handle = win32::HandleOf(fd_.Get());
    while (!bytes.empty()) {
        DWORD written = 0;
        // Each call writes at most 1 GiB so the count fits a DWORD; a partial write is continued
        // from where it stopped.
        if (!WriteFile(handle, bytes.data(), DWORD(std::min<std::size_t>(bytes.size(), 1u << 30)), &written,
                       nullptr)) {
            error_ = win32::ErrnoOf(GetLastError());
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace platform
