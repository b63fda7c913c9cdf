#include "platform/WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

WakeEvent::~WakeEvent() {
    if (made_ && fd_ >= 0) ::close(fd_);
}

int WakeEvent::Fd() const {
    std::call_once(making_, [this] {
        fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        made_ = true;
    });
    return fd_;
}

void WakeEvent::Raise() {
    const int fd = Fd();
    if (fd < 0) return;
    const std::uint64_t one = 1;
    // A counter already at its limit is raised anyway.
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void WakeEvent::Clear() {
    // Not made yet: never raised, nothing to clear. A Raise making it at
    // this moment comes after this Clear.
    if (!made_ || fd_ < 0) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

}  // namespace platform
