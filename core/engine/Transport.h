// The byte link to the terminal (and the device channels the terminal opens
// through the library): one narrow interface chosen when the link is made.
#pragma once

#include <netinet/in.h>

#include <memory>
#include <string>

namespace ri {
class COMPort;
class Trace;
}  // namespace ri

class ITransport {
public:
    virtual int Connect() = 0;                   // 0 connected, negative on failure
    virtual int Close() = 0;                     // always 0
    virtual int Send(const std::string& bytes) = 0;  // 0 when all bytes were written
    // At most count bytes that arrived within the receive timeout; empty when none.
    virtual std::string Recive(int count) = 0;
    virtual void SetTimeouts(unsigned receiveMs, unsigned sendMs) = 0;
    virtual int Purge() = 0;
    virtual ~ITransport() = default;
    // The parameter record the connection set-up fills before Connect.
    virtual void* GetParams() = 0;
    // True once the other side has closed the link for good (a TCP peer that
    // hung up); a serial line never knows.
    virtual bool PeerClosed() const { return false; }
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
    void* GetParams() override;

    ri::COMPort& Port() { return *port_; }

private:
    std::unique_ptr<ri::COMPort> port_;
};

// TCP client link (POSIX sockets; the name is the one callers know).
class WinTransportSocket : public ITransport {
public:
    struct Params {
        sockaddr_in address{};
        unsigned receiveTimeout = 0;  // ms
        unsigned sendTimeout = 0;     // ms
    };

    WinTransportSocket();
    ~WinTransportSocket() override;

    int Connect() override;
    int Close() override;
    int Send(const std::string& bytes) override;
    std::string Recive(int count) override;
    void SetTimeouts(unsigned receiveMs, unsigned sendMs) override;
    int Purge() override { return 0; }
    void* GetParams() override { return &params_; }
    bool PeerClosed() const override { return peerClosed_; }

    Params& Parameters() { return params_; }

private:
    bool OpenSocket();
    void CloseSocket();
    // Reads what has arrived (waiting up to the receive timeout) into pending_.
    bool FillPending();

    ri::Trace* trace_;
    Params params_;
    int socket_ = -1;
    bool peerClosed_ = false;
    std::string pending_;  // received, not yet handed out
    unsigned sendTimeout_ = 30000;
    unsigned receiveTimeout_ = 30000;
};

class TransportFactory {
public:
    static std::unique_ptr<TransportCOM> getTransportCOM();
    static std::unique_ptr<WinTransportSocket> getTransportSocket();
};
