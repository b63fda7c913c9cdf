// The simulator's byte links: a listening TCP socket and its connections,
// a pseudo-terminal for the serial path, and the stop signal that ends any
// wait at once. Every wait is bounded and can be stopped, so a test never
// hangs on the simulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Frame.h"

namespace termsim {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) { Reset(); fd_ = other.Release(); }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int Release() { const int fd = fd_; fd_ = -1; return fd; }
    void Reset();

private:
    int fd_ = -1;
};

// Raised once, seen by every wait from then on.
class StopSignal {
public:
    StopSignal();
    void Raise();
    bool Raised() const;
    // Waits up to timeoutMs for the signal; true when it was raised.
    bool Wait(int timeoutMs) const;
    int fd() const { return fd_.get(); }

private:
    Fd fd_;
};

enum class IoResult { Data, Timeout, Closed, Stopped };

// Waits (without limit) until one of the descriptors has something to read
// or has hung up; which ones are ready, in their order.
std::vector<bool> WaitReadable(const std::vector<int>& fds);

// A connected byte stream (a TCP connection or a pseudo-terminal master)
// with the frame reader of its incoming side. Raises std::system_error on
// errors other than the end of the line.
class Link {
public:
    Link(Fd fd, bool socket);

    // Waits up to timeoutMs (negative: no limit) for bytes and appends what
    // one read gives.
    IoResult Read(std::string& out, int timeoutMs, const StopSignal& stop);
    // Writes all bytes, waiting up to timeoutMs for room.
    IoResult Write(std::string_view bytes, int timeoutMs, const StopSignal& stop);
    void Close() { fd_.Reset(); }
    bool open() const { return fd_.valid(); }
    bool socket() const { return socket_; }
    int fd() const { return fd_.get(); }
    frame::Reader& reader() { return reader_; }

private:
    Fd fd_;
    bool socket_;
    frame::Reader reader_;
};

// "ADDR:PORT" with an IPv4 address or a host name.
struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
    std::string Text() const { return host + ":" + std::to_string(port); }
    // Raises std::invalid_argument with a message for a malformed text.
    static Endpoint Parse(std::string_view text);
};

class Listener {
public:
    // Binds and listens; raises std::system_error when that fails.
    explicit Listener(const Endpoint& where);
    // The address actually bound (the port chosen for port 0).
    const Endpoint& bound() const { return bound_; }
    int fd() const { return fd_.get(); }
    // A new connection, or nothing on time-out or stop.
    std::optional<Fd> Accept(int timeoutMs, const StopSignal& stop, std::string* peer = nullptr);

private:
    Fd fd_;
    Endpoint bound_;
};

// A pseudo-terminal in raw mode. The simulator keeps its own slave side
// open, so the master never sees a hang-up while the other program closes
// and reopens the serial device.
class Pty {
public:
    Pty();  // raises std::system_error
    Fd TakeMaster() { return std::move(master_); }
    const std::string& slavePath() const { return slavePath_; }

private:
    Fd master_, slave_;
    std::string slavePath_;
};

// A symbolic link from a chosen name to the pseudo-terminal, removed again
// when the object goes away (only if it still points where it was made to).
class NameLink {
public:
    // Raises std::runtime_error when the name cannot be made: under /dev
    // only root may make it; an existing name is replaced only when it is a
    // symbolic link itself (a stale one from an earlier run).
    NameLink(std::string name, std::string target);
    ~NameLink();
    NameLink(const NameLink&) = delete;
    NameLink& operator=(const NameLink&) = delete;

private:
    std::string name_, target_;
};

}  // namespace termsim
