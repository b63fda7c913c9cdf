#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/LogMask.h"
#include "engine/Transport.h"
#include "log/Trace.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the given poll events up to timeoutMs; true when ready.
bool WaitFor(int fd, short events, unsigned timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, left > 0 ? int(left) : 0);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

timeval ToTimeval(unsigned ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

}  // namespace

WinTransportSocket::WinTransportSocket() : trace_(ri::Trace::Get()) {
    trace_->Debug6("SOCKET create");
    params_.address.sin_family = AF_INET;
    OpenSocket();
}

WinTransportSocket::~WinTransportSocket() {
    CloseSocket();
}

bool WinTransportSocket::OpenSocket() {
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        trace_->Error("Init: %s", "socket fail");
        return false;
    }
    const int flags = fcntl(socket_, F_GETFL, 0);
    if (flags < 0 || fcntl(socket_, F_SETFL, flags | O_NONBLOCK) < 0) {
        trace_->Error("Init: %s", "ioctlsocket fail");
        CloseSocket();
        return false;
    }
    return true;
}

void WinTransportSocket::CloseSocket() {
    peerClosed_ = false;
    pending_.clear();
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

int WinTransportSocket::Close() {
    trace_->Debug4("SOCKET CLOSE");
    CloseSocket();
    return 0;
}

void WinTransportSocket::SetTimeouts(unsigned receiveMs, unsigned sendMs) {
    trace_->Debug6("SOCKET Timeouts");
    receiveTimeout_ = receiveMs;
    sendTimeout_ = sendMs;
    if (socket_ < 0) return;
    const timeval r = ToTimeval(receiveMs), s = ToTimeval(sendMs);
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

int WinTransportSocket::Connect() {
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &params_.address.sin_addr, address, sizeof address);
    trace_->Debug4("SOCKET CONNECT: [%.15s] [%d]", address, int(ntohs(params_.address.sin_port)));

    std::string failure;
    if (socket_ < 0 && !OpenSocket()) failure = "socket fail";

    if (failure.empty()) {
        const timeval r = ToTimeval(params_.receiveTimeout), s = ToTimeval(params_.sendTimeout);
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
        setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
        if (receiveTimeout_ == 0) receiveTimeout_ = 30000;
        const unsigned wait = receiveTimeout_;

        const int r0 = ::connect(socket_, reinterpret_cast<const sockaddr*>(&params_.address), sizeof params_.address);
        if (r0 != 0) {
            const int err = errno;
            if (err == EINPROGRESS || err == EALREADY || err == EISCONN || err == EINTR || err == 0) {
                int soError = 0;
                socklen_t len = sizeof soError;
                // Writable means the attempt finished; SO_ERROR says how.
                if (!WaitFor(socket_, POLLOUT, wait) ||
                    getsockopt(socket_, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
                    failure = "select fail: " + std::to_string(soError ? soError : ETIMEDOUT);
                    CloseSocket();
                }
            } else {
                failure = "connect fail: " + std::to_string(err);
                CloseSocket();
            }
        }
    }

    if (!failure.empty()) trace_->Error("Connect: %s", failure.c_str());
    const int result = failure.empty() ? 0 : -1;
    trace_->Debug4("SOCKET CONNECT RESULT: [%d]", result);
    return result;
}

int WinTransportSocket::Send(const std::string& bytes) {
    if (trace_->Enabled(ri::Trace::LEVEL_DEBUG6))
        trace_->Debug6("SOCKET SEND [%d]: %s", int(bytes.size()), LogMask::Printable(bytes).c_str());
    if (socket_ < 0) return -1;
    // The whole buffer goes out or the send fails: a frame cut short would
    // desynchronise the terminal.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(socket_, POLLOUT, sendTimeout_)) continue;
        return -1;
    }
    return bytes.empty() ? -1 : 0;
}

std::string WinTransportSocket::Recive(int count) {
    if (count <= 0) return {};
    // The engine reads a frame in three pieces (start byte, length, payload);
    // whatever one recv brings is kept, so a frame costs one system call.
    if (pending_.empty() && !FillPending()) return {};
    const std::size_t n = std::min(pending_.size(), std::size_t(count));
    std::string bytes = pending_.substr(0, n);
    pending_.erase(0, n);
    return bytes;
}

bool WinTransportSocket::FillPending() {
    if (peerClosed_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(receiveTimeout_));
        trace_->Debug6("SOCKET RECV: EMPTY");
        return false;
    }
    if (socket_ < 0) {
        trace_->Debug6("SOCKET RECV: EMPTY");
        return false;
    }
    char buffer[4096];
    for (bool waited = false;;) {
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n > 0) {
            pending_.assign(buffer, std::size_t(n));
            if (trace_->Enabled(ri::Trace::LEVEL_DEBUG6))
                trace_->Debug6("SOCKET RECV [%d]: %s", int(n), LogMask::Printable(pending_).c_str());
            return true;
        }
        if (n == 0) {
            // The peer closed the connection. Behave like a silent line,
            // without spinning on a socket that stays readable forever.
            peerClosed_ = true;
            trace_->Debug6("SOCKET RECV: EMPTY");
            return false;
        }
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !waited) {
            waited = true;
            if (WaitFor(socket_, POLLIN, receiveTimeout_)) continue;
            trace_->Debug6("SOCKET RECV: EMPTY");
            return false;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            trace_->Debug6("SOCKET RECV: EMPTY");
            return false;
        }
        trace_->Debug6("SOCKET RECV: ERROR: [%ld]", long(errno));
        return false;
    }
}
