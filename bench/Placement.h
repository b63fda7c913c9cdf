// What the benchmarks comparing the engine with a raw client share: the
// median of the timings, and where the threads of a ping-pong run.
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

// The processors the calling thread may run on.
inline std::vector<int> AllowedProcessors() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// Keeps the calling thread, and the threads it starts meanwhile, on one
// processor; the former set comes back at the end.
class PinnedTo {
public:
    explicit PinnedTo(int cpu) {
        saved_ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~PinnedTo() {
        if (saved_ok_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    PinnedTo(const PinnedTo&) = delete;
    PinnedTo& operator=(const PinnedTo&) = delete;

private:
    cpu_set_t saved_{};
    bool saved_ok_ = false;
};

// The processor the calling thread runs on, for the threads of a ping-pong.
// On an idle machine the two sides otherwise sit on two processors and every
// message waits for the other one to wake up, which weighs the same on both
// sides and hides what the work itself costs.
class OneProcessor : public PinnedTo {
public:
    OneProcessor() : PinnedTo(sched_getcpu()) {}
};

// Where the client and its peers run: on one processor, or the client on
// one and every peer on another. Either way each peer runs where every other
// peer does, so two clients compared in turn see the same placement; left
// to the scheduler, one peer may share the client's processor and the other
// not, and a round trip then costs a wake-up of another processor on one
// side only.
struct Placement {
    int client;
    int peers;

    static Placement Choose(bool oneProcessor) {
        const std::vector<int> cpus = AllowedProcessors();
        const int here = sched_getcpu();
        if (oneProcessor || cpus.size() < 2) return {here, here};
        const int other = here == cpus[0] ? cpus[1] : cpus[0];
        return {here, other};
    }
};

}  // namespace bench
