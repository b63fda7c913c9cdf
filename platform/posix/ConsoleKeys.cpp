#include "platform/ConsoleKeys.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

// ---------------------------------------------------------------- keys

namespace {

// How long the rest of an escape sequence may take to follow its ESC: a
// terminal sends a sequence in one write, a person pressing Escape and then
// another key takes far longer.
constexpr int kSequenceGraceMs = 50;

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

ConsoleKeys::ConsoleKeys(int fd) : fd_(fd) {}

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
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    // The key among the bytes at hand; an escape sequence is given the
    // moment it needs to come whole.
    auto nextKey = [this] {
        while (!pending_.empty()) {
            std::size_t used = 0;
            int key = DecodeKey(pending_, &used);
            if (used == 0) {
                if (Fill(kSequenceGraceMs) > 0) continue;
                key = DecodeKey(pending_, &used, true);
            }
            pending_.erase(0, used);
            if (key) return key;
        }
        return 0;
    };
    for (bool first = true;; first = false) {
        if (const int key = nextKey()) return key;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int leftMs = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : int(left);
        if (!first && leftMs == 0) return 0;
        if (Fill(leftMs) < 0) return nextKey();
    }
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

std::optional<std::string> ConsoleKeys::ReadLine() {
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos || Fill(-1) < 0) {
            if (end == std::string::npos && pending_.empty()) return std::nullopt;
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end == std::string::npos ? end : end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
    }
}

bool DetachConsole() {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return false;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
    if (null > STDERR_FILENO) close(null);
    return true;
}

}  // namespace platform
