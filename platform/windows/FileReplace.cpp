#include "platform/FileReplace.h"

#include "platform/windows/Win32Files.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <unordered_set>
#include <vector>
#include <utility>

// Windows keeps who may read and write a file in access lists that a new
// file inherits from its folder, not in mode bits: the modes asked for here
// are left to the folder's list (an installation gives its data folders to
// the till's users). What the POSIX side has from rename, fsync and flock,
// this side has from a rename with POSIX semantics (which replaces a file
// that others hold open) or else MoveFileExW, from FlushFileBuffers, and
// from LockFileEx on a hidden companion of the file (".NAME.lock"), which
// readers never open.

namespace platform {

namespace {

std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string ReplacedFolderOf(const std::string& path) {
    const auto slash = LastSeparator(path);
    if (slash == std::string::npos)
        return ".";
    if (slash == 0 || (slash == 2 && path[1] == ':'))
        return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string ReplacedBaseOf(const std::string& path) {
    const auto slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return !folder.empty() && (folder.back() == '/' || folder.back() == '\\') ? folder + name : folder + "/" + name;
}

// File names compare without regard to ASCII case, as Windows names them.
bool SameFileName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The temporary name of a replacement: "." + the file's name + "." + six
// letters or digits.
constexpr std::size_t kReplaceRandom = 6;

bool IsReplaceTempOf(const std::string& name, const std::string& base) {
    const std::string head = "." + base + ".";
    if (name.size() != head.size() + kReplaceRandom || !SameFileName(name.substr(0, head.size()), head))
        return false;
    for (std::size_t i = head.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A handle given to the C library as a descriptor, which a close lets go;
// -1 with errno when there is no handle.
int DescriptorOf(win32::Handle handle, int flags) {
    if (!handle.Valid())
        return -1;
    const int fd = _open_osfhandle(intptr_t(handle.Get()), flags | _O_BINARY);
    if (fd >= 0)
        handle.Release();
    else
        errno = EMFILE;
    return fd;
}

// The temporary files this process is writing at the moment: a listing for
// leftovers (another thread's engine starting) leaves them alone.
class ReplaceTempsInUse {
public:
    static ReplaceTempsInUse& OfProcess() {
        static ReplaceTempsInUse* const files = new ReplaceTempsInUse;  // never destroyed: used until the end
        return *files;
    }
    // A new file of the name prefix + six letters or digits, for this
    // process alone until it is renamed; noted in use.
    win32::Handle Make(const std::string& prefix, std::string& path) {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        const std::lock_guard<std::mutex> guard(lock_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = prefix;
            for (std::size_t i = 0; i < kReplaceRandom; ++i)
                name += kLetters[draw_() % (sizeof kLetters - 1)];
            win32::Handle handle(CreateFileW(win32::WidePath(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                             win32::kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (handle.Valid()) {
                paths_.insert(name);
                path = std::move(name);
                return handle;
            }
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
                win32::Failed();
                return handle;
            }
        }
        errno = EEXIST;
        return win32::Handle();
    }
    void Forget(const std::string& path) {
        const std::lock_guard<std::mutex> guard(lock_);
        paths_.erase(path);
    }
    // Removes the file unless it is in use; true when it went.
    bool RemoveUnlessInUse(const std::string& path) {
        const std::lock_guard<std::mutex> guard(lock_);
        return paths_.count(path) == 0 && DeleteFileW(win32::WidePath(path).c_str());
    }

private:
    ReplaceTempsInUse() : draw_(std::random_device{}() ^ (std::uint64_t(GetCurrentProcessId()) << 32) ^ GetTickCount64()) {}

    std::mutex lock_;
    std::mt19937_64 draw_;
    std::unordered_set<std::string> paths_;
};

// A new temporary file beside the one it replaces, noted in use until it
// is destroyed.
class ReplaceTemp {
public:
    ReplaceTemp(const std::string& folder, const std::string& base) {
        handle_ = ReplaceTempsInUse::OfProcess().Make(InFolder(folder, "." + base + "."), path_);
    }
    ~ReplaceTemp() {
        handle_.Close();
        if (!path_.empty())
            ReplaceTempsInUse::OfProcess().Forget(path_);
    }
    ReplaceTemp(const ReplaceTemp&) = delete;
    ReplaceTemp& operator=(const ReplaceTemp&) = delete;

    HANDLE Get() const { return handle_.Get(); }
    bool Valid() const { return handle_.Valid(); }
    const std::string& Path() const { return path_; }
    bool Close() { return handle_.Close(); }

private:
    win32::Handle handle_;
    std::string path_;
};

// Writes all bytes at the handle's position; false with errno.
bool WriteWhole(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr))
            return win32::Failed();
        bytes.remove_prefix(written);
    }
    return true;
}

// Gives the open temporary file the name target, replacing what bears it.
// With POSIX semantics (Windows 10 and later, on NTFS) the rename succeeds
// while others hold the old file open (readers, the writer's lock); where
// the system lacks them, MoveFileExW does it, tried again for a moment
// while a reader has the old file open.
bool RenameOver(ReplaceTemp& temp, const std::string& target) {
    const std::wstring wide = win32::WidePath(target);
    // FILE_RENAME_INFO with its flags, laid out as the system reads it.
    struct RenameInfo {
        DWORD flags;
        HANDLE root;
        DWORD length;
        WCHAR name[1];
    };
    std::vector<unsigned char> buffer(sizeof(RenameInfo) + wide.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
    info->flags = 0x1 | 0x2;  // replace if it exists, with POSIX semantics
    info->root = nullptr;
    info->length = DWORD(wide.size() * sizeof(WCHAR));
    std::copy(wide.begin(), wide.end(), info->name);
    if (SetFileInformationByHandle(temp.Get(), FILE_INFO_BY_HANDLE_CLASS(22) /* FileRenameInfoEx */, info,
                                   DWORD(buffer.size())))
        return temp.Close();
    if (!temp.Close())
        return false;
    const std::wstring from = win32::WidePath(temp.Path());
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt >= 50)
            return win32::Failed();
        Sleep(10);
    }
}

// Facts of what a path names; false with errno. With follow, a link is
// followed; without, a link is itself examined (and is no regular file).
bool NamedFacts(const std::string& path, bool follow, win32::OpenFileFacts& facts, bool& link) {
    link = false;
    const win32::Handle handle =
        win32::OpenPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle.Valid() || !win32::FactsOf(handle.Get(), facts))
        return false;
    if (!follow) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (GetFileInformationByHandleEx(handle.Get(), FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && tag.ReparseTag == IO_REPARSE_TAG_SYMLINK)
            link = true;
    }
    return true;
}

// What stat would say of a file with these facts, as far as Windows has it.
void StatOf(const win32::OpenFileFacts& facts, bool link, struct stat& out) {
    out = {};
    out.st_dev = decltype(out.st_dev)(facts.volume);
    out.st_ino = decltype(out.st_ino)(facts.index);
    out.st_nlink = 1;
    out.st_mode = link ? 0 : !facts.onDisk ? S_IFCHR : facts.folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    out.st_size = decltype(out.st_size)(facts.size);
    out.st_mtime = win32::TimeOf(facts.written).tv_sec;
    out.st_ctime = win32::TimeOf(facts.changed).tv_sec;
    out.st_atime = out.st_mtime;
}

// RemoveReplaceLeftovers for the files of one folder named bases.
int RemoveLeftoversIn(const std::string& folder, const std::vector<std::string>& bases) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(win32::WidePath(InFolder(folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int removed = 0;
    do {
        // Regular files only: never a link or a folder that bears such a name.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::string name = win32::Utf8(found.cFileName);
        const auto isTemp = [&name](const std::string& base) { return IsReplaceTempOf(name, base); };
        if (std::none_of(bases.begin(), bases.end(), isTemp))
            continue;
        if (ReplaceTempsInUse::OfProcess().RemoveUnlessInUse(InFolder(folder, name)))
            ++removed;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return removed;
}

}  // namespace

std::string ResolvedFile(const std::string& path) {
    win32::OpenFileFacts facts;
    bool link = false;
    if (!NamedFacts(path, false, facts, link) || !link)
        return path;
    const win32::Handle handle = win32::OpenPath(path, FILE_READ_ATTRIBUTES);
    if (!handle.Valid())
        return path;
    std::wstring name(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle.Get(), name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED);
    if (n >= name.size()) {
        name.resize(n + 1);
        n = GetFinalPathNameByHandleW(handle.Get(), name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED);
    }
    if (n == 0 || n >= name.size())
        return path;
    name.resize(n);
    return win32::SlashedPath(name);
}

FileWriteLock::FileWriteLock(const std::string& path, unsigned, bool, LockWait wait) {
    {
        // The file itself is made when missing, as writers expect.
        win32::OpenFileFacts facts;
        const win32::Handle file = win32::OpenPath(path, GENERIC_READ, OPEN_ALWAYS);
        if (!file.Valid() || !win32::FactsOf(file.Get(), facts))
            return;
        if (facts.folder) {
            // A folder of that name: no file to write.
            errno = EISDIR;
            return;
        }
    }
    // The lock is held on a hidden companion beside the file, never on the
    // file: Windows before 10 replaces no file that a handle holds open,
    // the lock holder's own included. The companion is never replaced, so
    // the lock is always on the one that every writer of the file meets.
    const std::string companion = InFolder(ReplacedFolderOf(path), "." + ReplacedBaseOf(path) + ".lock");
    win32::Handle handle(CreateFileW(win32::WidePath(companion).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     win32::kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!handle.Valid()) {
        win32::Failed();
        return;
    }
    OVERLAPPED where{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait == LockWait::DontWait ? LOCKFILE_FAIL_IMMEDIATELY : 0);
    if (!LockFileEx(handle.Get(), flags, 0, 1, 0, &where)) {
        const DWORD error = GetLastError();
        errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : win32::ErrnoOf(error);
        return;
    }
    fd_ = DescriptorOf(std::move(handle), _O_RDWR);  // its close lets the lock go
}

FileWriteLock::~FileWriteLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ExamineResolvedFile(const std::string& path, std::string& file, struct stat& facts) {
    file = path;
    win32::OpenFileFacts found;
    bool link = false;
    if (!NamedFacts(path, false, found, link))
        return false;
    if (link) {
        file = ResolvedFile(path);
        if (!NamedFacts(file, true, found, link))
            return false;
    }
    StatOf(found, false, facts);
    return true;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned newFileMode, Durability durability) {
    return ReplaceFile(path, bytes, newFileMode, durability, nullptr);
}

bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned, Durability durability,
                 const struct stat*) {
    ReplaceTemp temp(ReplacedFolderOf(path), ReplacedBaseOf(path));
    if (!temp.Valid())
        return false;
    const bool synced = durability == Durability::Synced;
    if (WriteWhole(temp.Get(), bytes) && (!synced || FlushFileBuffers(temp.Get()) || win32::Failed()) &&
        RenameOver(temp, path))
        return true;
    const int failure = errno;  // what went wrong, for the caller's message
    temp.Close();
    DeleteFileW(win32::WidePath(temp.Path()).c_str());
    errno = failure;
    return false;
}

bool SyncFile(const std::string& path) {
    // A rename reaches the disk with the move itself (MOVEFILE_WRITE_THROUGH):
    // the folder needs nothing of its own.
    const win32::Handle handle = win32::OpenPath(path, GENERIC_WRITE);
    if (!handle.Valid())
        return false;
    return FlushFileBuffers(handle.Get()) || win32::Failed();
}

bool SyncResolvedFile(const std::string& path) { return SyncFile(ResolvedFile(path)); }

namespace {

// One write over the first bytes of the open file whose facts are given,
// when its size is one that sizeFits accepts.
template <typename SizeFits>
bool WriteOverHandle(HANDLE handle, const win32::OpenFileFacts& facts, std::string_view bytes, Durability durability,
                     SizeFits sizeFits) {
    if (!facts.onDisk || facts.folder || !sizeFits(std::size_t(facts.size)) || bytes.size() > 0x7FFFFFFF) {
        errno = EINVAL;
        return false;
    }
    OVERLAPPED start{};
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, &start))
        return win32::Failed();
    if (written != bytes.size()) {
        errno = EIO;
        return false;
    }
    return durability == Durability::Unsynced || FlushFileBuffers(handle) || win32::Failed();
}

// Opens the file to write over it, never through a link put in its place.
win32::Handle OpenToWriteOver(const std::string& path, win32::OpenFileFacts& facts) {
    win32::Handle handle =
        win32::OpenPath(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle.Valid())
        return handle;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!win32::FactsOf(handle.Get(), facts))
        return win32::Handle();
    if (GetFileInformationByHandleEx(handle.Get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        errno = ELOOP;
        return win32::Handle();
    }
    return handle;
}

template <typename SizeFits>
bool WriteOverPath(const std::string& path, std::string_view bytes, Durability durability, SizeFits sizeFits) {
    win32::OpenFileFacts facts;
    const win32::Handle handle = OpenToWriteOver(path, facts);
    return handle.Valid() && WriteOverHandle(handle.Get(), facts, bytes, durability, sizeFits);
}

}  // namespace

bool SameSizeFile::Holds(const std::string& path, struct stat& named) const {
    if (fd_ < 0 || path != path_)
        return false;
    win32::OpenFileFacts facts;
    bool link = false;
    if (!NamedFacts(path, false, facts, link) || link || facts.volume != device_ || facts.index != inode_)
        return false;
    StatOf(facts, false, named);
    return true;
}

bool SameSizeFile::Overwrite(const std::string& path, std::string_view bytes, Durability durability, bool keep,
                             bool orEmpty) {
    const auto sizeFits = [&](std::size_t size) { return size == bytes.size() || (orEmpty && size == 0); };
    bool ok = false;
    struct stat named{};
    if (Holds(path, named)) {
        win32::OpenFileFacts facts;
        ok = win32::FactsOf(win32::HandleOf(fd_), facts) && WriteOverHandle(win32::HandleOf(fd_), facts, bytes, durability, sizeFits);
    } else {
        Close();
        win32::OpenFileFacts facts;
        win32::Handle handle = OpenToWriteOver(path, facts);
        ok = handle.Valid() && WriteOverHandle(handle.Get(), facts, bytes, durability, sizeFits);
        if (ok && keep) {
            fd_ = DescriptorOf(std::move(handle), _O_WRONLY);
            ok = fd_ >= 0;
            path_ = path;
            device_ = facts.volume;
            inode_ = facts.index;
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
    return FlushFileBuffers(win32::HandleOf(fd_)) || win32::Failed();
}

bool OverwriteSameSize(const std::string& path, std::string_view bytes, Durability durability) {
    return WriteOverPath(path, bytes, durability, [&](std::size_t size) { return size == bytes.size(); });
}

bool OverwriteSameSizeOrEmpty(const std::string& path, std::string_view bytes, Durability durability) {
    return WriteOverPath(path, bytes, durability,
                         [&](std::size_t size) { return size == bytes.size() || size == 0; });
}

int RemoveReplaceLeftovers(const std::vector<std::string>& paths) {
    // The files' names by folder, so that a folder is listed only once.
    std::map<std::string, std::vector<std::string>> bases;
    for (const std::string& path : paths)
        if (!ReplacedBaseOf(path).empty())
            bases[ReplacedFolderOf(path)].push_back(ReplacedBaseOf(path));
    int removed = 0;
    for (const auto& [folder, names] : bases)
        removed += RemoveLeftoversIn(folder, names);
    return removed;
}

bool RemoveFile(const std::string& path) {
    if (DeleteFileW(win32::WidePath(path).c_str()))
        return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return true;
    errno = win32::ErrnoOf(error);
    return false;
}

int OpenCreating(int folder, const char* path, int flags, unsigned) {
    // A name below a folder held open (FolderFile) is made from that
    // folder's path; a negative folder stands for the current one.
    std::string name = path ? path : "";
    const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
    if (folder >= 0 && !absolute) {
        std::string base;
        if (!win32::HeldPath(folder, base))
            return -1;
        name = InFolder(base, name);
    }
    const int accessMode = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
    DWORD access = accessMode == _O_RDONLY ? GENERIC_READ
                   : accessMode == _O_WRONLY ? GENERIC_WRITE
                                             : GENERIC_READ | GENERIC_WRITE;
    // Appending: every write goes to the end of the file as one piece, even
    // beside writers of other processes.
    if (flags & _O_APPEND)
        access = (access & ~GENERIC_WRITE) | FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
    win32::Handle handle(CreateFileW(win32::WidePath(name).c_str(), access, win32::kShareAll, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.Valid()) {
        win32::Failed();
        return -1;
    }
    if ((flags & _O_TRUNC) && GetLastError() == ERROR_ALREADY_EXISTS) {
        FILE_END_OF_FILE_INFO empty{};
        if (!SetFileInformationByHandle(handle.Get(), FileEndOfFileInfo, &empty, sizeof empty)) {
            win32::Failed();
            return -1;
        }
    }
    return DescriptorOf(std::move(handle), flags & (_O_RDONLY | _O_WRONLY | _O_RDWR | _O_APPEND));
}

bool WriteDataFile(const std::string& path, std::string_view bytes, bool append) {
    const int fd = OpenCreating(-1, path.c_str(), _O_WRONLY | (append ? _O_APPEND : _O_TRUNC));
    if (fd < 0)
        return false;
    const bool written = WriteWhole(win32::HandleOf(fd), bytes);
    return ::close(fd) == 0 && written;
}

void CreateDataFile(const std::string& path) {
    // CREATE_NEW: a name that is taken is not opened at all.
    const win32::Handle handle(CreateFileW(win32::WidePath(path).c_str(), GENERIC_WRITE, win32::kShareAll, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool MakeDataFolder(const std::string& path, unsigned) {
    return CreateDirectoryW(win32::WidePath(path).c_str(), nullptr) || win32::Failed();
}

bool MakeFoldersExactly(const std::string& path, unsigned mode) {
    if (path.empty())
        return true;
    const DWORD attributes = GetFileAttributesW(win32::WidePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return true;
        errno = ENOTDIR;
        return false;
    }
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    const std::string parent = ReplacedFolderOf(trimmed);
    if (parent != trimmed && parent != "." && !MakeFoldersExactly(parent, mode))
        return false;
    if (CreateDirectoryW(win32::WidePath(trimmed).c_str(), nullptr))
        return true;
    const DWORD error = GetLastError();
    const DWORD now = GetFileAttributesW(win32::WidePath(trimmed).c_str());
    if (error == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    errno = win32::ErrnoOf(error);
    return false;
}

bool SetFileModeExactly(const std::string& path, unsigned, bool create) {
    // Only a regular file is accepted, never through a link; its access
    // list stays the one it has.
    const win32::Handle handle = win32::OpenPath(path, FILE_READ_ATTRIBUTES, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                                 FILE_FLAG_OPEN_REPARSE_POINT);
    win32::OpenFileFacts facts;
    if (!handle.Valid() || !win32::FactsOf(handle.Get(), facts))
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool link = GetFileInformationByHandleEx(handle.Get(), FileAttributeTagInfo, &tag, sizeof tag) &&
                      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!facts.onDisk || facts.folder || link) {
        errno = EINVAL;
        return false;
    }
    return true;
}

}  // namespace platform
