// The byte link to the terminal (and the device channels the terminal opens
// through the library): one narrow interface chosen when the link is made.
// The engine never learns what kind of line it talks on; what it needs of a
// link (the peer's address, the timeouts, whether the peer hung up) it asks
// through this interface.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TcpClient.h"

namespace ri {
class COMPort;
class Trace;
}  // namespace ri

class ITransport {
public:
    virtual int Connect() = 0;                       // 0 connected, negative on failure
    virtual int Close() = 0;                         // always 0
    virtual int Send(const std::string& bytes) = 0;  // 0 when all bytes were written
    // The bytes of head followed by those of body, as Send would write them
    // joined: a frame's header and its payload go out without being copied
    // into one buffer first where the line allows it.
    virtual int SendGathered(std::string_view head, std::string_view body);
    // At most count bytes that arrived within the receive timeout; empty when none.
    virtual std::string Recive(int count) = 0;
    virtual void SetTimeouts(unsigned receiveMs, unsigned sendMs) = 0;
    // Discards what has arrived and not been read, and what waits to be sent.
    virtual int Purge() = 0;
    virtual ~ITransport() = default;

    // Waits up to waitMs for the first byte, then appends to bytes at once
    // what has arrived, at most count bytes. Returns the number appended, 0
    // when nothing came in time. A frame is gathered in one string this way,
    // whatever the pieces it arrives in.
    virtual std::size_t ReceiveAvailable(std::string& bytes, std::size_t count, unsigned waitMs) = 0;
    // The receive timeout that Recive waits, in milliseconds.
    virtual unsigned ReceiveTimeout() const = 0;
    // The peer a link with an address connects to: a dotted IPv4 address
    // and a port. False for a link without address (a serial line) and for
    // a text that is no address.
    virtual bool SetAddress(const std::string& /*address*/, unsigned /*port*/) { return false; }
    // The system's error code of the last receive that failed or brought
    // nothing; 0 when the link keeps none.
    virtual long LastError() const { return 0; }
    // True once the other side has closed the link for good (a TCP peer that
    // hung up); a serial line never knows.
    virtual bool PeerClosed() const { return false; }
    // Bounds every later wait of Connect, Send and Recive by maxMs whatever
    // the timeouts say, and ends it at once when interruptFd becomes
    // readable (-1: none). The device channel is bound so by the
    // operation's idle limit and by Stop. Ignored by links that do not wait
    // on a descriptor of their own.
    virtual void LimitWaits(unsigned /*maxMs*/, int /*interruptFd*/) {}
};

// Serial link over one ri::COMPort.
class TransportCOM : public ITransport {
public:
    TransportCOM();
    ~TransportCOM() override;

    int Connect() override;
    int Close() override;
    int Send(const std::string& bytes) override;
    std::string Recive(int count) override;
    void SetTimeouts(unsigned receiveMs, unsigned sendMs) override;
    int Purge() override;
    std::size_t ReceiveAvailable(std::string& bytes, std::size_t count, unsigned waitMs) override;
    unsigned ReceiveTimeout() const override;

    // The port, whose settings the connection set-up fills before Connect.
    ri::COMPort& Port() { return *port_; }

private:
    std::unique_ptr<ri::COMPort> port_;
};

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
    unsigned ReceiveTimeout() const override { return receiveTimeout_; }
    bool SetAddress(const std::string& address, unsigned port) override;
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

class TransportFactory {
public:
    static std::unique_ptr<TransportCOM> getTransportCOM();
    static std::unique_ptr<WinTransportSocket> getTransportSocket();
};
