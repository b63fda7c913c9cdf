#include "aux/ModeSession.h"

#include <chrono>
#include <climits>
#include <optional>
#include <utility>

#include "protocol/LogMask.h"
#include "protocol/TagDictionary.h"
#include "ri/Exception.h"
#include "ri/ComPort.h"
#include "ri/Map.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kEnd = "ENDTR";
constexpr std::string_view kPing = "PING:";
constexpr std::string_view kIsAlive = "ISALIVE";
// After Stop() the terminal still has this long to hear of it at its next
// "PING:" or "ISALIVE" and to answer; then the wait ends whatever comes.
constexpr auto kStopGrace = std::chrono::milliseconds(600);

}  // namespace

ModeSession::ModeSession(Tags* tags, std::string replyPrefix) : PPAD(tags), replyPrefix_(std::move(replyPrefix)) {
    link_.EndWaitsOn(stopRequest_);
    const std::string port = settings_["PORT"];
    if (port == "ETH")
        link_.Attach(connector_.EthConnect());
    else if (ri::COMPort::IsCorrectName(port))
        link_.Attach(connector_.ComConnect(-1));
    connected_ = link_.IsConnected();
}

ModeSession::ModeSession(Tags* tags, std::string replyPrefix, const Registry& paths, std::unique_ptr<ITransport> link)
    : PPAD(tags, paths), replyPrefix_(std::move(replyPrefix)) {
    link_.EndWaitsOn(stopRequest_);
    link_.Attach(std::move(link));
    connected_ = link_.IsConnected();
}

ModeSession::Command ModeSession::Split(const std::string& text) {
    Command c{text, {}};
    for (const char separator : {'=', '|'}) {
        const auto at = text.find(separator);
        if (at == std::string::npos) continue;
        c.name = text.substr(0, at);
        c.parameter = text.substr(at + 1);
    }
    return c;
}

std::vector<std::string> ModeSession::Fields(const std::string& parameter) { return ri::Map::Explode(parameter, "|"); }

std::string_view ModeSession::UpToZero(const std::string& reply) {
    return std::string_view(reply).substr(0, reply.find('\0'));
}

std::string ModeSession::ForLog(const std::string& command) {
    const Command c = Split(command);
    const auto id = TagDictionary::FindId(c.name);
    if (!id || c.parameter.empty()) return LogMask::Text(command);
    const std::string head = command.substr(0, command.size() - c.parameter.size());
    return LogMask::Text(head + TagDictionary::MaskForLog(*id, c.parameter));
}

void ModeSession::BeginCommand() {
    if (!connected_) throw ri::Exception("Run: no connection");
    ForgetStopRequest();
}

int ModeSession::Request(const std::string& message, int seconds, std::string& reply) {
    if (link_.SendMsg(message) != 0)
        throw ri::Exception("Run: send message fail: %s", LogMask::Printable(message).c_str());
    return CommandLoop(reply, seconds);
}

int ModeSession::Expect(const std::string& message, int seconds, std::string_view expected) {
    std::string reply;
    if (const int loop = Request(message, seconds, reply)) return loop;
    return reply == expected ? 0 : -1;
}

int ModeSession::EndMode(const std::string& message, int seconds) {
    std::string reply;
    return Request(message, seconds, reply) == -1 ? -1 : 0;
}

int ModeSession::CommandLoop(std::string& reply, int seconds) {
    // One deadline for the whole command: the terminal's messages do not
    // move it, however many it sends.
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    std::optional<Clock::time_point> stopped;  // when the stop was first seen
    const auto noteStop = [&stopped] {
        if (!stopped) stopped = Clock::now();
    };
    // The bound below is this wait's own; the caller's next send is not cut.
    struct Unbound {
        ITransport& link;
        ~Unbound() { link.LimitWaits(UINT_MAX, -1); }
    } unbound{*link_.Line()};
    for (;;) {
        if (stopRequest_) {
            noteStop();
            // The wake has cut the wait short; the stop itself stays asked
            // for until a "PING:" or "ISALIVE" carries it to the terminal.
            const std::lock_guard<std::mutex> held(stopLock_);
            stopWake_.Clear();
        }
        const auto until = stopped ? std::min(deadline, *stopped + kStopGrace) : deadline;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return -1;
        // No single read of the line outlasts the wait; Stop() ends one at once.
        link_.Line()->LimitWaits(unsigned(left), stopWake_.Fd());
        const std::string message = link_.WaitNextMessage(1, seconds, until);
        if (message.empty()) {
            // A stop cut the wait short: the terminal gets its moment to hear
            // of it. Otherwise the time is up or the line is gone.
            if (stopRequest_ && !stopped && !link_.Line()->PeerClosed()) continue;
            return -1;
        }
        if (message == kEnd) {
            link_.SendOk();
            return -2;
        }
        if (message.starts_with(replyPrefix_)) {
            reply = message.substr(replyPrefix_.size());
            return 0;
        }
        if (message.starts_with(kPing)) {
            const bool stop = TakeStopRequest();
            if (stop) noteStop();
            link_.SendMsg(stop ? "CANCEL" : "OK");
        } else if (message == kIsAlive && TakeStopRequest()) {
            noteStop();
            link_.SendMsg("ISALIVE:0");
        } else {
            link_.SendOk();
        }
    }
}

int ModeSession::StoreTag(const Command& command) {
    if (!command.name.empty() && !command.parameter.empty()) SetTag(command.name.c_str(), command.parameter);
    return 0;
}

int ModeSession::StoreAnswer(std::string_view compared, const std::string& answer, std::string_view prefix,
                             const char* tag) {
    if (compared == prefix) return -2;
    if (!compared.starts_with(prefix)) return -1;
    SetTag(tag, answer.substr(prefix.size()));
    return 0;
}

std::string ModeSession::TagValue(const char* name) const { return tags_->Get(name); }

void ModeSession::SetTag(const char* name, const std::string& value) {
    tags_->Add(name, value, int(value.size()), Tags::TAG_RAW);
}
