// A TCP client over IPv4: the stand-in for the Windows Sockets calls that the
// terminal link and the device channel were written against, and the
// listening side that tests and benchmarks put in front of it.
//
// What it keeps from that interface:
// - a non-blocking socket: connect starts the attempt, waits for
//   writability up to a limit and reads SO_ERROR to learn how it ended;
// - sends put the whole buffer on the line or fail (a frame cut short would
//   leave the peer out of step), waiting up to a limit for room each time;
// - reads wait up to a limit for the first byte, then take what has arrived,
//   at most the count asked for, in one call;
// - the peer's orderly close is remembered: a closed connection stays
//   readable forever, so a caller must not go on waiting on it.
// TCP_NODELAY is set on every connection: a request/answer protocol of small
// frames must not wait for delayed acknowledgements.
//
// Error model: calls report failure by result; LastError() then holds the
// system's error code (ETIMEDOUT for a wait that ran out). Nothing throws.
// An object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

namespace platform {

struct Ipv4Endpoint {
    std::uint32_t address = 0;  // host byte order; 0x7F000001 is 127.0.0.1
    std::uint16_t port = 0;

    // The address in dotted form.
    std::string AddressText() const;
};

// The standard dotted-quad conversion (inet_aton rules: "10.1" is 10.0.0.1,
// parts may be octal or hexadecimal); nothing for text that is no address.
std::optional<std::uint32_t> ParseIpv4(const std::string& text);

// An address or a host name (the first IPv4 address the resolver gives);
// nothing when neither.
std::optional<std::uint32_t> ResolveIpv4(const std::string& host);

inline constexpr std::uint32_t kIpv4Loopback = 0x7F000001u;

class TcpClient {
public:
    enum class Step { None, Create, Mode, Connect, Wait };

    TcpClient() = default;
    ~TcpClient();
    TcpClient(TcpClient&& other) noexcept;
    TcpClient& operator=(TcpClient&& other) noexcept;
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Makes a fresh non-blocking TCP socket (closing what was open). False
    // when the socket cannot be made (FailedStep() Create; it is made
    // non-blocking as it is made, so Mode no longer fails on its own).
    bool Open();
    // Connects the open socket (opening one first when there is none) within
    // waitMs. False when the attempt is refused at once (FailedStep()
    // Connect) or does not succeed within the wait (Wait); the socket is then
    // closed.
    bool Connect(const Ipv4Endpoint& peer, unsigned waitMs);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The socket, for a wait on several descriptors at once (-1 when closed).
    int Descriptor() const { return fd_; }

    // A descriptor that ends every wait below at once when it becomes
    // readable (a raised WakeEvent, from another thread): the call then
    // fails with LastError() ECANCELED. -1 (the default) for none. It
    // belongs to this object: a connection moved in keeps it.
    void SetInterrupt(int fd) { interruptFd_ = fd; }

    // Writes all count bytes, waiting up to waitMs for room each time the
    // socket is full. False on failure (a closed connection included).
    bool SendAll(const char* data, std::size_t count, unsigned waitMs);
    // The same for the bytes of head followed by those of body, handed to
    // the system together (sendmsg): no copy joins them, and a small frame
    // still leaves in one segment.
    bool SendAll(std::string_view head, std::string_view body, unsigned waitMs);

    // Waits up to waitMs for the first byte, then reads what has arrived, at
    // most count bytes. Returns the number read; 0 when nothing came within
    // the wait or the peer has closed the connection (PeerClosed() tells
    // which); -1 on failure.
    long Receive(char* buffer, std::size_t count, unsigned waitMs);
    // Drops everything that has arrived and not been read, without waiting.
    void DiscardInput();

    bool PeerClosed() const { return peerClosed_; }
    int LastError() const { return lastError_; }
    Step FailedStep() const { return failedStep_; }

private:
    friend class TcpListener;
    explicit TcpClient(int connectedFd);

    int fd_ = -1;
    int interruptFd_ = -1;
    bool peerClosed_ = false;
    int lastError_ = 0;
    Step failedStep_ = Step::None;
};

// The options of a listening socket of any family that one process owns:
// SO_REUSEADDR, so that a restart binds its port at once past connections
// of the last run in TIME_WAIT, and never SO_REUSEPORT, so that a second
// process binding the same port is refused (EADDRINUSE) instead of quietly
// sharing its connections. False, with errno, when the option cannot be set.
bool SetListeningSocketOptions(int fd);

// A listening socket; connections come out as TcpClient objects.
class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds (port 0: a free port) and listens. False on failure (LastError).
    bool Listen(const Ipv4Endpoint& where);
    void Close();
    // The address actually bound.
    const Ipv4Endpoint& Bound() const { return bound_; }
    // The listening socket, for a wait on several descriptors at once.
    int Descriptor() const { return fd_; }
    // Waits up to waitMs for a connection; false when none came.
    bool Accept(TcpClient* connection, unsigned waitMs, Ipv4Endpoint* peer = nullptr);

    int LastError() const { return lastError_; }

private:
    int fd_ = -1;
    Ipv4Endpoint bound_;
    int lastError_ = 0;
};

}  // namespace platform
