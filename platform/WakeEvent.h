// A signal one thread raises to end another thread's wait at once: a
// descriptor that becomes readable when raised and stays so until cleared
// (eventfd). Waits of platform/ that are given its descriptor end as soon
// as it is raised. Raise and Clear may be called from any thread.
//
// Error model: Fd() is -1 when the descriptor could not be made; Raise and
// Clear then do nothing and waits are ended by their deadlines alone.
#pragma once

namespace platform {

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    int Fd() const { return fd_; }
    void Raise();
    void Clear();

private:
    int fd_ = -1;
};

}  // namespace platform
