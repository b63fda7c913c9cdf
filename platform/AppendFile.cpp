// What appending to a file is on every system: the pieces of a line go to
// the file in one write.
#include "platform/AppendFile.h"

#include <cerrno>

#include "platform/IoPieces.h"

namespace platform {

namespace {

// More pieces than any caller writes at once.
constexpr std::size_t kMaxPieces = 8;

}  // namespace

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
        const std::ptrdiff_t n = WriteGathered(fd_.Get(), line.Next(), line.Count());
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
