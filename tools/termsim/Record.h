// The record of one simulator: every frame both ways, the bank host's
// traffic and a few notes (connections, greeting), with the time since the
// simulator started. Safe to read from another thread while it grows.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace termsim {

struct RecordEntry {
    enum class Kind {
        Received,  // frame from the cash register to the terminal
        Sent,      // frame from the terminal to the cash register
        BankIn,    // bytes that reached the bank host
        BankOut,   // bytes the bank host answered
        Note,      // connection, greeting, end of line
    };
    double seconds = 0;
    Kind kind = Kind::Note;
    std::string bytes;

    // One line: time, direction, bytes in the scenario's escapes.
    std::string Print() const;
};

class Record {
public:
    using Listener = std::function<void(const RecordEntry&)>;

    // The listener sees every entry as it is added (on the adding thread).
    explicit Record(Listener listener = {});

    void Add(RecordEntry::Kind kind, std::string bytes);
    std::vector<RecordEntry> Entries() const;
    // Payloads of the frames of one direction, in order.
    std::vector<std::string> Frames(RecordEntry::Kind kind) const;
    std::string Print() const;

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    Listener listener_;
    mutable std::mutex mutex_;
    std::vector<RecordEntry> entries_;
};

}  // namespace termsim
