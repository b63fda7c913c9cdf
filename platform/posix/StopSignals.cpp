/*
 * Turns SIGTERM, SIGINT and SIGHUP into readable events: the constructor blocks them in the
 * calling thread and opens a non-blocking signalfd for them, Take consumes one pending signal, and
 * WaitReadable polls that descriptor alongside others. If the signalfd cannot be made, the signals
 * are unblocked again and keep their default action; the destructor unblocks them in every case.
 */
#include "platform/StopSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = StopSet();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without the descriptor the signals must keep their default action.
    if (fd_ < 0)
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

StopSignals::~StopSignals() {
    if (fd_ >= 0)
        ::close(fd_);
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool StopSignals::Take() {
    signalfd_siginfo info;
    // Reads exactly one siginfo record; false when none is pending or there is no descriptor.
    return fd_ >= 0 && ::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

// Returns the index of the first fd that is readable, hung up or in error, or -1 on timeout or
// failure; an interrupted poll restarts with the full timeoutMs.
int WaitReadable(const std::vector<int>& fds, int timeoutMs) {
    std::vector<pollfd> polled;
    for (int fd : fds)
        polled.push_back({fd, POLLIN, 0});
    int rc;
    do {
        rc = ::poll(polled.data(), polled.size(), timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return -1;
    for (std::size_t i = 0; i < polled.size(); ++i)
        if (polled[i].revents & (POLLIN | POLLHUP | POLLERR))
            return static_cast<int>(i);
    return -1;
}

}  // namespace platform
