// What the TCP client and listener are on every system: their ownership.
#include "platform/TcpClient.h"

#include <string_view>
#include <utility>

namespace platform {

TcpClient::~TcpClient() { Close(); }

// The socket and the peer-closed flag are taken, leaving the source closed with -1; the interrupt
// descriptor and the error state are copied.
TcpClient::TcpClient(TcpClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      interruptFd_(other.interruptFd_),
      peerClosed_(std::exchange(other.peerClosed_, false)),
      lastError_(other.lastError_),
      failedStep_(other.failedStep_) {}

// The interrupt descriptor is not taken over: the target keeps its own.
TcpClient& TcpClient::operator=(TcpClient&& other) noexcept {
    if (this != &other) {
        // Closing first keeps the socket held so far from leaking when another one replaces it.
        Close();
        fd_ = std::exchange(other.fd_, -1);
        peerClosed_ = std::exchange(other.peerClosed_, false);
        lastError_ = other.lastError_;
        failedStep_ = other.failedStep_;
    }
    return *this;
}

// The buffer goes out as the head with an empty body, through the same sendmsg path.
bool TcpClient::SendAll(const char* data, std::size_t count, unsigned waitMs) {
    return SendAll(std::string_view(data, count), {}, waitMs);
}

TcpListener::~TcpListener() { Close(); }

}  // namespace platform
