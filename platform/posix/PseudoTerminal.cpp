/*
 * Wraps a pseudo-terminal pair. Open creates it, marks both ends close-on-exec, makes the master
 * non-blocking and, for a Serial line, puts the slave in raw mode. SendAll and Receive work on the
 * master and wait through WaitFor on a Deadline and interruptFd_ when it would block. The HasInput
 * checks poll either end; Close shuts both ends, while CloseMaster leaves the slave open.
 */
#include "platform/PseudoTerminal.h"

#include "platform/Deadline.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

PseudoTerminal::~PseudoTerminal() { Close(); }

bool PseudoTerminal::Open(Line line) {
    Close();
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        // Both are set to -1 so that Close and the checks below see no open end.
        master_ = slave_ = -1;
        return false;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    const int flags = fcntl(master_, F_GETFL, 0);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    slavePath_ = name;
    termios tio{};
    // Raw mode turns off line editing, echo and character translation, so bytes pass through
    // unchanged.
    if (line == Line::Serial && tcgetattr(slave_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave_, TCSANOW, &tio);
    }
    return true;
}

void PseudoTerminal::Close() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
}

void PseudoTerminal::CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

// A write may take only part of the data. Each wait gets a fresh waitMs, so the whole call can
// take longer than waitMs.
bool PseudoTerminal::SendAll(const char* data, std::size_t count, unsigned waitMs) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(master_, data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            const int ready = WaitFor(master_, POLLOUT, Deadline::After(waitMs), interruptFd_);
            if (ready == 1) continue;
            // A timed-out wait sets errno to ETIMEDOUT before returning false.
            if (ready == 0) errno = ETIMEDOUT;
        }
        return false;
    }
    return true;
}

long PseudoTerminal::Receive(char* buffer, std::size_t count, unsigned waitMs) {
    if (count == 0) return 0;
    // Unlike SendAll, one deadline covers every wait in this call. The result is bytes read, 0 on
    // end of file or timeout, or -1 on error.
    const Deadline deadline = Deadline::After(waitMs);
    for (;;) {
        const ssize_t n = ::read(master_, buffer, count);
        if (n > 0) return static_cast<long>(n);
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return -1;
        const int ready = WaitFor(master_, POLLIN, deadline, interruptFd_);
        if (ready == 0) return 0;
        if (ready < 0) return -1;
    }
}

// These polls do not watch interruptFd_.
bool PseudoTerminal::MasterHasInput(unsigned waitMs) const {
    return master_ >= 0 && WaitFor(master_, POLLIN, Deadline::After(waitMs)) == 1;
}

bool PseudoTerminal::SlaveHasInput(unsigned waitMs) const {
    return slave_ >= 0 && WaitFor(slave_, POLLIN, Deadline::After(waitMs)) == 1;
}

}  // namespace platform
