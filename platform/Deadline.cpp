#include "platform/Deadline.h"

#include <cerrno>
#include <climits>

#include <poll.h>

namespace platform {

Deadline Deadline::After(std::uint64_t ms) {
    constexpr std::uint64_t kLongest = 100ull * 366 * 24 * 3600 * 1000;
    Deadline d;
    if (ms <= kLongest) d.at_ = Clock::now() + std::chrono::milliseconds(ms);
    return d;
}

const Deadline& Deadline::Earlier(const Deadline& a, const Deadline& b) {
    if (!a.at_) return b;
    if (!b.at_) return a;
    return *a.at_ <= *b.at_ ? a : b;
}

int Deadline::PollTimeout() const {
    if (!at_) return -1;
    const auto left = *at_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool Deadline::Expired() const { return at_ && Clock::now() >= *at_; }

int WaitFor(int fd, short events, const Deadline& deadline) { return WaitFor(fd, events, deadline, -1); }

int WaitFor(int fd, short events, const Deadline& deadline, int interruptFd) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {interruptFd, POLLIN, 0}};
        const int timeout = deadline.PollTimeout();
        const int r = poll(p, interruptFd >= 0 ? 2 : 1, timeout);
        if (r > 0) {
            if (p[1].revents != 0) {
                errno = ECANCELED;
                return -1;
            }
            return 1;
        }
        if (r == 0) {
            // poll may wake a little early on coarse clocks; only the
            // deadline decides.
            if (deadline.Expired() || timeout == 0) return 0;
            continue;
        }
        if (errno != EINTR) return -1;
    }
}

void Pause(unsigned waitMs, int interruptFd) { WaitFor(interruptFd, POLLIN, Deadline::After(waitMs)); }

bool WaitReadable(int fd, unsigned waitMs) { return WaitFor(fd, POLLIN, Deadline::After(waitMs)) == 1; }

}  // namespace platform
