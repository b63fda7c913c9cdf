// The waits declared in Deadline.h, apart from the deadline itself, so that
// a program that only keeps time (a dialogs library) links no poll().
#include "platform/Deadline.h"

#include <cerrno>

#include <poll.h>

namespace platform {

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
