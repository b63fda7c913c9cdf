/*
 * Watches the terminal only when the interval is positive. A serial terminal gets a monitoring
 * loop on its own thread that shares the run lock, and Check only reads its status. Any other
 * terminal is pinged on each Check, which also sends a report when a server is set. Record stores
 * each status under lock_ for Status and Up.
 */
#include "gateway/TerminalWatch.h"

#include "aux/Monitoring.h"
#include "gateway/Journal.h"

namespace gateway {

TerminalWatch::TerminalWatch(Terminal& terminal, int intervalSeconds)
    : terminal_(terminal), interval_(intervalSeconds) {
    // With no monitoring object, Check always returns false and Up stays -1.
    if (interval_ <= 0) return;
    const WatchSettings settings = terminal_.ReadWatchSettings();
    // An empty port counts as not serial, so it uses the link check.
    serial_ = !settings.port.empty() && settings.port != "ETH";
    statusServer_ = settings.statusServer;
    identifier_ = settings.identifier;
    monitoring_ = std::make_unique<Monitoring>();
    monitoring_->SetTimeout(interval_);
    if (serial_) loop_ = std::thread([this] { monitoring_->Start(&terminal_.RunLock()); });
}

TerminalWatch::~TerminalWatch() {
    if (monitoring_) monitoring_->Stop();
    // Stop comes first because join waits for the thread that runs Start.
    if (loop_.joinable()) loop_.join();
}

bool TerminalWatch::Check() {
    if (!monitoring_) return false;
    if (serial_) {
        // The monitoring loop checks on its own; its status is read here
        // (255 until its first check).
        const int status = monitoring_->CurrentStatus();
        if (status == 255) return false;
        Record(status);
        return true;
    }
    const auto reachable = terminal_.Ping();
    if (!reachable) return false;
    // A reachable terminal gives 0 and an unreachable one gives 1. Record counts every code but 1
    // as reachable.
    const int status = *reachable ? 0 : 1;
    Record(status);
    if (!statusServer_.empty()) monitoring_->ExchangeServer(statusServer_, Monitoring::StatusReport(identifier_, status));
    return true;
}

void TerminalWatch::Record(int statusCode) {
    const std::lock_guard guard(lock_);
    status_ = {{"reachable", statusCode != 1},
               {"status_code", statusCode},
               {"last_check_ms", Journal::NowMs()},
               {"monitor", serial_ ? "serial" : "link"}};
}

nlohmann::json TerminalWatch::Status() const {
    const std::lock_guard guard(lock_);
    return status_;
}

int TerminalWatch::Up() const {
    const std::lock_guard guard(lock_);
    if (!status_.contains("reachable")) return -1;
    return status_["reachable"].get<bool>() ? 1 : 0;
}

}  // namespace gateway
