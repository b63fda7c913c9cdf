/*
 * Gives every link a default gathered send, which joins the header and the body into one buffer
 * and hands it to Send, and makes the serial and TCP links on request.
 */
#include "engine/Transport.h"

#include "engine/TransportCOM.h"
#include "engine/TransportSocket.h"

// A line that cannot take pieces gets them joined.
int ITransport::SendGathered(std::string_view head, std::string_view body) {
    // Reserved to the joined size first, so the two appends never reallocate.
    std::string bytes;
    bytes.reserve(head.size() + body.size());
    bytes.append(head).append(body);
    return Send(bytes);
}

std::unique_ptr<TransportCOM> TransportFactory::getTransportCOM() {
    return std::make_unique<TransportCOM>();
}

std::unique_ptr<WinTransportSocket> TransportFactory::getTransportSocket() {
    return std::make_unique<WinTransportSocket>();
}
