// A small HTTP server on 127.0.0.1 for tests of report delivery: it accepts
// connections on a thread of its own, reads each request (headers and a body
// of Content-Length bytes) and then either answers with a fixed status or,
// when silent, holds the connection open without a word until it goes away.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace monitoringtest {

class HttpPeer {
public:
    struct Request {
        std::string head;  // request line and headers
        std::string body;
    };

    // status 0: never answer.
    explicit HttpPeer(int status = 200) : status_(status) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 16) != 0)
            throw std::runtime_error("listen failed");
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~HttpPeer() {
        stop_ = true;
        thread_.join();
        for (int c : connections_) close(c);
        close(listener_);
    }
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // The n-th request (from 0), waiting for it at most the given time.
    std::optional<Request> WaitRequest(std::size_t n, std::chrono::seconds wait = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!arrived_.wait_for(guard, wait, [&] { return requests_.size() > n; })) return std::nullopt;
        return requests_[n];
    }
    std::size_t Requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_.size();
    }

private:
    static std::optional<std::size_t> ContentLength(const std::string& head) {
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const auto at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos) return std::nullopt;
        return std::stoul(lower.substr(at + 17));
    }

    void Serve() {
        std::vector<std::string> pending;
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (int c : connections_) fds.push_back({c, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    connections_.push_back(c);
                    pending.emplace_back();
                }
            }
            std::vector<std::size_t> closed;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[4096];
                const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    closed.push_back(i - 1);
                    continue;
                }
                std::string& data = pending[i - 1];
                data.append(buffer, std::size_t(n));
                const auto end = data.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                const std::string head = data.substr(0, end);
                const std::size_t length = ContentLength(head).value_or(0);
                if (data.size() < end + 4 + length) continue;
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    requests_.push_back(Request{head, data.substr(end + 4, length)});
                }
                arrived_.notify_all();
                data.clear();
                if (status_ != 0) {
                    const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                                               " Whatever\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                    send(fds[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
            }
            for (auto at = closed.rbegin(); at != closed.rend(); ++at) {
                close(connections_[*at]);
                connections_.erase(connections_.begin() + long(*at));
                pending.erase(pending.begin() + long(*at));
            }
        }
    }

    int status_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> connections_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace monitoringtest
