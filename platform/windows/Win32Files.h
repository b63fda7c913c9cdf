// What the Windows stand-ins share: paths and texts between the system's
// UTF-8 strings and the Windows API's UTF-16, a Windows error as the errno
// value callers test, and the facts of an open file. Used inside
// platform/windows/ only.
#pragma once

#include <windows.h>
// The Windows API's ReplaceFile macro would rename platform::ReplaceFile.
#undef ReplaceFile

#include <io.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

namespace platform::win32 {

inline std::wstring Utf16(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

inline std::string Utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A path as the Windows API takes it: UTF-16 with backslashes (the loader
// takes no forward slashes).
inline std::wstring WidePath(std::string_view path) {
    std::wstring wide = Utf16(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    return wide;
}

// A path the system gave, as the rest of the tree spells paths: UTF-8 with
// forward slashes, without the "\\?\" prefix of long names.
inline std::string SlashedPath(std::wstring_view path) {
    std::wstring text(path);
    if (text.rfind(L"\\\\?\\UNC\\", 0) == 0)
        text = L"\\\\" + text.substr(8);
    else if (text.rfind(L"\\\\?\\", 0) == 0)
        text = text.substr(4);
    std::string out = Utf8(text);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// The errno value of a Windows error, as the C library's callers expect it.
inline int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_MOD_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW: return ENAMETOOLONG;
        case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_BAD_EXE_FORMAT: return ENOEXEC;
        case ERROR_IO_PENDING: return EWOULDBLOCK;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED: return EINVAL;
        default: return EIO;
    }
}

// errno set from the calling thread's last Windows error; false, so that
// a failing step can end with "return Failed();".
inline bool Failed() {
    errno = ErrnoOf(GetLastError());
    return false;
}

// A handle closed when the object goes away.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.Release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.Release();
        }
        return *this;
    }

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // False, with errno, when the system reports a failure at close.
    bool Close() {
        if (!Valid()) return true;
        return CloseHandle(Release()) ? true : Failed();
    }

private:
    HANDLE handle_;
};

// Every sharing mode: readers and writers of the system's own files never
// keep one another out, and a file that is open may still be replaced by a
// rename or removed.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// CreateFileW of path with every sharing mode; a folder opens too (backup
// semantics), so that callers tell a folder from a missing file. Links are
// followed. errno is set when the handle is not valid.
inline Handle OpenPath(const std::string& path, DWORD access, DWORD disposition = OPEN_EXISTING,
                       DWORD flags = 0) {
    if (path.empty()) {
        errno = ENOENT;
        return Handle();
    }
    Handle handle(CreateFileW(WidePath(path).c_str(), access, kShareAll, nullptr, disposition,
                              flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.Valid()) Failed();
    return handle;
}

// What the file system tells of an open file.
struct OpenFileFacts {
    bool onDisk = false;   // a file or folder (not a device or a pipe)
    bool folder = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;  // the file's number on its volume
    std::uint64_t size = 0;
    FILETIME created{}, written{}, changed{};
};

// The facts of the open file; false with errno when they cannot be had.
inline bool FactsOf(HANDLE handle, OpenFileFacts& facts) {
    facts = OpenFileFacts{};
    if (GetFileType(handle) != FILE_TYPE_DISK) return true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return Failed();
    facts.onDisk = true;
    facts.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.volume = info.dwVolumeSerialNumber;
    facts.index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.created = info.ftCreationTime;
    facts.written = info.ftLastWriteTime;
    // The change time (content, attributes, security) where the file system
    // keeps one; else the last write.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) && basic.ChangeTime.QuadPart != 0) {
        facts.changed.dwLowDateTime = DWORD(basic.ChangeTime.QuadPart & 0xFFFFFFFF);
        facts.changed.dwHighDateTime = DWORD(std::uint64_t(basic.ChangeTime.QuadPart) >> 32);
    } else {
        facts.changed = info.ftLastWriteTime;
    }
    return true;
}

// 100-nanosecond ticks from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ULL;

inline timespec TimeOf(const FILETIME& time) {
    const std::uint64_t ticks = (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    const std::int64_t since = std::int64_t(ticks) - std::int64_t(kUnixEpochTicks);
    std::int64_t seconds = since / 10000000;
    std::int64_t rest = since % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    timespec out{};
    out.tv_sec = time_t(seconds);
    out.tv_nsec = long(rest * 100);
    return out;
}

// Seconds since 1970-01-01 UTC now.
inline std::int64_t UnixNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return std::int64_t(TimeOf(now).tv_sec);
}

// The system handle of a C run-time descriptor; INVALID_HANDLE_VALUE for none.
inline HANDLE HandleOf(int fd) { return fd < 0 ? INVALID_HANDLE_VALUE : HANDLE(_get_osfhandle(fd)); }

// The path of the file or folder open at fd, as the tree spells paths;
// false with errno.
inline bool HeldPath(int fd, std::string& path) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    std::wstring name(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED);
    if (n >= name.size()) {
        name.resize(n + 1);
        n = GetFinalPathNameByHandleW(handle, name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED);
    }
    if (n == 0 || n >= name.size())
        return Failed();
    name.resize(n);
    path = SlashedPath(name);
    return true;
}


}  // namespace platform::win32
