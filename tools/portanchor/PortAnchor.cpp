/*
 * Holds the pinning table and runs apply passes over it. Passes come from Start and from worker
 * threads that udev arrivals spawn. tableMutex_ guards the table, and each pass works on a copy.
 * passMutex_ keeps passes from overlapping. stopMutex_ and stopWake_ let Stop end the workers and
 * cut short their retry waits.
 */
#include "PortAnchor.h"

#include "AnchorLog.h"
#include "DeviceKey.h"
#include "PinnedNames.h"

#include <chrono>

namespace portanchor {

PortAnchor::PortAnchor(const AnchorContext& context) : context_(context) {}

PortAnchor::~PortAnchor() { Stop(); }

void PortAnchor::Start() {
    // Following arrivals begins before the pass, so a device plugged in
    // while the pass runs is not missed.
    monitor_ = std::make_unique<platform::UdevMonitor>();
    if (!monitor_->IsOpen())
        context_.log.Write("PortAnchor", "device arrivals cannot be followed: udev monitor unavailable");
    ApplyPass();
}

void PortAnchor::Load() {
    // The store is read outside the lock, so readers of the table never wait on it.
    PinningTable table = PinningTable::Load(context_.store, context_.log);
    std::lock_guard<std::mutex> lock(tableMutex_);
    table_ = std::move(table);
}

PinningTable PortAnchor::Table() const {
    std::lock_guard<std::mutex> lock(tableMutex_);
    return table_;
}

bool PortAnchor::ApplyPass() {
    std::lock_guard<std::mutex> pass(passMutex_);
    // The copy is taken under passMutex_, so a Load during the pass affects only the next pass.
    const PinningTable table = Table();
    for (const auto& [key, com] : table.pins)
        if (!CModCOM(context_, key, com).ModifyCOM())
            return false;
    return true;
}

int PortAnchor::MonitorFd() const { return monitor_ ? monitor_->Fd() : -1; }

void PortAnchor::OnMonitorReadable() {
    if (!monitor_)
        return;
    // Every queued event is drained, since the caller is woken once per readable descriptor.
    while (auto event = monitor_->Receive()) {
        if (event->action == "add" && event->device) {
            OnDeviceChange(event->device->InstanceId());
        } else if (event->action == "remove" && !event->node.empty()) {
            // The kernel gives the node to the next device plugged in: a
            // pinned name must not outlive the device it was made for.
            if (PinnedNames(context_.store, context_.devFolder).Unpin(event->node) > 0)
                context_.log.Write("PortAnchor", "removed: " + event->node);
        }
    }
}

void PortAnchor::OnDeviceChange(const std::string& name) {
    const PinningTable table = Table();
    if (!table.enabled || table.watch.empty())
        return;
    const std::string upper = platform::UpperCase(name);
    // There is no break, so a name that matches several watched prefixes starts one worker per
    // match; the passes still run one at a time.
    for (const auto& prefix : table.watch) {
        if (upper.find(prefix) == std::string::npos)
            continue;
        context_.log.Write("CMainDlg::OnDeviceChange", "receive: " + upper);
        std::lock_guard<std::mutex> lock(stopMutex_);
        if (stopping_)
            return;
        // Finished workers are joined here, so the list does not grow with each arrival.
        ReapWorkers();
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([this, done] {
                                PortAnchorThread();
                                *done = true;
                            }),
                            done});
    }
}

void PortAnchor::ReapWorkers() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (*it->done) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void PortAnchor::PortAnchorThread() {
    // With kPasses 3, a device that keeps failing gets three passes and three pauses, logged as
    // "Retry: 2", "Retry: 1" and "Retry: 0".
    for (int left = kPasses - 1; left >= 0; --left) {
        {
            std::lock_guard<std::mutex> lock(stopMutex_);
            if (stopping_)
                return;
        }
        if (ApplyPass())
            return;
        std::unique_lock<std::mutex> lock(stopMutex_);
        // The predicate returns true once Stop has set stopping_, which ends the wait early and
        // the worker with it.
        if (stopWake_.wait_for(lock, std::chrono::milliseconds(kRetryPauseMs), [this] { return stopping_; }))
            return;
        context_.log.Write("CMainDlg::PortAnchorThread", "Retry: " + std::to_string(left));
    }
}

void PortAnchor::Stop() {
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
        // The workers are joined outside the lock, because a worker needs stopMutex_ to see
        // stopping_. A second Stop, such as the one in the destructor, finds the list empty.
        workers.swap(workers_);
    }
    stopWake_.notify_all();
    for (auto& worker : workers)
        worker.thread.join();
    // The monitor is released after the joins, because OnDeviceChange is what spawns workers.
    monitor_.reset();
}

}  // namespace portanchor
