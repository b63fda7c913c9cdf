// The TCP client and listener on Windows Sockets 2. The int descriptors of
// the header hold the SOCKET values (platform/windows/Winsock.h); errors are
// reported as errno values, as on Linux.
#include "platform/TcpClient.h"

#include "platform/Deadline.h"
#include "platform/windows/Winsock.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <ws2tcpip.h>

namespace platform {

namespace {

SOCKET S(int fd) { return winsock::ToSocket(fd); }

// Both endpoint fields are in host order and are converted to network order here.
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

// Every wait below relies on this: calls return WSAEWOULDBLOCK at once, and WaitFor does the
// waiting.
bool SetNonBlocking(SOCKET s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

// Turns off Nagle's algorithm; a failure is ignored.
void SetNoDelay(SOCKET s) {
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// A TCP socket that child processes do not inherit, non-blocking;
// INVALID_SOCKET (errno set) when none can be made.
SOCKET MakeSocket() {
    if (!winsock::Start()) {
        errno = ENETDOWN;
        return INVALID_SOCKET;
    }
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    // A WSAEINVAL from the first call is taken as the flag being unknown. The retry then clears
    // inheritance on the handle afterwards.
    if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
        // Systems before Windows 7 SP1 do not know the inheritance flag.
        s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (s != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    if (s == INVALID_SOCKET) {
        errno = winsock::LastErrno();
        return s;
    }
    if (!SetNonBlocking(s)) {
        errno = winsock::LastErrno();
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// inet_aton's rules (one to four parts, each decimal, octal or hexadecimal,
// the last filling the bytes that are left), which Windows has no call for.
std::optional<std::uint32_t> ParseInetAton(const std::string& text) {
    std::uint32_t parts[4] = {};
    int count = 0;
    std::size_t i = 0;
    for (;;) {
        // Empty text, a fifth part, or a trailing dot (which leaves i at the end of the text) all
        // give nullopt.
        if (count == 4 || i >= text.size()) return std::nullopt;
        unsigned base = 10;
        // A leading "0" means octal and "0x" means hex, so "08" fails on the digit check.
        if (text[i] == '0') {
            base = 8;
            if (i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
                base = 16;
                i += 2;
            }
        }
        std::uint64_t value = 0;
        // After a bare "0x", base is 16 and no digit may follow, so the part is rejected.
        bool digits = base == 8;  // "0" alone is a number
        for (; i < text.size() && text[i] != '.'; ++i) {
            const char c = text[i];
            unsigned digit;
            if (c >= '0' && c <= '9') digit = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
            else return std::nullopt;
            if (digit >= base) return std::nullopt;
            value = value * base + digit;
            // Checked on every digit, so even a long run of digits cannot overflow value.
            if (value > 0xFFFFFFFFu) return std::nullopt;
            digits = true;
        }
        if (!digits) return std::nullopt;
        parts[count++] = static_cast<std::uint32_t>(value);
        if (i >= text.size()) break;
        ++i;  // the dot
    }
    std::uint32_t address = 0;
    // Every part except the last must fit in one byte.
    for (int p = 0; p < count - 1; ++p) {
        if (parts[p] > 0xFF) return std::nullopt;
        address |= parts[p] << (24 - 8 * p);
    }
    const std::uint32_t last = parts[count - 1];
    // The last part fills the bytes that are left. With three parts it has 16 bits: "1.2.300"
    // gives 0x0102012C, while "1.2.70000" fails. A single part has 32 bits, and the lastBits < 32
    // guard avoids a shift by 32.
    const int lastBits = 32 - 8 * (count - 1);
    if (lastBits < 32 && last >> lastBits != 0) return std::nullopt;
    return address | last;
}

}  // namespace

// address is in host order, so the most significant byte is printed first.
std::string Ipv4Endpoint::AddressText() const {
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
           std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::optional<std::uint32_t> ParseIpv4(const std::string& text) { return ParseInetAton(text); }

// Numeric text is used without a lookup. Any other name goes to getaddrinfo for IPv4 only, and the
// first result is used.
std::optional<std::uint32_t> ResolveIpv4(const std::string& host) {
    if (const auto address = ParseIpv4(host)) return address;
    if (!winsock::Start()) return std::nullopt;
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

// Wraps an accepted socket and sets it non-blocking with no delay; both results are ignored.
TcpClient::TcpClient(int connectedFd) : fd_(connectedFd) {
    SetNonBlocking(S(fd_));
    SetNoDelay(S(fd_));
}

// On failure, lastError_ holds the errno and failedStep_ holds the step that failed.
bool TcpClient::Open() {
    Close();
    failedStep_ = Step::None;
    fd_ = winsock::ToInt(MakeSocket());
    if (fd_ < 0) {
        lastError_ = errno;
        failedStep_ = Step::Create;
        return false;
    }
    SetNoDelay(S(fd_));
    return true;
}

void TcpClient::Close() {
    peerClosed_ = false;
    if (fd_ >= 0) {
        closesocket(S(fd_));
        fd_ = -1;
    }
}

bool TcpClient::Connect(const Ipv4Endpoint& peer, unsigned waitMs) {
    // A socket is opened only when none is open; an existing one is reused.
    if (fd_ < 0 && !Open()) return false;
    failedStep_ = Step::None;
    peerClosed_ = false;
    const sockaddr_in address = ToSockaddr(peer);
    if (::connect(S(fd_), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    const int err = WSAGetLastError();
    // WSAEISCONN means an earlier attempt already connected. WSAEALREADY, WSAEINVAL and the like
    // mean an attempt is still under way, and the wait below finishes it.
    if (err == WSAEISCONN) return true;
    if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS && err != WSAEALREADY && err != WSAEINVAL &&
        err != WSAEINTR) {
        lastError_ = winsock::Errno(err);
        failedStep_ = Step::Connect;
        Close();
        return false;
    }
    // Writable means the attempt succeeded; a failed one shows in the
    // exception set, and SO_ERROR says why.
    const int ready = WaitFor(fd_, POLLOUT, Deadline::After(waitMs), interruptFd_);
    // errno is saved before getsockopt and getpeername can change it.
    const int waitError = errno;
    int soError = 0;
    int length = sizeof soError;
    if (ready == 1 &&
        getsockopt(S(fd_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) == 0 && soError == 0) {
        // The exception set may have woken the wait with SO_ERROR already
        // read back to 0 by the system: only a connected socket has a peer.
        sockaddr_in connected{};
        int size = sizeof connected;
        if (getpeername(S(fd_), reinterpret_cast<sockaddr*>(&connected), &size) == 0) return true;
        soError = WSAECONNREFUSED;
    }
    // The error is chosen in this order: no readiness gives ETIMEDOUT, a failed wait gives its
    // errno, a set SO_ERROR is mapped, and otherwise the last socket error is used. Close then
    // makes the next Connect start with a fresh socket.
    lastError_ = ready == 0 ? ETIMEDOUT : ready < 0 ? waitError : soError ? winsock::Errno(soError) : winsock::LastErrno();
    failedStep_ = Step::Wait;
    Close();
    return false;
}

bool TcpClient::SendAll(std::string_view head, std::string_view body, unsigned waitMs) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    // Both pieces go to the system in one call (WSASend's buffer array);
    // a send taken in part goes on where it stopped.
    std::string_view pieces[2] = {head, body};
    // If head is empty, sending starts with body; if both are empty, the loop never runs and the
    // call succeeds.
    std::size_t first = head.empty() ? 1 : 0;
    while (first < 2 && !pieces[first].empty()) {
        WSABUF buffers[2];
        DWORD count = 0;
        for (std::size_t i = first; i < 2; ++i) {
            if (pieces[i].empty()) continue;
            // WSABUF holds 32-bit lengths: a larger piece goes in parts.
            const std::size_t length = pieces[i].size() < 0x40000000u ? pieces[i].size() : 0x40000000u;
            buffers[count].len = static_cast<ULONG>(length);
            buffers[count].buf = const_cast<char*>(pieces[i].data());
            ++count;
            // A piece cut at the cap is sent alone, so that the sent count maps onto the pieces in
            // order.
            if (length < pieces[i].size()) break;
        }
        DWORD sent = 0;
        if (WSASend(S(fd_), buffers, count, &sent, 0, nullptr, nullptr) == 0) {
            std::size_t left = sent;
            // Whole pieces that were sent are skipped, then the partly sent one is trimmed. For
            // example, with a head of 10 bytes, a body of 100 and 25 sent, first becomes 1 and the
            // body loses 15 bytes.
            while (first < 2 && left >= pieces[first].size()) {
                left -= pieces[first].size();
                ++first;
            }
            if (first < 2) pieces[first].remove_prefix(left);
            while (first < 2 && pieces[first].empty()) ++first;
            // A send that took no bytes is treated as a broken pipe.
            if (sent == 0) {
                lastError_ = EPIPE;
                return false;
            }
            continue;
        }
        const int err = WSAGetLastError();
        if (err == WSAEINTR) continue;
        if (err == WSAEWOULDBLOCK) {
            // A new deadline is made for each wait, so waitMs limits each stall, not the whole
            // send.
            const int ready = WaitFor(fd_, POLLOUT, Deadline::After(waitMs), interruptFd_);
            if (ready == 1) continue;
            lastError_ = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
        lastError_ = winsock::Errno(err);
        return false;
    }
    return true;
}

long TcpClient::Receive(char* buffer, std::size_t count, unsigned waitMs) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    // Once the peer has closed, 0 is returned without calling recv.
    if (count == 0 || peerClosed_) return 0;
    const int asked = count < 0x40000000u ? static_cast<int>(count) : 0x40000000;
    // One deadline covers the whole call, unlike SendAll.
    const Deadline deadline = Deadline::After(waitMs);
    for (;;) {
        const int n = ::recv(S(fd_), buffer, asked, 0);
        if (n > 0) return static_cast<long>(n);
        if (n == 0) {
            peerClosed_ = true;
            return 0;
        }
        const int err = WSAGetLastError();
        if (err == WSAEINTR) continue;
        if (err != WSAEWOULDBLOCK) {
            lastError_ = winsock::Errno(err);
            return -1;
        }
        const int ready = WaitFor(fd_, POLLIN, deadline, interruptFd_);
        // A timeout also returns 0, but it is told apart from a close by lastError_ being
        // ETIMEDOUT while peerClosed_ stays false.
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

// Reads and drops whatever is readable now, without waiting. It stops at would-block or an error,
// and records a close when recv returns 0.
void TcpClient::DiscardInput() {
    if (fd_ < 0 || peerClosed_) return;
    char scrap[4096];
    for (;;) {
        const int n = ::recv(S(fd_), scrap, sizeof scrap, 0);
        if (n > 0) continue;
        if (n < 0 && WSAGetLastError() == WSAEINTR) continue;
        if (n == 0) peerClosed_ = true;
        return;
    }
}

void TcpListener::Close() {
    if (fd_ >= 0) {
        closesocket(S(fd_));
        fd_ = -1;
    }
}

// On failure it returns false with errno set; Listen ignores the result.
bool SetListeningSocketOptions(int fd) {
    // Windows binds a port past connections of an earlier run in TIME_WAIT
    // without any option, and SO_REUSEADDR there would let a second process
    // take the port over; exclusive use refuses it (WSAEADDRINUSE).
    const BOOL one = TRUE;
    if (setsockopt(S(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one) == 0)
        return true;
    errno = winsock::LastErrno();
    return false;
}

bool TcpListener::Listen(const Ipv4Endpoint& where) {
    Close();
    fd_ = winsock::ToInt(MakeSocket());
    if (fd_ < 0) {
        lastError_ = errno;
        return false;
    }
    SetListeningSocketOptions(fd_);
    sockaddr_in address = ToSockaddr(where);
    int length = sizeof address;
    // The backlog is 8. getsockname reads back the port the system chose when where.port is 0, and
    // bound_ is set from it.
    if (::bind(S(fd_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(S(fd_), 8) != 0 || getsockname(S(fd_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        lastError_ = winsock::LastErrno();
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
        int length = sizeof address;
        const SOCKET s = ::accept(S(fd_), reinterpret_cast<sockaddr*>(&address), &length);
        if (s != INVALID_SOCKET) {
            // Accepted sockets take the listening socket's attributes, the
            // inheritance flag among them; it is cleared all the same.
            SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
            *connection = TcpClient(winsock::ToInt(s));
            if (peer) *peer = FromSockaddr(address);
            return true;
        }
        const int err = WSAGetLastError();
        // A pending connection that was aborted or reset is skipped, and accept is tried again.
        if (err != WSAEWOULDBLOCK && err != WSAEINTR && err != WSAECONNABORTED && err != WSAECONNRESET) {
            lastError_ = winsock::Errno(err);
            return false;
        }
        // One deadline covers all retries. No interrupt descriptor is passed here, unlike the
        // client's waits.
        const int ready = WaitFor(fd_, POLLIN, deadline);
        if (ready != 1) {
            lastError_ = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
    }
}

}  // namespace platform
