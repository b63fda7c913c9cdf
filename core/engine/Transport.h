// The byte link to the terminal (and the device channels the terminal opens
// through the library): one narrow interface chosen when the link is made.
// The engine never learns what kind of line it talks on; what it needs of a
// link (the timeouts, whether the peer hung up) it asks
// through this interface.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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
    // The system's error code of the last receive that failed or brought
    // nothing; 0 when the link keeps none.
    virtual long LastError() const { return 0; }
    // True once the other side has closed the link for good (a TCP peer that
    // hung up); a serial line never knows.
    virtual bool PeerClosed() const { return false; }
    // Bounds every later wait of Connect, Send and Recive by maxMs whatever
    // the timeouts say, and ends it at once when interruptFd becomes
    // readable (-1: none). The device channel is bound so by the
    // operation's idle limit and by Stop, a mode command's wait by its
    // deadline. Ignored by links that do not wait on a descriptor of their
    // own.
    virtual void LimitWaits(unsigned /*maxMs*/, int /*interruptFd*/) {}
};

class TransportCOM;
class WinTransportSocket;

// The links the engine makes: a serial line (engine/TransportCOM.h) and a
// TCP client (engine/TransportSocket.h), whose settings the caller fills
// before Connect.
class TransportFactory {
public:
    static std::unique_ptr<TransportCOM> getTransportCOM();
    static std::unique_ptr<WinTransportSocket> getTransportSocket();
};
