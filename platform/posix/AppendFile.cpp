#include "platform/AppendFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/FileReplace.h"
#include "platform/IoPieces.h"

namespace platform {

namespace {

// More pieces than any caller writes at once.
constexpr std::size_t kMaxPieces = 8;

}  // namespace

bool AppendFile::Open(const std::string& path, bool empty) {
    Close();
    fd_ = Descriptor(OpenCreating(AT_FDCWD, path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (empty ? O_TRUNC : 0)));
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
    IoPieces<kMaxPieces> line;
    if (!line.Set(pieces)) {
        lastError_ = EINVAL;
        return false;
    }
    while (!line.Done()) {
        const ssize_t n = ::writev(fd_.Get(), line.Next(), line.Count());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError_ = n < 0 ? errno : EIO;
            return false;
        }
        line.Advance(std::size_t(n));
    }
    return true;
}

}  // namespace platform
