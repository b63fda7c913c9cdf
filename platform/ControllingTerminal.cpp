#include "platform/ControllingTerminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace platform {
namespace {

// Signals whose default action ends the process; the terminal is put back
// before they do.
constexpr int kEnding[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                           SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXCPU, SIGXFSZ};
// Signals a screen library may take over when it starts (ncurses does for
// these); their actions are put back as they were.
constexpr int kTakenOver[] = {SIGINT, SIGTERM, SIGTSTP, SIGWINCH, SIGQUIT, SIGHUP};

constexpr std::size_t kClosingMax = 256;

// What the signal handlers read: written before the handlers are installed
// and left alone until they are removed.
struct Held {
    int fd = -1;
    termios modes{};
    char closing[kClosingMax] = {};
    std::size_t closingLength = 0;
    struct sigaction kept[NSIG] = {};  // actions as Open found them
    bool installed[NSIG] = {};          // our handler is in place
};
Held g_held;
std::atomic<bool> g_taken{false};
volatile sig_atomic_t g_resized = 0;

void WriteAll(int fd, const char* bytes, std::size_t length) noexcept {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

void OnEndingSignal(int signal) {
    const int saved = errno;
    ControllingTerminal::RestoreNow();
    // Back to the action the program had (the default) and let it happen:
    // the signal is blocked while this handler runs and is delivered again
    // as soon as it returns.
    sigaction(signal, &g_held.kept[signal], nullptr);
    g_held.installed[signal] = false;
    raise(signal);
    errno = saved;
}

void OnResize(int) { g_resized = 1; }

bool IsDefault(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}

void Install(int signal, void (*handler)(int)) {
    if (!IsDefault(g_held.kept[signal])) return;  // the program's own choice stays
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(signal, &action, nullptr) == 0) g_held.installed[signal] = true;
}

// Removes our handler unless the program put another one in its place.
void Uninstall(int signal, void (*handler)(int)) {
    if (!g_held.installed[signal]) return;
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == handler)
        sigaction(signal, &g_held.kept[signal], nullptr);
    g_held.installed[signal] = false;
}

}  // namespace

ControllingTerminal::~ControllingTerminal() { Release(); }

bool ControllingTerminal::Open() {
    if (fd_ >= 0) return true;
    bool expected = false;
    if (!g_taken.compare_exchange_strong(expected, true)) {
        errno = EBUSY;
        return false;
    }
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios modes{};
    if (fd < 0 || tcgetpgrp(fd) != getpgrp() || tcgetattr(fd, &modes) != 0) {
        const int error = fd < 0 ? errno : (errno ? errno : ENOTTY);
        if (fd >= 0) close(fd);
        g_taken = false;
        errno = error;
        return false;
    }
    g_held = Held{};
    g_held.fd = fd;
    g_held.modes = modes;
    for (int signal : kEnding) sigaction(signal, nullptr, &g_held.kept[signal]);
    for (int signal : kTakenOver) sigaction(signal, nullptr, &g_held.kept[signal]);
    sigaction(SIGWINCH, nullptr, &g_held.kept[SIGWINCH]);
    g_resized = 0;
    fd_ = fd;
    return true;
}

void ControllingTerminal::Guard(const std::string& closing) {
    if (fd_ < 0) return;
    for (int signal : kTakenOver) sigaction(signal, &g_held.kept[signal], nullptr);
    g_held.closingLength = std::min(closing.size(), kClosingMax);
    std::memcpy(g_held.closing, closing.data(), g_held.closingLength);
    for (int signal : kEnding) Install(signal, OnEndingSignal);
    Install(SIGWINCH, OnResize);
}

bool ControllingTerminal::TakeResize() {
    if (!g_resized) return false;
    g_resized = 0;
    return true;
}

bool ControllingTerminal::Size(int* rows, int* columns) const {
    winsize size{};
    if (fd_ < 0 || ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
    *rows = size.ws_row;
    *columns = size.ws_col;
    return true;
}

void ControllingTerminal::Release() {
    if (fd_ < 0) return;
    tcsetattr(fd_, TCSADRAIN, &g_held.modes);
    for (int signal : kEnding) Uninstall(signal, OnEndingSignal);
    Uninstall(SIGWINCH, OnResize);
    close(fd_);
    fd_ = -1;
    g_held.fd = -1;
    g_taken = false;
}

void ControllingTerminal::RestoreNow() noexcept {
    const int fd = g_held.fd;
    if (fd < 0) return;
    WriteAll(fd, g_held.closing, g_held.closingLength);
    tcsetattr(fd, TCSANOW, &g_held.modes);
}

}  // namespace platform
