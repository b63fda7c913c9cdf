#include "platform/FileAccess.h"

#include "platform/FileReplace.h"
#include "platform/windows/Win32Files.h"

#include <atomic>
#include <cerrno>
#include <system_error>

namespace platform {

namespace {

// The open file's facts; false with errno.
bool OpenedFacts(const win32::Handle& handle, win32::OpenFileFacts& facts) {
    return handle.Valid() && win32::FactsOf(handle.Get(), facts);
}

}  // namespace

std::string ReadError(const std::string& path) {
    if (path.empty()) return ErrorText(ENOENT);
    const win32::Handle handle = win32::OpenPath(path, GENERIC_READ);
    win32::OpenFileFacts facts;
    if (!OpenedFacts(handle, facts)) return ErrorText(errno);
    // A folder opens for reading; reading it is what fails.
    return facts.folder ? ErrorText(EISDIR) : std::string();
}

std::string FolderWriteError(const std::string& folder) {
    // What the folder's access list, a read-only medium or a share allows
    // shows only when a file is made: a hidden file of a name nobody else
    // uses is made and goes again as it is closed.
    const std::string where = folder.empty() ? "." : folder;
    const DWORD attributes = GetFileAttributesW(win32::WidePath(where).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        win32::Failed();
        return ErrorText(errno);
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ErrorText(ENOTDIR);
    static std::atomic<unsigned> probes{0};
    const std::string probe = where + "/.orvan-write-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(probes.fetch_add(1)) + ".tmp";
    const win32::Handle handle(CreateFileW(win32::WidePath(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                           CREATE_NEW,
                                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                           nullptr));
    if (!handle.Valid()) {
        win32::Failed();
        return ErrorText(errno);
    }
    return {};
}

std::optional<char> FirstByte(const std::string& path) {
    const win32::Handle handle = win32::OpenPath(path, GENERIC_READ);
    if (!handle.Valid())
        return std::nullopt;
    char byte = 0;
    DWORD got = 0;
    if (!ReadFile(handle.Get(), &byte, 1, &got, nullptr) || got != 1)
        return std::nullopt;
    return byte;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& error) {
    const win32::Handle handle = win32::OpenPath(path, GENERIC_READ);
    win32::OpenFileFacts facts;
    if (!OpenedFacts(handle, facts)) {
        error = ErrorText(errno);
        return std::nullopt;
    }
    if (!facts.onDisk || facts.folder) {
        // A device or a pipe is never read from.
        error = "not a regular file";
        return std::nullopt;
    }
    if (facts.size > maxBytes) {
        error = "larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    // The file may grow meanwhile: never more than maxBytes are taken.
    std::string bytes(maxBytes + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t room = bytes.size() - got;
        DWORD n = 0;
        if (!ReadFile(handle.Get(), bytes.data() + got, DWORD(room > 0x40000000 ? 0x40000000 : room), &n, nullptr)) {
            win32::Failed();
            error = ErrorText(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        got += n;
    }
    if (got > maxBytes) {
        error = "larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    bytes.resize(got);
    return bytes;
}

std::string ErrorText(int error) {
    // The C library here knows the errors of its own first list only; the
    // others read as the system's callers know them elsewhere.
    switch (error) {
        case EWOULDBLOCK: return "Resource temporarily unavailable";
        case ELOOP: return "Too many levels of symbolic links";
        case ETIMEDOUT: return "Connection timed out";
        case ECONNREFUSED: return "Connection refused";
        case ECONNRESET: return "Connection reset by peer";
        case ECONNABORTED: return "Software caused connection abort";
        case EHOSTUNREACH: return "No route to host";
        case ENETUNREACH: return "Network is unreachable";
        case ENETDOWN: return "Network is down";
        case ENOTCONN: return "Transport endpoint is not connected";
        case EADDRINUSE: return "Address already in use";
        case EADDRNOTAVAIL: return "Cannot assign requested address";
        case EINPROGRESS: return "Operation now in progress";
        case EALREADY: return "Operation already in progress";
        case ECANCELED: return "Operation canceled";
        case ENOTSUP: return "Operation not supported";
        case EOVERFLOW: return "Value too large for defined data type";
        case EPROTO: return "Protocol error";
        case ETIME: return "Timer expired";
        case ESTALE: return "Stale file handle";
        default: return std::generic_category().message(error);
    }
}

}  // namespace platform
