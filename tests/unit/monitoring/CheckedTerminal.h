// The terminal the monitor checks, on the master side of a pseudo-terminal,
// answering from a script: for every check request it sends the script's
// payloads one after another, each once the one before was acknowledged
// with "OK". A caller's own request "CALLER:<n>" is answered "ACK:<n>".
// Every payload received is recorded, in order. It answers whatever comes
// in whatever order, which a termsim scenario (one fixed sequence) cannot.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Pty.h"

namespace monitoringtest {

// The payload of the monitor's check.
inline const std::string kCheck = "9\x1B" "6\x1B\x1B\x1B\x1B";

class CheckedTerminal {
public:
    CheckedTerminal(serialtest::Pty& pty, std::vector<std::string> answers)
        : pty_(pty), answers_(std::move(answers)), thread_([this] { Serve(); }) {}
    ~CheckedTerminal() {
        stop_ = true;
        thread_.join();
    }
    CheckedTerminal(const CheckedTerminal&) = delete;
    CheckedTerminal& operator=(const CheckedTerminal&) = delete;

    std::vector<std::string> Received() {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }
    // What was received once it satisfies done (or after ten seconds): the
    // last acknowledgement may still be on its way when the monitor has
    // returned.
    std::vector<std::string> ReceivedWhen(const std::function<bool(const std::vector<std::string>&)>& done) {
        std::unique_lock<std::mutex> guard(lock_);
        arrived_.wait_for(guard, std::chrono::seconds(10), [&] { return done(received_); });
        return received_;
    }
    std::vector<std::string> Received(std::size_t count) {
        return ReceivedWhen([count](const std::vector<std::string>& r) { return r.size() >= count; });
    }

private:
    void Serve() {
        std::size_t next = answers_.size();  // nothing to send until a check
        while (!stop_) {
            // Looks every 50 ms whether to stop; a frame that has begun to
            // arrive is read whole.
            if (!pty_.pty().MasterHasInput(50)) continue;
            const std::string payload = pty_.ReadFrame(2000);
            if (payload.empty()) continue;
            {
                std::lock_guard<std::mutex> guard(lock_);
                received_.push_back(payload);
            }
            arrived_.notify_all();
            if (payload == kCheck) {
                next = 0;
            } else if (payload == "OK" && next < answers_.size()) {
                ++next;
            } else {
                if (payload.rfind("CALLER:", 0) == 0) pty_.WriteFrame("ACK:" + payload.substr(7));
                continue;
            }
            if (next < answers_.size()) pty_.WriteFrame(answers_[next]);
        }
    }

    serialtest::Pty& pty_;
    std::vector<std::string> answers_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::string> received_;
    std::thread thread_;
};

}  // namespace monitoringtest
