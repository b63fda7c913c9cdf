// The device channel: while an operation runs the terminal reaches its bank
// host through the cash register. It opens a channel, sets its timeouts,
// connects it to an address it names, writes request bytes, reads the answer
// and closes it again. The bytes are relayed unchanged; what reaches the log
// of them is masked first.
#include <algorithm>
#include <climits>
#include <vector>

#include "protocol/Frame.h"
#include "protocol/LogMask.h"
#include "config/SettingsView.h"
#include "dialogs/Dialog.h"
#include "engine/DeviceChannel.h"
#include "engine/Terminal.h"
#include "engine/TransportSocket.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "platform/WakeEvent.h"
#include "ri/Conv.h"
#include "ri/Format.h"
#include "ri/Texts.h"

namespace {

// The only channel id that connects, sets timeouts and closes the channel.
constexpr long kSocketId = 2;

bool IsChannelId(long id) { return id >= 2 && id <= 4; }

// Every field between colons, empty ones included ("a::b:" has four).
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t colon = text.find(':', begin);
        fields.push_back(text.substr(begin, colon - begin));
        if (colon == std::string::npos) return fields;
        begin = colon + 1;
    }
}

// "010.001.000.005" -> "10.1.0.5": four parts of decimal digits, each at
// most 255. Empty when the text is not such an address.
std::string NormalizeAddress(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t dot = text.find('.', begin);
        parts.push_back(text.substr(begin, dot - begin));
        if (dot == std::string::npos) break;
        begin = dot + 1;
    }
    if (parts.size() != 4) return {};
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) return {};
        int value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return {};
            value = value * 10 + (c - '0');
            if (value > 255) return {};
        }
        if (!out.empty()) out += '.';
        out += std::to_string(value);
    }
    return out;
}

}  // namespace

DeviceChannel::DeviceChannel(Terminal& terminal, const SettingsView& settings, Logger& log, Dialog& dialog, ri::Trace* trace,
                             const platform::WakeEvent& stop)
    : terminal_(terminal), settings_(settings), log_(log), dialog_(dialog), trace_(trace), stopWake_(stop) {}

DeviceChannel::~DeviceChannel() = default;

void DeviceChannel::Release() { device_.reset(); }

int DeviceChannel::OpenDevice(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "OpenDevice: ", payload, LogMask::Printable);
    log_.Write("OpenDevice!!!");
    if (payload == "PRINTER") return terminal_.SendOk();

    // Whatever the slot held is closed and released first.
    device_.reset();
    try {
        // A new channel waits 30 seconds for its peer and for every read
        // until IOCTL says otherwise.
        device_ = TransportFactory::getTransportSocket();
    } catch (...) {
        device_.reset();
        log_.Write("Create channel fail");
        return terminal_.SendError();
    }
    // Whatever timeouts the terminal sets, no wait on the bank outlasts the
    // operation's idle limit, and Stop ends it at once: the till must not
    // hang on a silent host.
    const long idleMs = settings_.HostIdleMs();
    device_->LimitWaits(idleMs > 0 && idleMs < long(UINT_MAX) ? unsigned(idleMs) : UINT_MAX, stopWake_.Fd());

    if (payload == "SOCKET") return terminal_.SendMsg("OK:2");
    if (payload == "COM") return terminal_.SendMsg("OK:3");
    if (payload == "MODEM") return terminal_.SendMsg("OK:4");
    return terminal_.SendError();
}

int DeviceChannel::IoctlDevice(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "IoctlDevice: ", payload, LogMask::Printable);
    if (payload.empty()) return terminal_.SendError();
    const std::vector<std::string> fields = SplitFields(payload);
    if (fields.size() < 3) return terminal_.SendError();

    // The terminal counts in tens of milliseconds. Kept within what a wait
    // can hold: a negative or huge value must not turn into days.
    const long long tens = std::max(ri::Conv::String::ToInt(fields[1]), ri::Conv::String::ToInt(fields[2]));
    const int timeout = int(std::clamp(tens * 10, 0LL, static_cast<long long>(INT_MAX)));
    log_.Write("Setting time out %d", timeout);
    if (ri::Conv::String::ToInt(fields[0]) == kSocketId && device_)
        device_->SetTimeouts(unsigned(timeout), unsigned(timeout));
    log_.Write("Time out setted");
    return terminal_.SendOk();
}

