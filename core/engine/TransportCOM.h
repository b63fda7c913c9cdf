// The terminal link over a serial line.
#pragma once

#include <memory>

#include "engine/Transport.h"

namespace ri {
class COMPort;
}  // namespace ri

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

    // The port, whose settings the connection set-up fills before Connect.
    ri::COMPort& Port() { return *port_; }

private:
    std::unique_ptr<ri::COMPort> port_;
};
