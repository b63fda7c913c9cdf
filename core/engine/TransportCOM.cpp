/*
 * Fits one owned ri::COMPort to the link interface. Connect, close, send and receive go straight
 * to the port, and an error code the port reports on a receive is thrown as an ri::Exception
 * instead of being returned.
 */
#include <algorithm>
#include <climits>

#include "engine/TransportCOM.h"
#include "ri/Exception.h"
#include "ri/ComPort.h"

TransportCOM::TransportCOM() : port_(std::make_unique<ri::COMPort>()) {}

TransportCOM::~TransportCOM() {
    port_->ClosePort();
}

int TransportCOM::Connect() {
    return port_->OpenPort();
}

int TransportCOM::Close() {
    port_->ClosePort();
    return 0;
}

int TransportCOM::Send(const std::string& bytes) {
    // Stale input from an earlier exchange must not be read as the answer.
    port_->Purge();
    return port_->Send(bytes);
}

std::string TransportCOM::Recive(int count) {
    int error = 0;
    // A count of zero or less asks the port for no bytes; the wait is the port's own timeout,
    // which SetTimeouts sets.
    std::string data = port_->Receive(count > 0 ? unsigned(count) : 0u, port_->GetPortTimeout(), &error);
    if (error != 0) throw ri::Exception(error, "COM port Receive fail: [%d]", error);
    return data;
}

void TransportCOM::SetTimeouts(unsigned receiveMs, unsigned /*sendMs*/) {
    port_->SetPortTimeout(int(receiveMs));
}

int TransportCOM::Purge() {
    return port_->Purge();
}

std::size_t TransportCOM::ReceiveAvailable(std::string& bytes, std::size_t count, unsigned waitMs) {
    int error = 0;
    // The port takes an unsigned count, so a larger request is clamped to UINT_MAX.
    const unsigned most = unsigned(std::min<std::size_t>(count, UINT_MAX));
    const std::size_t n = port_->ReceiveAvailable(bytes, most, waitMs, &error);
    if (error != 0) throw ri::Exception(error, "COM port Receive fail: [%d]", error);
    return n;
}

