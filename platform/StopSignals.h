// The stop requests of a service process (SIGTERM from "systemctl stop",
// SIGINT, SIGHUP) taken as input: the signals are blocked and read from a
// signalfd, so a service loop waits for them together with its other inputs
// and stops in an orderly way instead of dying inside a device rename.
//
// Create the object on the main thread before any other thread starts:
// threads inherit the blocked signals, so only the file descriptor sees
// them. Error model: Fd() is -1 when the signalfd could not be made.
#pragma once

#include <vector>

namespace platform {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int Fd() const { return fd_; }
    // Reads a waiting stop request; true when one was there.
    bool Take();

private:
    int fd_ = -1;
};

// Waits until one of fds is readable or timeoutMs passed (-1: no limit).
// Returns the index of a readable one, -1 on timeout or failure.
int WaitReadable(const std::vector<int>& fds, int timeoutMs);

}  // namespace platform
