#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/LogMask.h"
#include "engine/Transport.h"
#include "log/Trace.h"

namespace {

// One read takes up to a whole frame of the largest size, so that a big
// frame that has already arrived costs one system call.
constexpr std::size_t kReadChunk = 65536 + 3;

}  // namespace

WinTransportSocket::WinTransportSocket() : trace_(ri::Trace::Get()), buffer_(kReadChunk) {
    trace_->Debug6("SOCKET create");
    if (!client_.Open())
        trace_->Error("Init: %s", client_.FailedStep() == platform::TcpClient::Step::Mode ? "ioctlsocket fail"
                                                                                           : "socket fail");
}

WinTransportSocket::~WinTransportSocket() = default;

int WinTransportSocket::Close() {
    trace_->Debug4("SOCKET CLOSE");
    pending_.clear();
    client_.Close();
    return 0;
}

void WinTransportSocket::SetTimeouts(unsigned receiveMs, unsigned sendMs) {
    trace_->Debug6("SOCKET Timeouts");
    receiveTimeout_ = receiveMs;
    sendTimeout_ = sendMs;
    client_.SetSystemTimeouts(receiveMs, sendMs);
}

bool WinTransportSocket::SetAddress(const std::string& address, unsigned port) {
    peerText_ = address;
    const auto parsed = platform::ParseIpv4(address);
    hasPeer_ = parsed.has_value();
    peer_ = platform::Ipv4Endpoint{parsed.value_or(0), static_cast<std::uint16_t>(port % 65536)};
    return hasPeer_;
}

int WinTransportSocket::Connect() {
    trace_->Debug4("SOCKET CONNECT: [%.15s] [%d]", hasPeer_ ? peer_.AddressText().c_str() : peerText_.c_str(),
                   int(peer_.port));
    pending_.clear();
    if (receiveTimeout_ == 0) receiveTimeout_ = 30000;

    std::string failure;
    if (!client_.IsOpen() && !client_.Open()) {
        failure = "socket fail";
    } else if (!hasPeer_) {
        failure = "connect fail: no address";
        client_.Close();
    } else {
        client_.SetSystemTimeouts(receiveTimeout_, sendTimeout_);
        if (!client_.Connect(peer_, receiveTimeout_))
            failure = (client_.FailedStep() == platform::TcpClient::Step::Wait ? "select fail: " : "connect fail: ") +
                      std::to_string(client_.LastError());
    }

    if (!failure.empty()) trace_->Error("Connect: %s", failure.c_str());
    const int result = failure.empty() ? 0 : -1;
    trace_->Debug4("SOCKET CONNECT RESULT: [%d]", result);
    return result;
}

int WinTransportSocket::Send(const std::string& bytes) {
    if (trace_->Enabled(ri::Trace::LEVEL_DEBUG6))
        trace_->Debug6("SOCKET SEND [%d]: %s", int(bytes.size()), LogMask::Printable(bytes).c_str());
    // The whole buffer goes out or the send fails: a frame cut short would
    // desynchronise the terminal.
    if (bytes.empty()) return -1;
    return client_.SendAll(bytes.data(), bytes.size(), sendTimeout_) ? 0 : -1;
}

int WinTransportSocket::Purge() {
    // What waits on the line belongs to an exchange that went wrong.
    pending_.clear();
    client_.DiscardInput();
    return 0;
}

std::string WinTransportSocket::Recive(int count) {
    return ReceiveAvailable(count, receiveTimeout_);
}

std::string WinTransportSocket::ReceiveAvailable(int count, unsigned waitMs) {
    if (count <= 0) return {};
    // The engine reads a frame in pieces (start byte, length, payload);
    // whatever one read brings is kept, so a frame costs one system call.
    if (pending_.empty()) {
        if (!Fill(waitMs)) return {};
    } else if (pending_.size() < std::size_t(count)) {
        Fill(0);
    }
    return Take(count);
}

std::string WinTransportSocket::Take(int count) {
    const std::size_t n = std::min(pending_.size(), std::size_t(count));
    std::string bytes = pending_.substr(0, n);
    pending_.erase(0, n);
    return bytes;
}

bool WinTransportSocket::Fill(unsigned waitMs) {
    if (client_.PeerClosed()) {
        // A peer that hung up behaves like a silent line, without spinning
        // on a socket that stays readable forever.
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        trace_->Debug6("SOCKET RECV: EMPTY");
        return false;
    }
    const long n = client_.IsOpen() ? client_.Receive(buffer_.data(), buffer_.size(), waitMs) : 0;
    if (n > 0) {
        const std::size_t before = pending_.size();
        pending_.append(buffer_.data(), std::size_t(n));
        if (trace_->Enabled(ri::Trace::LEVEL_DEBUG6))
            trace_->Debug6("SOCKET RECV [%d]: %s", int(n), LogMask::Printable(pending_.substr(before)).c_str());
        return true;
    }
    if (n < 0)
        trace_->Debug6("SOCKET RECV: ERROR: [%ld]", long(client_.LastError()));
    else
        trace_->Debug6("SOCKET RECV: EMPTY");
    return false;
}
