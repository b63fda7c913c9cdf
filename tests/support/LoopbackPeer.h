// A TCP peer on 127.0.0.1 for tests of the link: listens on a free port,
// accepts one connection and reads or writes raw bytes with timeouts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace testsupport {

class LoopbackPeer {
public:
    LoopbackPeer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0)
            throw std::runtime_error("listen failed");
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackPeer() {
        if (conn_ >= 0) close(conn_);
        if (listener_ >= 0) close(listener_);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return port_; }

    bool Accept(int timeoutMs = 5000) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        conn_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return conn_ >= 0;
    }
    void Write(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(conn_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += std::size_t(n);
        }
    }
    // Reads exactly count bytes, or what came before the timeout.
    std::string Read(std::size_t count, int timeoutMs = 5000) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            pollfd p{conn_, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0) break;
            char buf[4096];
            const ssize_t n = recv(conn_, buf, std::min(sizeof buf, count - out.size()), 0);
            if (n <= 0) break;
            out.append(buf, std::size_t(n));
        }
        return out;
    }
    // Reads one frame's payload (0x01, length, payload); empty on timeout.
    std::string ReadFrame(int timeoutMs = 5000) {
        const std::string head = Read(3, timeoutMs);
        if (head.size() < 3 || head[0] != 0x01) return head.empty() ? std::string() : "<bad:" + head + ">";
        const std::size_t len = (std::size_t(static_cast<unsigned char>(head[1])) << 8) |
                                static_cast<unsigned char>(head[2]);
        return Read(len, timeoutMs);
    }
    void CloseConnection() {
        if (conn_ >= 0) close(conn_);
        conn_ = -1;
    }

private:
    int listener_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

}  // namespace testsupport
