#include "platform/ConsoleKeys.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

// ---------------------------------------------------------------- keys

namespace {

// How long the rest of an escape sequence may take to follow its ESC: a
// terminal sends a sequence in one write, a person pressing Escape and then
// another key takes far longer.

}  // namespace

// ---------------------------------------------------------------- modes

termios ConsoleMode::Compose(const termios& current, Kind kind) {
    termios t = current;
    if (kind == Kind::Keys) {
        t.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
    } else {
        t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
        t.c_iflag |= ICRNL;
    }
    // Ctrl-C and its kin keep working in both modes.
    t.c_lflag |= ISIG;
    return t;
}

ConsoleMode::ConsoleMode(int fd, Kind kind) : fd_(fd) {
    if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) return;
    // Armed before the change, so a signal in between finds the way back.
    restore_.emplace(fd, saved_);
    const termios wanted = Compose(saved_, kind);
    if (tcsetattr(fd, TCSANOW, &wanted) != 0) {
        restore_.reset();
        return;
    }
    active_ = true;
}

ConsoleMode::~ConsoleMode() {
    if (!active_) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    restore_.reset();
}

// ---------------------------------------------------------------- input

bool ConsoleKeys::IsTerminal() const { return isatty(fd_) == 1; }

int ConsoleKeys::Fill(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
    if (ready < 0) return -1;
    char buffer[256];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
        pending_.append(buffer, std::size_t(n));
        return 1;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return -1;
}

int ConsoleKeys::PollKey(std::chrono::milliseconds timeout) {
    return PollBytes(std::chrono::steady_clock::now() + timeout);
}

bool ConsoleKeys::WaitAnyInput() {
    while (pending_.empty()) {
        if (Fill(-1) < 0) return false;
    }
    TakeInput();
    return true;
}

bool ConsoleKeys::TakeInput() {
    bool any = !pending_.empty();
    pending_.clear();
    while (Fill(0) > 0) {
        any = true;
        pending_.clear();
    }
    return any;
}

bool DetachConsole() {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return false;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
    if (null > STDERR_FILENO) close(null);
    return true;
}

}  // namespace platform
