// The simulator's byte links over the platform layer: a TCP connection or
// the master of a pseudo-terminal, each with the frame reader of its
// incoming side, and the listening socket the cash register connects to.
// Every wait is bounded by a deadline and ended by the simulator's stop
// signal (a raised platform::WakeEvent), so a test never hangs on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Deadline.h"
#include "platform/PseudoTerminal.h"
#include "platform/TcpClient.h"
#include "platform/WakeEvent.h"
#include "protocol/Frame.h"

namespace termsim {

// Whether the stop signal has been raised, waiting up to waitMs for it.
inline bool Raised(const platform::WakeEvent& stop, unsigned waitMs = 0) {
    return platform::WaitReadable(stop.Fd(), waitMs);
}

// A limit in milliseconds as a deadline; negative: no limit.
inline platform::Deadline Within(int ms) {
    return ms < 0 ? platform::Deadline::Never() : platform::Deadline::After(static_cast<std::uint64_t>(ms));
}

enum class IoResult { Data, Timeout, Closed, Stopped };

// A connected byte stream. Raises std::system_error on errors other than
// the end of the line.
class Link {
public:
    explicit Link(platform::TcpClient connection) : tcp_(std::move(connection)) {}
    // The master side of a pseudo-terminal, which stays the caller's.
    explicit Link(platform::PseudoTerminal& line) : pty_(&line) {}

    // Waits until the deadline for bytes and appends what one read gives.
    // What has already arrived is taken before a stop is obeyed, so the
    // last answer of a run is not lost to a stop that follows it.
    IoResult Read(std::string& out, const platform::Deadline& deadline, const platform::WakeEvent& stop);
    // Writes all bytes, waiting up to waitMs for room each time the line is full.
    IoResult Write(std::string_view bytes, unsigned waitMs, const platform::WakeEvent& stop);
    // Closes a connection; a pseudo-terminal stays open, as a serial line
    // has no end.
    void Close() { tcp_.Close(); }
    bool socket() const { return pty_ == nullptr; }
    bool open() const { return pty_ ? pty_->IsOpen() : tcp_.IsOpen(); }
    int fd() const { return pty_ ? pty_->MasterDescriptor() : tcp_.Descriptor(); }
    frame::Reader& reader() { return reader_; }

private:
    platform::TcpClient tcp_;
    platform::PseudoTerminal* pty_ = nullptr;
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
    int fd() const { return socket_.Descriptor(); }
    // A new connection, or nothing on time-out or stop.
    std::optional<platform::TcpClient> Accept(const platform::Deadline& deadline, const platform::WakeEvent& stop,
                                              std::string* peer = nullptr);

private:
    platform::TcpListener socket_;
    Endpoint bound_;
};

}  // namespace termsim
