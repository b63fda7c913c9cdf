/*
 * Formats and stores the simulator's time-stamped entries: Add stamps each entry with the seconds
 * since the Record was built and appends it under the mutex. It then calls the listener after the
 * lock is released, so a listener may call Entries or Frames without deadlocking on the
 * non-recursive mutex.
 */
#include "Record.h"

#include <cstdio>

#include "Text.h"

namespace termsim {

std::string RecordEntry::Print() const {
    const char* label = "";
    switch (kind) {
    case Kind::Received: label = "recv"; break;
    case Kind::Sent: label = "send"; break;
    case Kind::BankIn: label = "bank<"; break;
    case Kind::BankOut: label = "bank>"; break;
    case Kind::Note: label = "note"; break;
    }
    char head[48];
    // Example: a received frame at 1.5 seconds gives "    1.500 recv  ", the time right-aligned in
    // nine columns with three decimals and the label padded to five.
    std::snprintf(head, sizeof head, "%9.3f %-5s ", seconds, label);
    return head + (kind == Kind::Note ? bytes : Printable(bytes));
}

Record::Record(Listener listener) : listener_(std::move(listener)) {}

void Record::Add(RecordEntry::Kind kind, std::string bytes) {
    RecordEntry entry;
    entry.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    entry.kind = kind;
    entry.bytes = std::move(bytes);
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    if (listener_) listener_(entry);
}

std::vector<RecordEntry> Record::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> Record::Frames(RecordEntry::Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (e.kind == kind) out.push_back(e.bytes);
    return out;
}

std::string Record::Print() const {
    std::string out;
    // Entries() copies under the lock, so the formatting runs without holding the mutex.
    for (const auto& e : Entries()) out += e.Print() + "\n";
    return out;
}

}  // namespace termsim
