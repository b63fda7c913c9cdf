// The terminal link, and the device channel, over a TCP client socket.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Transport.h"
#include "platform/TcpClient.h"

namespace ri {
class Trace;
}  // namespace ri

// TCP client link over platform::TcpClient (the name is the one callers know).
class WinTransportSocket : public ITransport {
public:
    WinTransportSocket();
    ~WinTransportSocket() override;

    int Connect() override;
    int Close() override;
    int Send(const std::string& bytes) override;
    int SendGathered(std::string_view head, std::string_view body) override;
    std::string Recive(int count) override;
    void SetTimeouts(unsigned receiveMs, unsigned sendMs) override;
    int Purge() override;
    std::size_t ReceiveAvailable(std::string& bytes, std::size_t count, unsigned waitMs) override;
    // The peer Connect goes to: a dotted IPv4 address and a port. False
    // for a text that is no address.
    bool SetAddress(const std::string& address, unsigned port);
    long LastError() const override { return client_.LastError(); }
    bool PeerClosed() const override { return client_.PeerClosed(); }
    void LimitWaits(unsigned maxMs, int interruptFd) override;

private:
    unsigned Bounded(unsigned waitMs) const { return waitMs < waitLimit_ ? waitMs : waitLimit_; }

    // Reads what has arrived (waiting up to waitMs for it) behind the
    // bytes already received.
    bool Fill(unsigned waitMs);
    // Up to count received bytes, taken off the front and appended to bytes;
    // the number taken.
    std::size_t Take(std::string& bytes, std::size_t count);
    std::size_t Pending() const { return end_ - begin_; }

    ri::Trace* trace_;
    platform::TcpClient client_;
    platform::Ipv4Endpoint peer_;
    std::string peerText_;  // the address as it was given, for the trace
    bool hasPeer_ = false;
    // Received bytes not yet handed out are buffer_[begin_, end_): the
    // engine reads a frame in pieces (start byte, length, payload), and one
    // read brings all of a frame that has arrived. Left uninitialised: every
    // byte handed out was received first, and zeroing 128 KB at every
    // connection cost more than the short operation's own work.
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    unsigned sendTimeout_ = 30000;
    unsigned receiveTimeout_ = 30000;
    unsigned waitLimit_ = ~0u;
    int interruptFd_ = -1;
};
