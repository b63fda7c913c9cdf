// Pieces of one write handed to the system together (writev, sendmsg), and
// carrying on after a write that the system took only in part. Used inside
// platform/ only.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include <sys/uio.h>

namespace platform {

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
