// The end of a dialog's time: now plus its timeout in milliseconds.
#pragma once

#include <algorithm>
#include <chrono>

namespace dialogslib {

class Deadline {
public:
    // A timeout of 0 or below has already run out (a dialog still looks at
    // the keys once).
    explicit Deadline(long timeoutMs)
        : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0L, timeoutMs))) {}

    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }
    // Milliseconds left, at most cap.
    int Left(int cap) const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, cap));
    }

private:
    std::chrono::steady_clock::time_point end_;
};

}  // namespace dialogslib
