// The pinning logic that the main window hosts, hidden in the service or
// shown by "portanchor show": the pinning table, one apply pass at start,
// and a pass (with retries) whenever a watched device arrives.
//
// Load the table first, then Start.
//
// Thread model: Start, Load, OnMonitorReadable and Stop run on the owner's
// thread (the service loop or the window's event loop). Each matching
// arrival starts a worker thread for up to three passes; passes never
// overlap (they would move the same names), and a worker takes its own copy
// of the table when its pass starts, so Load may replace the table at any
// time. Stop asks the workers to end and waits for them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CModCOM.h"
#include "PinningTable.h"
#include "platform/Udev.h"

namespace portanchor {

class PortAnchor {
public:
    static constexpr int kPasses = 3;
    static constexpr int kRetryPauseMs = 1500;

    explicit PortAnchor(const AnchorContext& context);
    ~PortAnchor();
    PortAnchor(const PortAnchor&) = delete;
    PortAnchor& operator=(const PortAnchor&) = delete;

    // Starts following arrivals and runs one apply pass over the loaded
    // table (no retries).
    void Start();
    // Rebuilds the table from the store.
    void Load();
    PinningTable Table() const;

    // One pass over the table in key order; stops at the first device that
    // fails.
    bool ApplyPass();

    // Readable when udev has an event; -1 when arrivals cannot be followed.
    int MonitorFd() const;
    // Handles the waiting udev events.
    void OnMonitorReadable();
    // An arrival, named by the device's instance id: starts a worker when
    // it holds a watched vendor-and-product part.
    void OnDeviceChange(const std::string& name);

    // Ends the workers (a waiting retry ends at once).
    void Stop();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void PortAnchorThread();
    // Joins the workers that have ended; stopMutex_ held.
    void ReapWorkers();

    const AnchorContext& context_;
    mutable std::mutex tableMutex_;
    PinningTable table_;
    std::mutex passMutex_;
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    bool stopping_ = false;
    std::vector<Worker> workers_;
    std::unique_ptr<platform::UdevMonitor> monitor_;
};

}  // namespace portanchor
