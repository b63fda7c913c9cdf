// Pieces of one write handed to the system together (writev, sendmsg), and
// carrying on after a write that the system took only in part. Used inside
// platform/ only.
//
// Windows has no gathered write on a C run-time descriptor: there iovec is
// a record of this header with the same two fields, and WriteGathered joins
// the pieces and writes them with one call, so that a line appended to a
// file still lands in one piece.
#pragma once

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#ifdef _WIN32
#include <io.h>

#include <string>
#else
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32
struct iovec {
    void* iov_base;
    std::size_t iov_len;
};
#endif

// Writes all bytes to a blocking descriptor, carrying on after interrupted
// and partial writes. False on failure (errno set).
inline bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
        // The run-time's write takes an unsigned int count.
        const unsigned part = bytes.size() < 0x40000000u ? unsigned(bytes.size()) : 0x40000000u;
        const int n = ::_write(fd, bytes.data(), part);
#else
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes count pieces with one call (writev): the number of bytes written,
// which may stop short of all of them, or -1 (errno set).
inline std::ptrdiff_t WriteGathered(int fd, const iovec* pieces, int count) {
#ifdef _WIN32
    std::string joined;
    for (int i = 0; i < count; ++i) joined.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
    if (joined.size() > 0x40000000u) joined.resize(0x40000000u);
    return ::_write(fd, joined.data(), unsigned(joined.size()));
#else
    return ::writev(fd, pieces, count);
#endif
}

template <std::size_t Capacity>
class IoPieces {
public:
    // Empty pieces are left out. False when there are more than Capacity.
    bool Set(std::initializer_list<std::string_view> pieces) {
        count_ = 0;
        next_ = vector_;
        for (std::string_view piece : pieces) {
            if (piece.empty()) continue;
            if (count_ == Capacity) return false;
            vector_[count_++] = iovec{const_cast<char*>(piece.data()), piece.size()};
        }
        return true;
    }
    // What is still to go.
    iovec* Next() { return next_; }
    int Count() const { return int(count_); }
    bool Done() const { return count_ == 0; }
    // Takes off the first written bytes.
    void Advance(std::size_t written) {
        while (count_ > 0 && written >= next_->iov_len) {
            written -= next_->iov_len;
            ++next_;
            --count_;
        }
        if (count_ > 0) {
            next_->iov_base = static_cast<char*>(next_->iov_base) + written;
            next_->iov_len -= written;
        }
    }

private:
    iovec vector_[Capacity];
    iovec* next_ = vector_;
    std::size_t count_ = 0;
};

}  // namespace platform
