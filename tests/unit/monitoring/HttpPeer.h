// A small HTTP server on 127.0.0.1 for tests of report delivery: it accepts
// connections on a thread of its own, reads each request (headers and a body
// of Content-Length bytes) and then either answers with a fixed status or,
// when silent, holds the connection open without a word until it goes away.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/TcpClient.h"

namespace monitoringtest {

class HttpPeer {
public:
    struct Request {
        std::string head;  // request line and headers
        std::string body;
    };

    // status 0: never answer.
    explicit HttpPeer(int status = 200) : status_(status) {
        if (!listener_.Listen({platform::kIpv4Loopback, 0})) throw std::runtime_error("listen failed");
        thread_ = std::thread([this] { Serve(); });
    }
    ~HttpPeer() {
        stop_ = true;
        thread_.join();
    }
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(listener_.Bound().port) + path;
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

    // One connection at a time waits up to 20 ms for news; a silent peer
    // keeps its connections open until it goes away.
    void Serve() {
        struct Connection {
            platform::TcpClient client;
            std::string data;
        };
        std::vector<std::unique_ptr<Connection>> connections;
        while (!stop_) {
            auto fresh = std::make_unique<Connection>();
            if (listener_.Accept(&fresh->client, connections.empty() ? 50 : 0)) connections.push_back(std::move(fresh));
            for (auto at = connections.begin(); at != connections.end();) {
                Connection& c = **at;
                char buffer[4096];
                const long n = c.client.Receive(buffer, sizeof buffer, 20);
                if (n < 0 || (n == 0 && c.client.PeerClosed())) {
                    at = connections.erase(at);
                    continue;
                }
                ++at;
                c.data.append(buffer, std::size_t(n));
                const auto end = c.data.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                const std::string head = c.data.substr(0, end);
                const std::size_t length = ContentLength(head).value_or(0);
                if (c.data.size() < end + 4 + length) continue;
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    requests_.push_back(Request{head, c.data.substr(end + 4, length)});
                }
                arrived_.notify_all();
                c.data.clear();
                if (status_ != 0) {
                    const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                                               " Whatever\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                    c.client.SendAll(answer.data(), answer.size(), 1000);
                }
            }
        }
    }

    int status_;
    platform::TcpListener listener_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace monitoringtest
