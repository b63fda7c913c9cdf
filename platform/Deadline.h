// A point on the monotonic clock after which a blocking call gives up, and
// the one wait for a descriptor that every blocking call of platform/ goes
// through, so a changed wall clock never stretches or cuts a timeout.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    static Deadline Never() { return Deadline(); }
    // Waits beyond about a century are taken as no limit; the clock could
    // not hold them.
    static Deadline After(std::uint64_t ms);
    static const Deadline& Earlier(const Deadline& a, const Deadline& b);

    // Milliseconds left for poll: -1 without a limit, 0 when expired,
    // rounded up so that a wait never ends before the deadline.
    int PollTimeout() const;
    // The same, at most capMs: for a wait in slices that looks at something
    // else between them.
    int PollTimeout(int capMs) const;
    bool Expired() const;

private:
    std::optional<Clock::time_point> at_;
};

// Waits until fd is ready for the poll events or the deadline passes.
// 1 ready (an error or hang-up on fd counts as ready: the next call on it
// reports what happened), 0 timed out, -1 failure (errno set).
int WaitFor(int fd, short events, const Deadline& deadline);
// The same wait, also ended when interruptFd becomes readable (a raised
// WakeEvent): then -1 with errno ECANCELED. interruptFd -1 waits as above.
int WaitFor(int fd, short events, const Deadline& deadline, int interruptFd);
// Sleeps waitMs, ended early when interruptFd (-1: none) becomes readable.
void Pause(unsigned waitMs, int interruptFd);
// True when fd has something to read (or has hung up) within waitMs.
bool WaitReadable(int fd, unsigned waitMs);

}  // namespace platform
