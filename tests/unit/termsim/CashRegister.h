// The cash-register side for the simulator's tests: a small stand-in for the
// engine that connects to the simulated terminal (TCP or serial device),
// sends the start message and answers every command the way the engine
// does, including a real device channel to the bank host and files kept
// in memory.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Frame.h"

namespace termsim_test {

class Stream {
public:
    Stream() = default;
    explicit Stream(int fd) : fd_(fd) {}
    ~Stream() { Close(); }
    Stream(Stream&& o) noexcept : fd_(o.fd_), reader_(std::move(o.reader_)) { o.fd_ = -1; }
    Stream& operator=(Stream&& o) noexcept {
        if (this != &o) { Close(); fd_ = o.fd_; reader_ = std::move(o.reader_); o.fd_ = -1; }
        return *this;
    }

    static Stream Tcp(const std::string& host, int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
            ::close(fd);
            throw std::runtime_error("connect to " + host + ":" + std::to_string(port) + " failed");
        }
        return Stream(fd);
    }

    static Stream Serial(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
        return Stream(fd);
    }

    bool Write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) {
                const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
                if (w <= 0) return false;
                done += static_cast<std::size_t>(w);
                continue;
            }
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool SendFrame(const std::string& payload) { return Write(frame::Make(payload)); }

    // Raw bytes (one read), empty on time-out or end of line.
    std::string ReadSome(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return {};
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

    // The next frame; nothing on time-out or when the line closed.
    std::optional<std::string> NextFrame(int timeoutMs = 5000) {
        while (true) {
            if (auto f = reader_.Next()) return f;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) { closed_ = true; return std::nullopt; }
            reader_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
        }
    }
    bool closed() const { return closed_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    frame::Reader reader_;
    bool closed_ = false;
};

// Answers the terminal's commands like the engine; `override` may answer a
// command first (return nothing to fall through to the usual answer).
class CashRegister {
public:
    using Override = std::function<std::optional<std::string>(const std::string& command)>;

    explicit CashRegister(Stream stream) : link_(std::move(stream)) {}

    Override override;
    std::vector<std::string> commands;        // every command received
    std::map<std::string, std::string> files; // PUTFILE / GETFILE
    bool ended = false;                       // "ENDTR" answered

    // Sends the start message and serves until "ENDTR", the end of the line
    // or a silence of `idleMs`.
    void Run(const std::string& start, int idleMs = 5000) {
        link_.SendFrame(start);
        while (auto command = link_.NextFrame(idleMs)) {
            commands.push_back(*command);
            const std::string answer = Answer(*command);
            link_.SendFrame(answer);
            if (*command == "ENDTR") {
                ended = true;
                return;
            }
        }
    }

    Stream& link() { return link_; }

private:
    std::string Answer(const std::string& command) {
        if (override) {
            if (auto a = override(command)) return *a;
        }
        const auto colon = command.find(':');
        const std::string prefix = colon == std::string::npos ? command : command.substr(0, colon + 1);
        const std::string payload = colon == std::string::npos ? "" : command.substr(colon + 1);
        if (prefix == "DEVICEOPEN:") return payload == "SOCKET" ? "OK:2" : "ER";
        if (prefix == "CONNECT:") {
            // "2:ADDR:PORT"
            const auto a = payload.find(':'), b = payload.rfind(':');
            try {
                bank_ = Stream::Tcp(payload.substr(a + 1, b - a - 1), std::stoi(payload.substr(b + 1)));
            } catch (const std::exception&) {
                return "ER";
            }
            return "OK";
        }
        if (prefix == "WRITE:") return bank_.Write(payload.substr(2)) ? "OK" : "ER";
        if (prefix == "READ:") return "2:" + bank_.ReadSome(3000);
        if (prefix == "DISCONNECT:" || prefix == "DEVICECLOSE:") {
            bank_.Close();
            return "OK";
        }
        if (prefix == "PUTFILE:" || prefix == "PUTBIGFILE:") {
            const auto fs = payload.find('\x1C');
            if (fs == std::string::npos) return "ER";
            files[payload.substr(0, fs)] = payload.substr(fs + 1);
            return "OK";
        }
        if (prefix == "GETFILE:") {
            const auto f = files.find(payload);
            return f == files.end() ? "ER" : f->second.empty() ? "OK" : f->second;
        }
        if (prefix == "MENU:") return "1";
        if (prefix == "YESNO:") return "1";
        if (prefix == "AMOUNTENTRY:") return "0\x1B" "150";
        return "OK";
    }

    Stream link_;
    Stream bank_;
};

inline const std::string kPurchaseStart = "1\x1B" "1\x1B" "643\x1B" "10.00\x1B\x1B";

}  // namespace termsim_test