int DeviceChannel::ConnectDevice(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "ConnectDevice: ", payload, LogMask::Printable);
    if (payload.empty()) return terminal_.SendError();
    log_.Write("Connect");
    const std::vector<std::string> fields = SplitFields(payload);
    if (fields.size() != 3 || !device_) return terminal_.SendError();

    if (ri::Conv::String::ToInt(fields[0]) == kSocketId) {
        log_.Write("%s", LogMask::Printable(fields[1]).c_str());
        const std::string address = NormalizeAddress(fields[1]);
        if (address.empty()) return terminal_.SendError();
        log_.Write("%s", address.c_str());
        log_.Write("%s", LogMask::Printable(fields[2]).c_str());

        if (!device_->SetAddress(address, unsigned(ri::Conv::String::ToInt(fields[2]) % 65536))) return terminal_.SendError();
        // A channel still connected from an earlier CONNECT would otherwise
        // stay with its old peer: the new address always gets a new socket.
        device_->Close();
        log_.Flush();  // the host may be slow to answer
        if (device_->Connect() < 0) return terminal_.SendError();
    }

    if (settings_.InfoDialogs()) dialog_.InfoWin(terminal_.Encoding(ri::Format("%d|Connect", 41)));
    return terminal_.SendOk();
}

int DeviceChannel::WriteDevice(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "WriteDevice: ", payload, LogMask::Printable);
    // One-digit id, one separator, then the bytes; an id alone carries nothing.
    if (!IsChannelId(ri::Conv::String::ToInt(payload)) || !device_ || payload.size() < 2) return terminal_.SendError();

    dialog_.StatusReportConst(terminal_.Encoding(ri::Texts::DeviceSendingRequest).c_str());
    const std::string bytes = payload.substr(2);
    log_.Flush();
    const int sent = device_->Send(bytes);
    dialog_.StatusReportConst(terminal_.Encoding(ri::Texts::DeviceRequestSent).c_str());
    if (sent == 0) return terminal_.SendOk();
    trace_->Error("WriteDevice: invalid send result: [%d] [%d]", sent, int(bytes.size()));
    return terminal_.SendError();
}

int DeviceChannel::ReadDevice(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "ReadDevice: ", payload, LogMask::Printable);
    const std::size_t colon = payload.find(':');
    if (colon == std::string::npos) return terminal_.SendError();
    const long id = ri::Conv::String::ToInt(payload.substr(0, colon));
    if (!IsChannelId(id) || !device_) return terminal_.SendError();

    // The answer goes back in one frame, so never more than one frame holds.
    const std::string prefix = std::to_string(id) + ":";
    const long room = long(frame::kMaxPayload - prefix.size());
    const long wanted = std::clamp(ri::Conv::String::ToInt(payload.substr(colon + 1)), 0L, room);

    dialog_.StatusReportConst(terminal_.Encoding(ri::Texts::DeviceAwaitingAnswer).c_str());
    log_.Flush();
    const std::string bytes = device_->Recive(int(wanted));
    if (bytes.empty()) log_.Write("WSAGetLastError = %ld", device_->LastError());

    dialog_.StatusReportConst(terminal_.Encoding(ri::Texts::DeviceAnswerReceived).c_str());
    return terminal_.SendMsg(prefix + bytes);
}

int DeviceChannel::DisconnectDevice(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "DisconnectDevice: ", payload, LogMask::Printable);
    if (!payload.empty() && payload[0] >= '2' && payload[0] <= '4' && device_) device_->Close();
    return terminal_.SendOk();
}

int DeviceChannel::CloseDevice(const std::string& payload) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "CloseDevice: ", payload, LogMask::Printable);
    if (!payload.empty() && payload[0] == '2') device_.reset();
    if (settings_.InfoDialogs()) dialog_.InfoWin(terminal_.Encoding(ri::Format("%d|Disconnect", 42)));
    return terminal_.SendOk();
}
