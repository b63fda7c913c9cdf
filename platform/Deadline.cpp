/*
 * Each Deadline holds an optional steady-clock time point; left empty, it means no limit:
 * PollTimeout gives -1, Expired stays false.
 */
#include "platform/Deadline.h"

#include <climits>

namespace platform {

Deadline Deadline::After(std::uint64_t ms) {
    // Longer waits leave at_ empty, so they act as Never instead of overflowing the time point.
    constexpr std::uint64_t kLongest = 100ull * 366 * 24 * 3600 * 1000;
    Deadline d;
    if (ms <= kLongest) d.at_ = Clock::now() + std::chrono::milliseconds(ms);
    return d;
}

const Deadline& Deadline::Earlier(const Deadline& a, const Deadline& b) {
    if (!a.at_) return b;
    if (!b.at_) return a;
    return *a.at_ <= *b.at_ ? a : b;
}

int Deadline::PollTimeout() const {
    if (!at_) return -1;
    const auto left = *at_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up: 1.2 ms left gives 2, so poll never wakes before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

int Deadline::PollTimeout(int capMs) const {
    const int left = PollTimeout();
    return left < 0 || left > capMs ? capMs : left;
}

bool Deadline::Expired() const { return at_ && Clock::now() >= *at_; }

}  // namespace platform
