// A terminal on the master side of a pseudo-terminal, answering the
// monitor's check from a script: for every check request it sends the
// script's payloads one after another, each once the one before was
// acknowledged with "OK". A caller's own request "CALLER:<n>" is answered
// "ACK:<n>". Every payload received is recorded, in order.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Pty.h"
#include "engine/Frame.h"

namespace monitoringtest {

// The payload of the monitor's check.
inline const std::string kCheck = "9\x1B" "6\x1B\x1B\x1B\x1B";

class ScriptedTerminal {
public:
    ScriptedTerminal(const serialtest::Pty& pty, std::vector<std::string> answers)
        : fd_(pty.master()), answers_(std::move(answers)), thread_([this] { Serve(); }) {}
    ~ScriptedTerminal() {
        stop_ = true;
        thread_.join();
    }
    ScriptedTerminal(const ScriptedTerminal&) = delete;
    ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;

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
    void Send(const std::string& payload) {
        const std::string bytes = frame::Make(payload);
        if (write(fd_, bytes.data(), bytes.size()) != ssize_t(bytes.size())) failed_ = true;
    }
    void Serve() {
        frame::Reader reader;
        std::size_t next = answers_.size();  // nothing to send until a check
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[512];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) continue;
            reader.Feed(std::string_view(buffer, std::size_t(n)));
            while (auto payload = reader.Next()) {
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    received_.push_back(*payload);
                }
                arrived_.notify_all();
                if (*payload == kCheck) {
                    next = 0;
                } else if (*payload == "OK" && next < answers_.size()) {
                    ++next;
                } else {
                    if (payload->rfind("CALLER:", 0) == 0) Send("ACK:" + payload->substr(7));
                    continue;
                }
                if (next < answers_.size()) Send(answers_[next]);
            }
        }
    }

    int fd_;
    std::vector<std::string> answers_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::string> received_;
    std::thread thread_;
};

}  // namespace monitoringtest
