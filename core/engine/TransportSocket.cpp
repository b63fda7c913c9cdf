#include <algorithm>

#include "engine/TransportSocket.h"
#include "log/Trace.h"
#include "platform/ByteCopy.h"
#include "platform/Deadline.h"

namespace {

// One read takes up to a whole frame of the largest size, so that a big
// frame that has already arrived costs one system call.
constexpr std::size_t kReadChunk = 65536 + 3;
// Room for what is left of one read and the next one.
constexpr std::size_t kBuffer = 2 * kReadChunk;

// The receive buffer of the last link a thread closed, kept for its next
// one. A buffer this large, made and freed with every operation, lies at
// the top of the heap: the allocator gave its pages back to the system at
// each free and took them again (with their page faults) at the next
// connection. Links live within one call of the engine, so none outlives
// the thread's own objects.
thread_local std::unique_ptr<char[]> spareBuffer;

std::unique_ptr<char[]> TakeBuffer() {
    if (spareBuffer)
        return std::move(spareBuffer);
    return std::make_unique_for_overwrite<char[]>(kBuffer);
}

}  // namespace

WinTransportSocket::WinTransportSocket() : trace_(ri::Trace::Get()), buffer_(TakeBuffer()) {
    trace_->Debug6("SOCKET create");
    if (!client_.Open())
        trace_->Error("Init: %s", client_.FailedStep() == platform::TcpClient::Step::Mode ? "ioctlsocket fail"
                                                                                           : "socket fail");
}

WinTransportSocket::~WinTransportSocket() {
    if (!spareBuffer)
        spareBuffer = std::move(buffer_);
}

int WinTransportSocket::Close() {
    trace_->Debug4("SOCKET CLOSE");
    begin_ = end_ = 0;
    client_.Close();
    return 0;
}

void WinTransportSocket::SetTimeouts(unsigned receiveMs, unsigned sendMs) {
    trace_->Debug6("SOCKET Timeouts");
    receiveTimeout_ = receiveMs;
    sendTimeout_ = sendMs;
}

void WinTransportSocket::LimitWaits(unsigned maxMs, int interruptFd) {
    waitLimit_ = maxMs;
    interruptFd_ = interruptFd;
    client_.SetInterrupt(interruptFd);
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
    begin_ = end_ = 0;
    if (receiveTimeout_ == 0) receiveTimeout_ = 30000;

    std::string failure;
    if (!client_.IsOpen() && !client_.Open()) {
        failure = "socket fail";
    } else if (!hasPeer_) {
        failure = "connect fail: no address";
        client_.Close();
    } else {
        if (!client_.Connect(peer_, Bounded(receiveTimeout_)))
            failure = (client_.FailedStep() == platform::TcpClient::Step::Wait ? "select fail: " : "connect fail: ") +
                      std::to_string(client_.LastError());
    }

    if (!failure.empty()) trace_->Error("Connect: %s", failure.c_str());
    const int result = failure.empty() ? 0 : -1;
    trace_->Debug4("SOCKET CONNECT RESULT: [%d]", result);
    return result;
}

int WinTransportSocket::Send(const std::string& bytes) { return SendGathered(bytes, {}); }

int WinTransportSocket::SendGathered(std::string_view head, std::string_view body) {
    // Lengths only: the bytes of one read or write are a piece of a frame,
    // which cannot be masked on its own (a card number cut in two passes
    // any search for one). The engine logs whole frames, masked.
    trace_->Debug6("SOCKET SEND [%d]", int(head.size() + body.size()));
    // The whole buffer goes out or the send fails: a frame cut short would
    // desynchronise the terminal.
    if (head.empty() && body.empty()) return -1;
    return client_.SendAll(head, body, Bounded(sendTimeout_)) ? 0 : -1;
}

int WinTransportSocket::Purge() {
    // What waits on the line belongs to an exchange that went wrong.
    begin_ = end_ = 0;
    client_.DiscardInput();
    return 0;
}

std::string WinTransportSocket::Recive(int count) {
    std::string bytes;
    if (count > 0) ReceiveAvailable(bytes, std::size_t(count), Bounded(receiveTimeout_));
    return bytes;
}

std::size_t WinTransportSocket::ReceiveAvailable(std::string& bytes, std::size_t count, unsigned waitMs) {
    if (count == 0) return 0;
    if (Pending() == 0) {
        if (!Fill(waitMs)) return 0;
    } else if (Pending() < count) {
        Fill(0);  // more may have come behind what is there
    }
    return Take(bytes, count);
}

std::size_t WinTransportSocket::Take(std::string& bytes, std::size_t count) {
    const std::size_t n = std::min(Pending(), count);
    platform::AppendBytes(bytes, buffer_.get() + begin_, n);
    begin_ += n;
    if (begin_ == end_) begin_ = end_ = 0;
    return n;
}

bool WinTransportSocket::Fill(unsigned waitMs) {
    if (client_.PeerClosed()) {
        // A peer that hung up behaves like a silent line, without spinning
        // on a socket that stays readable forever.
        platform::Pause(waitMs, interruptFd_);
        trace_->Debug6("SOCKET RECV: EMPTY");
        return false;
    }
    if (kBuffer - end_ < kReadChunk) {
        std::copy(buffer_.get() + begin_, buffer_.get() + end_, buffer_.get());
        end_ -= begin_;
        begin_ = 0;
    }
    const long n = client_.IsOpen() ? client_.Receive(buffer_.get() + end_, kReadChunk, waitMs) : 0;
    if (n > 0) {
        trace_->Debug6("SOCKET RECV [%d]", int(n));  // lengths only, as for SOCKET SEND
        end_ += std::size_t(n);
        return true;
    }
    if (n < 0)
        trace_->Debug6("SOCKET RECV: ERROR: [%ld]", long(client_.LastError()));
    else
        trace_->Debug6("SOCKET RECV: EMPTY");
    return false;
}
