// Checks of the terminal while no operation runs, for the status the API
// shows and the metrics.
//
// A terminal on a serial line is watched by the core's monitoring client
// (aux/Monitoring): its own loop on a thread of this class, sharing the
// terminal's run lock so that a check never meets an operation on the line,
// and sending its status reports when the MONITORING_* keys of "zudorur.ini"
// name a server. A terminal on TCP (PORT=ETH) is checked with the same
// message through the core library's link check, and the same status report
// is sent when MONITORING_STATUS_SERVER is set.
//
// Thread model: Check from one thread (the gateway's keeper); Status from any.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gateway/Terminal.h"

class Monitoring;

namespace gateway {

class TerminalWatch {
public:
    TerminalWatch(Terminal& terminal, int intervalSeconds);
    ~TerminalWatch();
    TerminalWatch(const TerminalWatch&) = delete;
    TerminalWatch& operator=(const TerminalWatch&) = delete;

    // One look at the terminal (call while idle); false when nothing was
    // learnt (busy, or not time yet).
    bool Check();
    // {"reachable", "status_code", "last_check_ms", "monitor"}; empty before
    // the first check.
    nlohmann::json Status() const;
    // 1 reachable, 0 not, -1 not checked yet.
    int Up() const;

private:
    void Record(int statusCode);

    Terminal& terminal_;
    int interval_;
    bool serial_ = false;
    std::string statusServer_, identifier_;
    std::unique_ptr<Monitoring> monitoring_;
    std::thread loop_;
    mutable std::mutex lock_;
    nlohmann::json status_ = nlohmann::json::object();
};

}  // namespace gateway
