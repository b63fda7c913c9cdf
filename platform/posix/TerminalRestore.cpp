#include "platform/TerminalRestore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace platform {
namespace {

// Every signal whose default action ends the process: the terminal goes
// back first, also on a crash or an abort.
constexpr int kEnding[] = {SIGHUP, SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                           SIGABRT, SIGSEGV, SIGBUS, SIGFPE,  SIGILL,  SIGXCPU, SIGXFSZ};
constexpr std::size_t kEndingCount = sizeof kEnding / sizeof kEnding[0];
constexpr std::size_t kClosingMax = 256;

// One living restorer. Written while it is not yet counted; the handlers
// read only the counted ones.
struct Armed {
    int fd = -1;
    termios modes{};
    char closing[kClosingMax] = {};
    std::size_t closingLength = 0;
    bool atExit = false;
    bool live = false;
};
Armed g_armed[TerminalRestore::kMaxArmed];
// How many entries of g_armed the handlers look at. (A lock-free atomic is
// safe in a handler.)
std::atomic<int> g_count{0};
static_assert(std::atomic<int>::is_always_lock_free);

void WriteAll(int fd, const char* bytes, std::size_t length) noexcept {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

void Restore(bool exiting) noexcept {
    for (int i = g_count.load(std::memory_order_acquire) - 1; i >= 0; --i) {
        const Armed& a = g_armed[i];
        if (!a.live || (exiting && !a.atExit)) continue;
        WriteAll(a.fd, a.closing, a.closingLength);
        tcsetattr(a.fd, TCSANOW, &a.modes);
    }
}

// The actions the handlers replaced, to go back to.
struct sigaction g_previous[kEndingCount] = {};
bool g_installed[kEndingCount] = {};

extern "C" void RestoreAndRaise(int sig) {
    const int savedErrno = errno;
    Restore(false);
    // Then what the signal would have done without us: end the process. The
    // signal is blocked while this handler runs and arrives on return.
    for (std::size_t i = 0; i < kEndingCount; ++i)
        if (kEnding[i] == sig) sigaction(sig, &g_previous[i], nullptr);
    raise(sig);
    errno = savedErrno;
}

extern "C" void RestoreAtExit() { Restore(true); }

// Arming and disarming; never destroyed, as a restorer may end during the
// process's own end.
std::mutex& Lock() {
    static auto* lock = new std::mutex;
    return *lock;
}

void InstallHandlers() {
    static bool atExitRegistered = false;
    if (!atExitRegistered) atExitRegistered = std::atexit(RestoreAtExit) == 0;
    for (std::size_t i = 0; i < kEndingCount; ++i) {
        g_installed[i] = false;
        struct sigaction current {};
        // Only signals that would end the process untouched are taken over;
        // ignored or handled ones stay with their owner.
        if (sigaction(kEnding[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction ours {};
        ours.sa_handler = RestoreAndRaise;
        sigemptyset(&ours.sa_mask);
        for (int other : kEnding) sigaddset(&ours.sa_mask, other);
        g_installed[i] = sigaction(kEnding[i], &ours, &g_previous[i]) == 0;
    }
}

// Removes our handlers, except where the program put its own in their place.
void RemoveHandlers() {
    for (std::size_t i = 0; i < kEndingCount; ++i) {
        if (!g_installed[i]) continue;
        struct sigaction now {};
        if (sigaction(kEnding[i], nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
            now.sa_handler == RestoreAndRaise)
            sigaction(kEnding[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
}

}  // namespace

TerminalRestore::TerminalRestore(int fd, const termios& modes, std::string_view closing, bool atExit) {
    std::lock_guard lock(Lock());
    const int count = g_count.load(std::memory_order_relaxed);
    if (count >= kMaxArmed) return;
    Armed& a = g_armed[count];
    a.fd = fd;
    a.modes = modes;
    a.closingLength = std::min(closing.size(), kClosingMax);
    if (a.closingLength > 0) std::memcpy(a.closing, closing.data(), a.closingLength);
    a.atExit = atExit;
    a.live = true;
    slot_ = count;
    g_count.store(count + 1, std::memory_order_release);
    if (count == 0) InstallHandlers();
}

TerminalRestore::~TerminalRestore() {
    if (slot_ < 0) return;
    std::lock_guard lock(Lock());
    g_armed[slot_].live = false;
    // Lives nest, so this is the last one; should one end out of turn, its
    // entry waits, no longer live, until those after it have ended too.
    int count = g_count.load(std::memory_order_relaxed);
    while (count > 0 && !g_armed[count - 1].live) --count;
    g_count.store(count, std::memory_order_release);
    if (count == 0) RemoveHandlers();
}

void TerminalRestore::RestoreAll() noexcept { Restore(false); }

}  // namespace platform
