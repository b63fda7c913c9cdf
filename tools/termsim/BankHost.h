// A small bank host on loopback for the terminal's device-proxy steps: it
// accepts connections, records what arrives and answers each piece of
// bytes with the next queued reply, or echoes it when none is queued.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "Io.h"
#include "Record.h"

namespace termsim {

class BankHost {
public:
    // Listens at once; raises std::system_error when it cannot.
    BankHost(const Endpoint& where, Record& record);
    ~BankHost();
    BankHost(const BankHost&) = delete;
    BankHost& operator=(const BankHost&) = delete;

    const Endpoint& bound() const { return listener_.bound(); }

    // The answer to the next piece of bytes that arrives.
    void QueueReply(std::string bytes);
    // Waits until at least `count` unread received bytes are there, then
    // takes that many. Returns what it took (fewer on time-out or stop).
    std::string TakeReceived(std::size_t count, int timeoutMs);
    void Stop();

private:
    void Serve();
    // Reads what arrived on a connection and answers it; false when the
    // connection is gone.
    bool Answer(Link& link);

    Listener listener_;
    Record& record_;
    platform::WakeEvent stop_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> replies_;
    std::string received_;
    std::thread thread_;
};

}  // namespace termsim
