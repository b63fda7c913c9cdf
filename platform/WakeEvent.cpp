/*
 * Makes an eventfd counter when constructed (non-blocking, closed on exec). Raise adds one so the
 * descriptor turns readable, Clear reads it back to zero, and the destructor closes it.
 */
#include "platform/WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::Raise() {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // A counter already at its limit is raised anyway.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

// One read takes the whole counter back to zero; on a counter already at zero the non-blocking
// read just fails.
void WakeEvent::Clear() {
    if (fd_ < 0) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

}  // namespace platform
