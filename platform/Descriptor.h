// A file descriptor owned by one object: closed when the object goes away
// or is given another, handed on by moving. Used inside platform/ only. On
// Windows it is a descriptor of the C run-time (_open, _close).
#pragma once

#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace platform {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.Release();
        }
        return *this;
    }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    // Closes what is held; false, with errno, when the system reports a
    // failure at close (the descriptor is given up either way).
    bool Close() {
        if (fd_ < 0) return true;
#ifdef _WIN32
        return ::_close(Release()) == 0;
#else
        return ::close(Release()) == 0;
#endif
    }

private:
    int fd_;
};

}  // namespace platform
