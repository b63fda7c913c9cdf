/*
 * Runs the loopback bank host on one background thread. Serve waits on the stop event, the
 * listener and every accepted link at once, and Answer handles one ready link per turn. Queued
 * replies and received bytes are shared with the test's thread under mutex_. arrived_ wakes
 * TakeReceived when bytes come in or the host stops.
 */
#include "BankHost.h"

#include "platform/StopSignals.h"

#include <chrono>
#include <memory>
#include <vector>

namespace termsim {

BankHost::BankHost(const Endpoint& where, Record& record)
    : listener_(where), record_(record), thread_([this] { Serve(); }) {}

BankHost::~BankHost() { Stop(); }

void BankHost::Stop() {
    // Raising the event ends Serve's wait. The notify wakes a TakeReceived whose predicate checks
    // the event. The joinable test makes a second Stop, as from the destructor, do nothing more.
    stop_.Raise();
    arrived_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BankHost::QueueReply(std::string bytes) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(bytes));
}

std::string BankHost::TakeReceived(std::size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return received_.size() >= count || Raised(stop_); });
    // On time-out or stop fewer may be there: asking for 10 with 4 received returns those 4 and
    // leaves none.
    const std::size_t n = std::min(count, received_.size());
    std::string taken = received_.substr(0, n);
    received_.erase(0, n);
    return taken;
}

void BankHost::Serve() {
    std::vector<std::unique_ptr<Link>> links;
    while (true) {
        // Rebuilt each turn, since links are added and dropped between turns.
        std::vector<int> fds{stop_.Fd(), listener_.fd()};
        for (const auto& l : links) fds.push_back(l->fd());
        // One ready descriptor a turn, the stop first.
        const int ready = platform::WaitReadable(fds, -1);
        // The result is used as an index into fds: 0 is the stop event and ends the thread, 1 is
        // the listener, and 2 on are the links in order. With three links, 4 means the third link.
        if (ready <= 0) return;
        if (ready == 1) {
            std::string peer;
            // The listener has just been seen readable, so a zero deadline takes the connection
            // without waiting.
            if (auto connection = listener_.Accept(platform::Deadline::After(0), stop_, &peer)) {
                record_.Add(RecordEntry::Kind::Note, "bank host: connection from " + peer);
                links.push_back(std::make_unique<Link>(std::move(*connection)));
            }
            continue;
        }
        const auto link = links.begin() + (ready - 2);
        // Erasing keeps the remaining links in the same order as their descriptors in next turn's
        // fds.
        if (!Answer(**link)) links.erase(link);
    }
}

bool BankHost::Answer(Link& link) {
    std::string bytes;
    IoResult r = IoResult::Closed;
    // A read that throws is treated as a closed connection, since r is left at Closed.
    try {
        r = link.Read(bytes, platform::Deadline::After(0), stop_);
    } catch (const std::exception&) {
    }
    if (r == IoResult::Closed) {
        record_.Add(RecordEntry::Kind::Note, "bank host: connection closed");
        return false;
    }
    // A time-out or stop leaves the link open for a later turn.
    if (r != IoResult::Data) return true;
    record_.Add(RecordEntry::Kind::BankIn, bytes);
    std::string reply;
    {
        std::lock_guard lock(mutex_);
        received_ += bytes;
        if (!replies_.empty()) {
            reply = std::move(replies_.front());
            replies_.pop_front();
        } else {
            reply = bytes;
        }
    }
    arrived_.notify_all();
    record_.Add(RecordEntry::Kind::BankOut, reply);
    try {
        // A write that throws or finds the line closed drops the link; a time-out keeps it.
        return link.Write(reply, 5000, stop_) != IoResult::Closed;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace termsim
