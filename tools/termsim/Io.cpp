/*
 * Carries out the byte links' reads and writes and the listener's accept, mapping what the
 * platform layer reports onto IoResult. Stops and time-outs become results, the end of a line
 * becomes Closed, and any other error is raised as std::system_error through Throw. Reads and
 * accepts first wait for readability while also watching the stop event's descriptor. Then they
 * take what is there without waiting.
 */
#include "Io.h"

#include <poll.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <system_error>

namespace termsim {
namespace {

[[noreturn]] void Throw(int error, const std::string& what) {
    // The generic category reads the error as an errno value.
    throw std::system_error(error, std::generic_category(), what);
}

// Waits for fd to become readable: Data, Timeout or Stopped. A stop is
// obeyed only when nothing waits to be read.
IoResult WaitReadable(int fd, const platform::Deadline& deadline, const platform::WakeEvent& stop) {
    const int ready = platform::WaitFor(fd, POLLIN, deadline, stop.Fd());
    if (ready == 1) return IoResult::Data;
    if (ready == 0) return IoResult::Timeout;
    // Anything but 1 or 0 is the stop only when errno is ECANCELED; any other errno is a failed
    // poll.
    if (errno != ECANCELED) Throw(errno, "poll");
    // A zero-wait check lets bytes that came together with the stop still be read.
    return platform::WaitReadable(fd, 0) ? IoResult::Data : IoResult::Stopped;
}

// How a failed read or write of a link ended.
IoResult Failure(int error, const char* what) {
    switch (error) {
    case ECANCELED: return IoResult::Stopped;
    case ETIMEDOUT: return IoResult::Timeout;
    // A reset connection, or a pseudo-terminal whose other side is gone.
    case EPIPE:
    case ECONNRESET:
    case EIO: return IoResult::Closed;
    // Throw never returns, so nothing is needed after the switch.
    default: Throw(error, what);
    }
}

}  // namespace

IoResult Link::Read(std::string& out, const platform::Deadline& deadline, const platform::WakeEvent& stop) {
    if (!open()) return IoResult::Closed;
    while (true) {
        const IoResult ready = WaitReadable(fd(), deadline, stop);
        if (ready != IoResult::Data) return ready;
        char buf[4096];
        // The bytes are there: the read itself does not wait.
        const long n = pty_ ? pty_->Receive(buf, sizeof buf, 0) : tcp_.Receive(buf, sizeof buf, 0);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            return IoResult::Data;
        }
        // A pseudo-terminal reports its error through errno, a TCP connection through LastError.
        if (n < 0) return Failure(pty_ ? errno : tcp_.LastError(), "read");
        // A zero-byte read on a pseudo-terminal, or on a connection the peer has not closed, goes
        // back to waiting.
        if (!pty_ && tcp_.PeerClosed()) return IoResult::Closed;
    }
}

IoResult Link::Write(std::string_view bytes, unsigned waitMs, const platform::WakeEvent& stop) {
    if (!open()) return IoResult::Closed;
    if (pty_) {
        // Handing over the stop's descriptor lets a raised stop end a wait for room.
        pty_->SetInterrupt(stop.Fd());
        return pty_->SendAll(bytes.data(), bytes.size(), waitMs) ? IoResult::Data : Failure(errno, "write");
    }
    tcp_.SetInterrupt(stop.Fd());
    return tcp_.SendAll(bytes.data(), bytes.size(), waitMs) ? IoResult::Data : Failure(tcp_.LastError(), "write");
}

Endpoint Endpoint::Parse(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    // rfind takes the last colon, so only the host part may hold colons. A colon at position 0, an
    // empty host, is rejected.
    if (colon == std::string_view::npos || colon == 0)
        throw std::invalid_argument("\"" + std::string(text) + "\" is not ADDR:PORT");
    Endpoint e;
    e.host = std::string(text.substr(0, colon));
    const std::string_view port = text.substr(colon + 1);
    unsigned value = 0;
    const auto r = std::from_chars(port.data(), port.data() + port.size(), value);
    // The port must be all digits and fit 16 bits. "h:8080" gives 8080, while "h:", "h:80x" and
    // "h:70000" are rejected. from_chars also fails on values too large for unsigned.
    if (port.empty() || r.ec != std::errc() || r.ptr != port.data() + port.size() || value > 65535)
        throw std::invalid_argument("\"" + std::string(port) + "\" is not a port number (0 to 65535)");
    e.port = static_cast<std::uint16_t>(value);
    return e;
}

Listener::Listener(const Endpoint& where) {
    const auto address = platform::ResolveIpv4(where.host);
    // A name with no IPv4 address is reported as EINVAL.
    if (!address) Throw(EINVAL, "unknown address " + where.host);
    if (!socket_.Listen({*address, where.port})) Throw(socket_.LastError(), "cannot listen on " + where.Text());
    // Taken from the socket rather than from where, so a request for port 0 shows the port
    // actually picked.
    bound_.host = socket_.Bound().AddressText();
    bound_.port = socket_.Bound().port;
}

std::optional<platform::TcpClient> Listener::Accept(const platform::Deadline& deadline,
                                                    const platform::WakeEvent& stop, std::string* peer) {
    while (true) {
        if (WaitReadable(fd(), deadline, stop) != IoResult::Data) return std::nullopt;
        platform::TcpClient connection;
        platform::Ipv4Endpoint from;
        // Zero wait: readability was just seen.
        if (socket_.Accept(&connection, 0, &from)) {
            if (peer) *peer = from.AddressText() + ":" + std::to_string(from.port);
            return connection;
        }
        // The connection went away before it was taken: wait for the next.
        if (socket_.LastError() != ETIMEDOUT) Throw(socket_.LastError(), "accept");
    }
}

}  // namespace termsim
