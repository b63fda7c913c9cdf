/*
 * Wraps IPv4 TCP sockets for a client and a listener, all non-blocking. Each call tries the system
 * call first, and on EAGAIN it waits in WaitFor with a Deadline; client waits also pass
 * interruptFd_. Endpoints hold address and port in host byte order, converted only at the socket
 * boundary. Failures leave an errno value in lastError_ (and, for Open and Connect, the step in
 * failedStep_), and peerClosed_ records an orderly shutdown so reading stops. Accept hands each
 * new connection to a TcpClient built on the accepted descriptor.
 */
#include "platform/TcpClient.h"

#include "platform/Deadline.h"
#include "platform/IoPieces.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(endpoint.port);
    a.sin_addr.s_addr = htonl(endpoint.address);
    return a;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& a) {
    return Ipv4Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Nagle's algorithm is turned off so small writes go out without waiting to be coalesced.
void SetNoDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

// address is in host order, so it is swapped back for inet_ntop: 0x7F000001 prints as 127.0.0.1.
std::string Ipv4Endpoint::AddressText() const {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::optional<std::uint32_t> ParseIpv4(const std::string& text) {
    in_addr a{};
    // inet_aton also takes shortened forms: "127.1" yields 127.0.0.1.
    if (inet_aton(text.c_str(), &a) == 0) return std::nullopt;
    return ntohl(a.s_addr);
}

std::optional<std::uint32_t> ResolveIpv4(const std::string& host) {
    // A literal address skips the resolver; otherwise only the first IPv4 result of getaddrinfo is
    // used.
    if (const auto address = ParseIpv4(host)) return address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    sockaddr_in a{};
    std::memcpy(&a, found->ai_addr, sizeof a);
    freeaddrinfo(found);
    return ntohl(a.sin_addr.s_addr);
}

// Takes over a descriptor from Accept and gives it the same non-blocking and no-delay setup that
// Open uses.
TcpClient::TcpClient(int connectedFd) : fd_(connectedFd) {
    SetNonBlocking(fd_);
    SetNoDelay(fd_);
}

bool TcpClient::Open() {
    Close();
    failedStep_ = Step::None;
    // Made non-blocking at once: no second and third call to switch it.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        lastError_ = errno;
        failedStep_ = Step::Create;
        return false;
    }
    SetNoDelay(fd_);
    return true;
}

void TcpClient::Close() {
    peerClosed_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool TcpClient::Connect(const Ipv4Endpoint& peer, unsigned waitMs) {
    // With no socket, one is opened here; after any failure the socket is closed, so the next
    // Connect starts on a fresh one.
    if (fd_ < 0 && !Open()) return false;
    failedStep_ = Step::None;
    peerClosed_ = false;
    const sockaddr_in address = ToSockaddr(peer);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    const int err = errno;
    // EINPROGRESS is the normal answer of a non-blocking connect; EALREADY, EISCONN and EINTR also
    // mean an attempt exists, so all four go on to the wait.
    if (err != EINPROGRESS && err != EALREADY && err != EISCONN && err != EINTR) {
        lastError_ = err;
        failedStep_ = Step::Connect;
        Close();
        return false;
    }
    // Writable means the attempt finished; SO_ERROR says how.
    int soError = 0;
    socklen_t length = sizeof soError;
    const int ready = WaitFor(fd_, POLLOUT, Deadline::After(waitMs), interruptFd_);
    if (ready == 1 && getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &length) == 0 && soError == 0) return true;
    // ETIMEDOUT when the wait ran out, the wait's errno when it failed, otherwise the socket's
    // pending error, or errno when getsockopt itself failed.
    lastError_ = ready == 0 ? ETIMEDOUT : ready < 0 ? errno : soError ? soError : errno;
    failedStep_ = Step::Wait;
    Close();
    return false;
}

bool TcpClient::SendAll(std::string_view head, std::string_view body, unsigned waitMs) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    IoPieces<2> bytes;
    // head and body go out in one gather write; Advance drops what was sent, so a short send
    // resumes mid-piece.
    bytes.Set({head, body});
    while (!bytes.Done()) {
        msghdr message{};
        message.msg_iov = bytes.Next();
        message.msg_iovlen = std::size_t(bytes.Count());
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE.
        const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (n > 0) {
            bytes.Advance(std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each stall gets a fresh waitMs, so waitMs bounds every single wait, not the whole
            // send.
            const int ready = WaitFor(fd_, POLLOUT, Deadline::After(waitMs), interruptFd_);
            if (ready == 1) continue;
            lastError_ = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
        lastError_ = n == 0 ? EPIPE : errno;
        return false;
    }
    return true;
}

// Returns the bytes received, 0 for end of stream, a timeout or count 0 (lastError_ ETIMEDOUT
// marks the timeout), or -1. Unlike SendAll, the deadline is set once and covers the whole call.
long TcpClient::Receive(char* buffer, std::size_t count, unsigned waitMs) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    if (count == 0 || peerClosed_) return 0;
    const Deadline deadline = Deadline::After(waitMs);
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, count, 0);
        if (n > 0) return static_cast<long>(n);
        if (n == 0) {
            // This stays set until Close or Connect, so later Receive calls return 0 without
            // touching the socket.
            peerClosed_ = true;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            lastError_ = errno;
            return -1;
        }
        const int ready = WaitFor(fd_, POLLIN, deadline, interruptFd_);
        if (ready == 0) {
            lastError_ = ETIMEDOUT;
            return 0;
        }
        if (ready < 0) {
            lastError_ = errno;
            return -1;
        }
    }
}

// Reads and drops whatever is already queued without waiting, stopping at EAGAIN, an error or end
// of stream.
void TcpClient::DiscardInput() {
    if (fd_ < 0 || peerClosed_) return;
    char scrap[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, scrap, sizeof scrap, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) peerClosed_ = true;
        return;
    }
}

void TcpListener::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool SetListeningSocketOptions(int fd) {
    const int one = 1;
    // SO_REUSEADDR lets the port be bound again while old connections linger in TIME_WAIT.
    return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

bool TcpListener::Listen(const Ipv4Endpoint& where) {
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        lastError_ = errno;
        return false;
    }
    SetListeningSocketOptions(fd_);
    sockaddr_in address = ToSockaddr(where);
    socklen_t length = sizeof address;
    // Binding to port 0 picks a free port; getsockname reads back the real one for bound_.
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        lastError_ = errno;
        Close();
        return false;
    }
    bound_ = FromSockaddr(address);
    return true;
}

bool TcpListener::Accept(TcpClient* connection, unsigned waitMs, Ipv4Endpoint* peer) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    const Deadline deadline = Deadline::After(waitMs);
    for (;;) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        // The accepted descriptor does not inherit O_NONBLOCK; the TcpClient constructor sets it.
        const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd >= 0) {
            *connection = TcpClient(fd);
            if (peer) *peer = FromSockaddr(address);
            return true;
        }
        // ECONNABORTED means a queued connection vanished before it was taken, so the loop tries
        // again, as for EAGAIN and EINTR.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
            lastError_ = errno;
            return false;
        }
        // The deadline is fixed before the loop, so retries share one waitMs; this wait does not
        // watch interruptFd_.
        const int ready = WaitFor(fd_, POLLIN, deadline);
        if (ready != 1) {
            lastError_ = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
    }
}

}  // namespace platform
