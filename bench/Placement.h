// What the benchmarks comparing the engine with a raw client share: the
// median of the timings, and keeping the threads of a ping-pong on one
// processor.
#pragma once

#include <sched.h>

#include <algorithm>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Keeps the calling thread, and the threads it starts meanwhile, on the
// processor it runs on; the former set comes back at the end. On an idle
// machine the two sides of a ping-pong otherwise sit on two processors and
// every message waits for the other one to wake up, which weighs the same on
// both sides and hides what the work itself costs.
class OneProcessor {
public:
    OneProcessor() {
        saved_ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() {
        if (saved_ok_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t saved_{};
    bool saved_ok_ = false;
};

}  // namespace bench
