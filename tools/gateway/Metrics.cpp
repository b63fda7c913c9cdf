/*
 * Counts operation results, a duration histogram, dialog outcomes and the terminal's last check,
 * all under one lock. Text renders them in Prometheus exposition format. Because Text holds the
 * same lock, it sees a consistent snapshot.
 */
#include "gateway/Metrics.h"

#include <cstdio>

namespace gateway {
namespace {

// %.9g prints bounds without trailing zeros, for example 0.05 as "0.05" and 1 as "1", and keeps
// nine significant digits of the sum.
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace

void Metrics::Operation(const std::string& result, double seconds) {
    const std::lock_guard guard(lock_);
    // operator[] starts a result seen for the first time at zero.
    ++operations_[result];
    // Buckets are cumulative: 0.3 s raises every bucket from le="0.5" upward, eight of the twelve.
    // A time over 300 s lands in none and appears only in +Inf and count.
    for (std::size_t i = 0; i < kBounds.size(); ++i)
        if (seconds <= kBounds[i]) ++buckets_[i];
    ++durationCount_;
    durationSum_ += seconds;
}

void Metrics::Settled(const std::string& result) {
    const std::lock_guard guard(lock_);
    ++operations_[result];
}

void Metrics::Dialog(bool answered) {
    const std::lock_guard guard(lock_);
    // The flag picks which counter is incremented.
    ++(answered ? answered_ : timedOut_);
}

void Metrics::TerminalUp(bool up) {
    const std::lock_guard guard(lock_);
    terminalUp_ = up ? 1 : 0;
}

std::string Metrics::Text() const {
    const std::lock_guard guard(lock_);
    std::string out;
    out += "# HELP orvan_operations_total Operations finished, by result.\n";
    out += "# TYPE orvan_operations_total counter\n";
    // These five results are always printed in this order, as zero when never counted. A result
    // string outside them is counted but not printed.
    for (const char* result : {"approved", "declined", "error", "reversed", "unknown"}) {
        const auto found = operations_.find(result);
        out += std::string("orvan_operations_total{result=\"") + result + "\"} " +
               std::to_string(found == operations_.end() ? 0 : found->second) + "\n";
    }
    out += "# HELP orvan_operation_duration_seconds Time from the start of an operation to its result.\n";
    out += "# TYPE orvan_operation_duration_seconds histogram\n";
    for (std::size_t i = 0; i < kBounds.size(); ++i)
        out += "orvan_operation_duration_seconds_bucket{le=\"" + Number(kBounds[i]) + "\"} " +
               std::to_string(buckets_[i]) + "\n";
    // +Inf equals the total count, since every observation falls under it.
    out += "orvan_operation_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(durationCount_) + "\n";
    out += "orvan_operation_duration_seconds_sum " + Number(durationSum_) + "\n";
    out += "orvan_operation_duration_seconds_count " + std::to_string(durationCount_) + "\n";
    out += "# HELP orvan_dialogs_total Operator dialogs, by how they ended.\n";
    out += "# TYPE orvan_dialogs_total counter\n";
    out += "orvan_dialogs_total{outcome=\"answered\"} " + std::to_string(answered_) + "\n";
    out += "orvan_dialogs_total{outcome=\"timed_out\"} " + std::to_string(timedOut_) + "\n";
    out += "# HELP orvan_terminal_up Whether the terminal answered its last check (-1: not checked yet).\n";
    out += "# TYPE orvan_terminal_up gauge\n";
    out += "orvan_terminal_up " + std::to_string(terminalUp_) + "\n";
    return out;
}

}  // namespace gateway
