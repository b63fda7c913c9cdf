#include "platform/ConsoleKeys.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

// ---------------------------------------------------------------- keys

namespace {

// Escape sequences of terminals are a few bytes; anything longer is garbage.
constexpr std::size_t kLongestSequence = 16;
// How long the rest of an escape sequence may take to follow its ESC: a
// terminal sends a sequence in one write, a person pressing Escape and then
// another key takes far longer.
constexpr int kSequenceGraceMs = 50;

int KeyOfFinal(char final, int number) {
    switch (final) {
        case 'A': return VirtualKey::Up;
        case 'B': return VirtualKey::Down;
        case 'C': return VirtualKey::Right;
        case 'D': return VirtualKey::Left;
        case 'H': return VirtualKey::Home;
        case 'F': return VirtualKey::End;
        case 'P': return VirtualKey::F1;
        case 'Q': return VirtualKey::F1 + 1;
        case 'R': return VirtualKey::F1 + 2;
        case 'S': return VirtualKey::F1 + 3;
        case '~': break;
        default: return 0;
    }
    switch (number) {
        case 1: case 7: return VirtualKey::Home;
        case 2: return VirtualKey::Insert;
        case 3: return VirtualKey::Delete;
        case 4: case 8: return VirtualKey::End;
        case 5: return VirtualKey::PageUp;
        case 6: return VirtualKey::PageDown;
        default: break;
    }
    if (number >= 11 && number <= 15) return VirtualKey::F1 + (number - 11);  // F1..F5
    if (number >= 17 && number <= 21) return VirtualKey::F1 + 5 + (number - 17);  // F6..F10
    if (number == 23 || number == 24) return VirtualKey::F1 + 10 + (number - 23);  // F11, F12
    return 0;
}

// An escape sequence that has not come whole: the Escape key when nothing
// more is to come, else "wait for more".
int CutShort(std::string_view bytes, std::size_t* used, bool complete) {
    if (complete || bytes.size() >= kLongestSequence) {
        *used = bytes.size() < kLongestSequence ? bytes.size() : kLongestSequence;
        return VirtualKey::Escape;
    }
    *used = 0;
    return 0;
}

// ESC [ parameters intermediates final, as the arrow and editing keys send it.
int DecodeCsi(std::string_view bytes, std::size_t* used, bool complete) {
    std::size_t i = 2;
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (i < bytes.size() && bytes[i] == '[') {
        if (bytes.size() < 4) return CutShort(bytes, used, complete);
        *used = 4;
        return bytes[3] >= 'A' && bytes[3] <= 'E' ? VirtualKey::F1 + (bytes[3] - 'A') : 0;
    }
    int number = 0;
    bool inFirst = true;
    while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) {
        if (bytes[i] >= '0' && bytes[i] <= '9') {
            if (inFirst && number < 1000) number = number * 10 + (bytes[i] - '0');
        } else {
            inFirst = false;
        }
        ++i;
    }
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
    if (i >= bytes.size() || i >= kLongestSequence) return CutShort(bytes, used, complete);
    *used = i + 1;
    const char final = bytes[i];
    if (final < 0x40 || final > 0x7E) return 0;
    return KeyOfFinal(final, number);
}

}  // namespace

int DecodeKey(std::string_view bytes, std::size_t* used, bool complete) {
    *used = 0;
    if (bytes.empty()) return 0;
    const auto c = static_cast<unsigned char>(bytes[0]);
    if (c == 0x1B) {
        if (bytes.size() == 1) return CutShort(bytes, used, complete);
        if (bytes[1] == '[') return DecodeCsi(bytes, used, complete);
        if (bytes[1] == 'O') {  // ESC O final: the keypad's application mode
            if (bytes.size() < 3) return CutShort(bytes, used, complete);
            *used = 3;
            return KeyOfFinal(bytes[2], 0);
        }
        // Escape, then another key of its own.
        *used = 1;
        return VirtualKey::Escape;
    }
    *used = 1;
    if (c == '\r' || c == '\n') return VirtualKey::Return;
    if (c == 0x7F || c == 0x08) return VirtualKey::Back;
    if (c == '\t') return VirtualKey::Tab;
    if (c == ' ') return VirtualKey::Space;
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    return 0;
}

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
