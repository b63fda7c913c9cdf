#include "platform/AppendFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "platform/FileReplace.h"
#include "platform/IoPieces.h"

namespace platform {

namespace {

// More pieces than any caller writes at once.
constexpr std::size_t kMaxPieces = 8;

}  // namespace

AppendFile::~AppendFile() { Close(); }

AppendFile::AppendFile(AppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lastError_(other.lastError_) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        lastError_ = other.lastError_;
    }
    return *this;
}

bool AppendFile::Open(const std::string& path, bool empty) {
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (empty ? O_TRUNC : 0),
                 mode_t(kDataFileMode));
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
