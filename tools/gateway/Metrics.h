// The gateway's counters, shown at GET /metrics in the Prometheus text
// format: operations by result, their durations, dialogs answered and timed
// out, and whether the terminal answered its last check.
// Thread model: every call takes the object's lock.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace gateway {

class Metrics {
public:
    // result: "approved", "declined", "error", "unknown", "reversed".
    void Operation(const std::string& result, double seconds);
    // An operation of an earlier run settled at start: counted, not timed.
    void Settled(const std::string& result);
    void Dialog(bool answered);
    void TerminalUp(bool up);
    std::string Text() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, long> operations_;
    std::vector<long> buckets_ = std::vector<long>(kBounds.size(), 0);
    long durationCount_ = 0;
    double durationSum_ = 0;
    long answered_ = 0, timedOut_ = 0;
    int terminalUp_ = -1;  // not checked yet
    static inline const std::vector<double> kBounds = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120, 300};
};

}  // namespace gateway
