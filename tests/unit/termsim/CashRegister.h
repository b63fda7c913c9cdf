// The cash-register side for the simulator's tests: a small stand-in for the
// engine that connects to the simulated terminal (TCP or serial device),
// sends the start message and answers every command the way the engine
// does, including a real device channel to the bank host and files kept
// in memory.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/Frame.h"
#include "platform/SerialDevice.h"
#include "platform/TcpClient.h"

namespace termsim_test {

// A line to the simulated terminal: a TCP connection or the serial device.
class Stream {
public:
    static Stream Tcp(const std::string& host, int port) {
        Stream s;
        const auto address = platform::ParseIpv4(host);
        s.tcp_ = std::make_unique<platform::TcpClient>();
        if (!address || !s.tcp_->Connect({*address, static_cast<std::uint16_t>(port)}, 5000))
            throw std::runtime_error("connect to " + host + ":" + std::to_string(port) + " failed");
        return s;
    }

    static Stream Serial(const std::string& path) {
        Stream s;
        s.serial_ = std::make_unique<platform::SerialDevice>();
        if (!s.serial_->Open(path) || !s.serial_->SetLine(platform::SerialLine{}))
            throw std::runtime_error("cannot open " + path);
        return s;
    }

    bool Write(const std::string& bytes) {
        if (tcp_) return tcp_->SendAll(bytes.data(), bytes.size(), 5000);
        return serial_ && serial_->Write(bytes.data(), bytes.size()) == long(bytes.size());
    }
    bool SendFrame(const std::string& payload) { return Write(frame::Make(payload)); }

    // Raw bytes (one read), empty on time-out or end of line.
    std::string ReadSome(int timeoutMs) {
        char buf[4096];
        const long n = Receive(buf, sizeof buf, timeoutMs);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

    // The next frame; nothing on time-out or when the line closed.
    std::optional<std::string> NextFrame(int timeoutMs = 5000) {
        while (true) {
            if (auto f = reader_.Next()) return f;
            char buf[4096];
            const long n = Receive(buf, sizeof buf, timeoutMs);
            if (n <= 0) return std::nullopt;
            reader_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
        }
    }
    bool closed() const { return closed_; }
    void Close() {
        tcp_.reset();
        serial_.reset();
    }

private:
    // What one read brings within the wait; 0 on time-out, and on the end
    // of the line (closed() then tells).
    long Receive(char* buffer, std::size_t size, int timeoutMs) {
        long n = 0;
        if (tcp_) {
            n = tcp_->Receive(buffer, size, unsigned(timeoutMs));
            if (n == 0 && tcp_->PeerClosed()) closed_ = true;
        } else if (serial_) {
            platform::SerialTimeouts wait;  // the first byte within the wait, then what is there
            wait.ReadIntervalTimeout = wait.ReadTotalTimeoutMultiplier = platform::kSerialMaxTimeout;
            wait.ReadTotalTimeoutConstant = std::uint32_t(timeoutMs > 0 ? timeoutMs : 1);
            serial_->SetTimeouts(wait);
            n = serial_->Read(buffer, size);
        }
        if (n < 0) closed_ = true;
        return n;
    }

    std::unique_ptr<platform::TcpClient> tcp_;
    std::unique_ptr<platform::SerialDevice> serial_;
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
