#include "Io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <charconv>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace termsim {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) ThrowErrno("fcntl");
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline for poll (-1 without a deadline).
int Remaining(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

std::optional<Clock::time_point> Deadline(int timeoutMs) {
    if (timeoutMs < 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Waits for `events` on fd or for the stop signal.
IoResult WaitFor(int fd, short events, const std::optional<Clock::time_point>& deadline,
                 const StopSignal& stop) {
    while (true) {
        pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
        const int n = poll(fds, 2, Remaining(deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno("poll");
        }
        // What has already arrived is taken before a stop is obeyed, so the
        // last answer of a run is not lost to a stop that follows it.
        if (fds[0].revents) return IoResult::Data;
        if (fds[1].revents) return IoResult::Stopped;
        return IoResult::Timeout;
    }
}

}  // namespace

void Fd::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_.valid()) ThrowErrno("eventfd");
}

void StopSignal::Raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd_.get(), &one, sizeof one);
}

bool StopSignal::Raised() const { return Wait(0); }

bool StopSignal::Wait(int timeoutMs) const {
    pollfd p{fd_.get(), POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

std::vector<bool> WaitReadable(const std::vector<int>& fds) {
    std::vector<pollfd> polled;
    for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
    while (poll(polled.data(), polled.size(), -1) < 0) {
        if (errno != EINTR) ThrowErrno("poll");
    }
    std::vector<bool> ready;
    for (const pollfd& p : polled) ready.push_back(p.revents != 0);
    return ready;
}

Link::Link(Fd fd, bool socket) : fd_(std::move(fd)), socket_(socket) { SetNonBlocking(fd_.get()); }

IoResult Link::Read(std::string& out, int timeoutMs, const StopSignal& stop) {
    if (!fd_.valid()) return IoResult::Closed;
    const auto deadline = Deadline(timeoutMs);
    while (true) {
        const IoResult r = WaitFor(fd_.get(), POLLIN, deadline, stop);
        if (r != IoResult::Data) return r;
        char buf[4096];
        const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            return IoResult::Data;
        }
        if (n == 0) return IoResult::Closed;
        if (errno == EAGAIN || errno == EINTR) continue;
        // A reset connection, or a pseudo-terminal whose other side is gone.
        if (errno == ECONNRESET || errno == EIO) return IoResult::Closed;
        ThrowErrno("read");
    }
}

IoResult Link::Write(std::string_view bytes, int timeoutMs, const StopSignal& stop) {
    if (!fd_.valid()) return IoResult::Closed;
    const auto deadline = Deadline(timeoutMs);
    while (!bytes.empty()) {
        const ssize_t n = socket_ ? ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                  : ::write(fd_.get(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == EIO)) return IoResult::Closed;
        if (n < 0 && errno != EAGAIN && errno != EINTR) ThrowErrno("write");
        const IoResult r = WaitFor(fd_.get(), POLLOUT, deadline, stop);
        if (r != IoResult::Data) return r;
    }
    return IoResult::Data;
}

Endpoint Endpoint::Parse(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        throw std::invalid_argument("\"" + std::string(text) + "\" is not ADDR:PORT");
    Endpoint e;
    e.host = std::string(text.substr(0, colon));
    const std::string_view port = text.substr(colon + 1);
    unsigned value = 0;
    const auto r = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || r.ec != std::errc() || r.ptr != port.data() + port.size() || value > 65535)
        throw std::invalid_argument("\"" + std::string(port) + "\" is not a port number (0 to 65535)");
    e.port = static_cast<std::uint16_t>(value);
    return e;
}

Listener::Listener(const Endpoint& where) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(where.port);
    if (getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        throw std::system_error(EINVAL, std::generic_category(), "unknown address " + where.host);
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    freeaddrinfo(found);

    fd_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd_.valid()) ThrowErrno("socket");
    const int yes = 1;
    setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
        ThrowErrno("cannot listen on " + where.Text());
    if (::listen(fd_.get(), 8) < 0) ThrowErrno("listen");
    SetNonBlocking(fd_.get());
    socklen_t len = sizeof addr;
    getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
    bound_.host = host;
    bound_.port = ntohs(addr.sin_port);
}

std::optional<Fd> Listener::Accept(int timeoutMs, const StopSignal& stop, std::string* peer) {
    const auto deadline = Deadline(timeoutMs);
    while (true) {
        if (WaitFor(fd_.get(), POLLIN, deadline, stop) != IoResult::Data) return std::nullopt;
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        Fd fd(::accept4(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC));
        if (!fd.valid()) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
            ThrowErrno("accept");
        }
        if (peer) {
            char host[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
            *peer = std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
        }
        return fd;
    }
}

Pty::Pty() {
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) < 0) ThrowErrno("openpty");
    master_ = Fd(master);
    slave_ = Fd(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    slavePath_ = name;
    // Raw until the other program sets the line up its own way: no echo, no
    // line editing, no translation of CR and LF.
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
}

NameLink::NameLink(std::string name, std::string target) : name_(std::move(name)), target_(std::move(target)) {
    if (name_.rfind("/dev/", 0) == 0 && geteuid() != 0)
        throw std::runtime_error("only root may create " + name_);
    struct stat st{};
    if (lstat(name_.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            throw std::runtime_error(name_ + " exists and is not a symbolic link; not replacing it");
        if (::unlink(name_.c_str()) < 0)
            throw std::system_error(errno, std::generic_category(), "cannot replace " + name_);
    }
    if (::symlink(target_.c_str(), name_.c_str()) < 0)
        throw std::system_error(errno, std::generic_category(), "cannot create " + name_);
}

NameLink::~NameLink() {
    char buf[4096];
    const ssize_t n = ::readlink(name_.c_str(), buf, sizeof buf - 1);
    if (n > 0 && target_ == std::string(buf, static_cast<std::size_t>(n))) ::unlink(name_.c_str());
}

}  // namespace termsim
