#include "platform/ControllingTerminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/TerminalRestore.h"

namespace platform {
namespace {

// Signals a screen library may take over when it starts (ncurses does for
// these); their actions are put back as they were.
constexpr int kTakenOver[] = {SIGINT, SIGTERM, SIGTSTP, SIGWINCH, SIGQUIT, SIGHUP};

// The terminal held: its modes as found, the actions of the signals as Open
// found them, and the way back on the signals that end the process.
struct Held {
    termios modes{};
    struct sigaction kept[NSIG] = {};
    bool resizeInstalled = false;
    std::unique_ptr<TerminalRestore> restore;
};
Held g_held;
std::atomic<bool> g_taken{false};
volatile sig_atomic_t g_resized = 0;

void OnResize(int) { g_resized = 1; }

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
    g_held.modes = modes;
    for (int signal : kTakenOver) sigaction(signal, nullptr, &g_held.kept[signal]);
    g_resized = 0;
    fd_ = fd;
    return true;
}

void ControllingTerminal::Guard(const std::string& closing) {
    if (fd_ < 0) return;
    for (int signal : kTakenOver) sigaction(signal, &g_held.kept[signal], nullptr);
    // A normal exit is left to the program, which closes its screen itself.
    g_held.restore = std::make_unique<TerminalRestore>(fd_, g_held.modes, closing, false);
    // SIGWINCH only where the program left it alone.
    const struct sigaction& kept = g_held.kept[SIGWINCH];
    if (!(kept.sa_flags & SA_SIGINFO) && kept.sa_handler == SIG_DFL) {
        struct sigaction action {};
        action.sa_handler = OnResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        g_held.resizeInstalled = sigaction(SIGWINCH, &action, nullptr) == 0;
    }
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

std::FILE* ControllingTerminal::Stream(const char* mode) const {
    if (fd_ < 0) return nullptr;
    const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    std::FILE* stream = fdopen(fd, mode);
    if (!stream) close(fd);
    return stream;
}

void ControllingTerminal::Release() {
    if (fd_ < 0) return;
    tcsetattr(fd_, TCSADRAIN, &g_held.modes);
    g_held.restore.reset();
    // Our resize handler goes unless the program put another in its place.
    struct sigaction now {};
    if (g_held.resizeInstalled && sigaction(SIGWINCH, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
        now.sa_handler == OnResize)
        sigaction(SIGWINCH, &g_held.kept[SIGWINCH], nullptr);
    g_held.resizeInstalled = false;
    close(fd_);
    fd_ = -1;
    g_taken = false;
}

void ControllingTerminal::RestoreNow() noexcept { TerminalRestore::RestoreAll(); }

}  // namespace platform
