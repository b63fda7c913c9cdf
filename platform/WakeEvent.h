// A signal one thread raises to end another thread's wait at once: a
// descriptor that becomes readable when raised and stays so until cleared
// (eventfd). Waits of platform/ that are given its descriptor end as soon
// as it is raised. Raise and Clear may be called from any thread.
//
// The descriptor is made at the first Fd or Raise: a signal that nobody
// waits on and nobody raises, as in most operations, costs no system call.
//
// Error model: Fd() is -1 when the descriptor could not be made; Raise and
// Clear then do nothing and waits are ended by their deadlines alone.
#pragma once

#include <atomic>
#include <mutex>

namespace platform {

class WakeEvent {
public:
    WakeEvent() = default;
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    int Fd() const;
    void Raise();
    void Clear();

private:
    mutable std::once_flag making_;
    mutable std::atomic<bool> made_{false};
    mutable int fd_ = -1;
};

}  // namespace platform
