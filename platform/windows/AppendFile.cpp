#include "platform/AppendFile.h"

#include "platform/FileReplace.h"
#include "platform/windows/Win32Files.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace platform {

bool AppendFile::Open(const std::string& path, bool empty) {
    Close();
    // Opened for appending only: the system puts every write at the end of
    // the file as one piece, also beside other processes' writes.
    fd_ = Descriptor(OpenCreating(-1, path.c_str(), _O_WRONLY | _O_APPEND | (empty ? _O_TRUNC : 0)));
    if (!fd_.Valid()) {
        lastError_ = errno;
        return false;
    }
    return true;
}

void AppendFile::Close() { fd_.Close(); }

bool AppendFile::Write(std::initializer_list<std::string_view> pieces) {
    if (!fd_.Valid()) {
        lastError_ = EBADF;
        return false;
    }
    // Windows has no gathering write to a file: the pieces are joined, so
    // that they still land together in one write.
    std::size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    std::string line;
    line.reserve(size);
    for (std::string_view piece : pieces) line.append(piece);
    const HANDLE handle = HANDLE(_get_osfhandle(fd_.Get()));
    std::string_view rest = line;
    while (!rest.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, rest.data(), DWORD(rest.size() > 0x40000000 ? 0x40000000 : rest.size()), &written,
                       nullptr)) {
            lastError_ = win32::ErrnoOf(GetLastError());
            return false;
        }
        if (written == 0) {
            lastError_ = EIO;
            return false;
        }
        rest.remove_prefix(written);
    }
    return true;
}

}  // namespace platform
