#include "platform/AppendFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/IoPieces.h"

namespace platform {

namespace {

// More pieces than any caller writes at once.
constexpr std::size_t kMaxPieces = 8;

}  // namespace

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

void AppendFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool AppendFile::Write(std::initializer_list<std::string_view> pieces) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    IoPieces<kMaxPieces> line;
    if (!line.Set(pieces)) {
        lastError_ = EINVAL;
        return false;
    }
    while (!line.Done()) {
        const ssize_t n = ::writev(fd_, line.Next(), line.Count());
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
