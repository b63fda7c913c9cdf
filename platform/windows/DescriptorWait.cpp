// The waits declared in Deadline.h on Windows. The descriptors are sockets
// (a TcpClient's, a TcpListener's, a WakeEvent's), waited on with select:
// unlike WSAPoll, it reports a connection attempt that failed (in the
// exception set) on every Windows version.
#include "platform/Deadline.h"

#include "platform/windows/Winsock.h"

#include <cerrno>

#include <windows.h>

namespace platform {

namespace {

// Sleeps in slices of at most a day, so that no wait is cut short by the
// range of Sleep's argument.
void SleepUntil(const Deadline& deadline) {
    for (;;) {
        const int left = deadline.PollTimeout(24 * 3600 * 1000);
        if (left == 0) return;
        Sleep(static_cast<DWORD>(left));
    }
}

}  // namespace

int WaitFor(int fd, short events, const Deadline& deadline) { return WaitFor(fd, events, deadline, -1); }

int WaitFor(int fd, short events, const Deadline& deadline, int interruptFd) {
    if (fd < 0 && interruptFd < 0) {
        // Nothing to wait on: select refuses empty sets, poll would sleep.
        SleepUntil(deadline);
        return 0;
    }
    winsock::Start();
    const SOCKET socket = winsock::ToSocket(fd);
    const SOCKET interrupt = winsock::ToSocket(interruptFd);
    for (;;) {
        fd_set reading;
        fd_set writing;
        fd_set failing;
        FD_ZERO(&reading);
        FD_ZERO(&writing);
        FD_ZERO(&failing);
        if (fd >= 0) {
            if (events & POLLIN) FD_SET(socket, &reading);
            if (events & POLLOUT) FD_SET(socket, &writing);
            // A failed connection attempt and urgent data land here: both
            // count as ready, the next call on the socket tells what it was.
            FD_SET(socket, &failing);
        }
        if (interruptFd >= 0) FD_SET(interrupt, &reading);
        const int timeout = deadline.PollTimeout();
        timeval limit{timeout / 1000, (timeout % 1000) * 1000};
        const int r = select(0, &reading, &writing, &failing, timeout < 0 ? nullptr : &limit);
        if (r > 0) {
            if (interruptFd >= 0 && FD_ISSET(interrupt, &reading)) {
                errno = ECANCELED;
                return -1;
            }
            return 1;
        }
        if (r == 0) {
            // select may wake a little early on a coarse clock; only the
            // deadline decides.
            if (deadline.Expired() || timeout == 0) return 0;
            continue;
        }
        const int error = WSAGetLastError();
        if (error == WSAEINTR) continue;
        errno = winsock::Errno(error);
        return -1;
    }
}

void Pause(unsigned waitMs, int interruptFd) { WaitFor(interruptFd, POLLIN, Deadline::After(waitMs)); }

bool WaitReadable(int fd, unsigned waitMs) { return WaitFor(fd, POLLIN, Deadline::After(waitMs)) == 1; }

}  // namespace platform
