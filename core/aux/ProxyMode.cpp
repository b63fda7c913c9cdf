/*
 * Turns each proxy-mode command into one message to the terminal and judges the reply. Run hands
 * the command to Dispatch with the row table, and each row calls one private method. CONNECT, SEND
 * and RECV first take their single value from Value. Confirm then checks the reply against a fixed
 * word, while Data stores a data reply in a tag. Both send through Request with the network wait
 * and return any nonzero Request result unchanged. START and END use Expect and EndMode with the
 * short wait.
 */
#include "aux/ProxyMode.h"

#include <vector>

#include "protocol/Frame.h"
#include "protocol/LogMask.h"

namespace {

// How long the terminal has for its reply: a moment to start or stop the
// service, the link's default wait for the network.
constexpr int kShortWait = 3;
// The wait given to Request for every CONNECT, DISCONNECT, SEND, RECV and GETAPLIST exchange.
constexpr int kNetworkWait = 60;

// The message that starts the terminal's proxy service: 9, ESC, 3, 8, ESC, ESC.
const std::string kStartMessage = std::string("9") + frame::kFieldSeparator + "38" + frame::kFieldSeparator +
                                  frame::kFieldSeparator;

// Puts the prefix before a command word, so Message("END") gives "PROXY:END".
std::string Message(const char* command) { return std::string(ProxyMode::PROXY_CMD_PREFIX) + command; }

}  // namespace

// Keeps the length constant in step with the prefix text; a prefix of another length fails the
// build.
static_assert(std::string_view(ProxyMode::PROXY_CMD_PREFIX).size() == ProxyMode::PROXY_CMD_LEN);

// The command language, one row per command, matched by the whole name.
struct ProxyMode::Table {
    // Commands that take no parameter ignore the second argument of their lambda.
    static constexpr Row<ProxyMode> kRows[] = {
        {"START", [](ProxyMode& m, const std::string&) { return m.Start(); }},
        {"END", [](ProxyMode& m, const std::string&) { return m.End(); }},
        {"CONNECT", [](ProxyMode& m, const std::string& p) { return m.Connect(p); }},
        {"DISCONNECT", [](ProxyMode& m, const std::string&) { return m.Disconnect(); }},
        {"SEND", [](ProxyMode& m, const std::string& p) { return m.Send(p); }},
        {"RECV", [](ProxyMode& m, const std::string& p) { return m.Receive(p); }},
        {"GETAPLIST", [](ProxyMode& m, const std::string&) { return m.GetApList(); }},
    };
};

ProxyMode::ProxyMode(Tags* tags) : ModeSession(tags, PROXY_CMD_PREFIX) {}

int ProxyMode::Run(const std::string& command) { return Dispatch(*this, Table::kRows, command); }

int ProxyMode::Start() { return Expect(kStartMessage, kShortWait, "START"); }

int ProxyMode::End() { return EndMode(Message("END"), kShortWait); }

int ProxyMode::Connect(const std::string& parameter) {
    // With the parameter "AP1" the message is "PROXY:CONNECT:AP1", and only the reply "CONNECTED"
    // gives 0.
    const auto name = Value(parameter, "Connect", "AP_NAME");
    return name ? Confirm(Message("CONNECT:") + *name, "CONNECTED", "Connect") : -1;
}

// No command name is passed, so a wrong reply gives -2 without a trace line.
int ProxyMode::Disconnect() { return Confirm(Message("DISCONNECT"), "OK"); }

int ProxyMode::Send(const std::string& parameter) {
    const auto data = Value(parameter, "Send", "PROXY_SEND");
    return data ? Confirm(Message("SEND:") + *data, "OK", "Send") : -1;
}

int ProxyMode::Receive(const std::string& parameter) {
    const auto size = Value(parameter, "Receive", "RECV_SIZE");
    // The size goes into the message as the text it was given, unchecked.
    return size ? Data(Message("RECV:") + *size, "PROXY_RECV") : -1;
}

int ProxyMode::GetApList() { return Data(Message("GET_AP_LIST"), "AP_LIST"); }

// An empty parameter falls back to the tag. Otherwise exactly one field is accepted, and any other
// count gives nullopt, which every caller turns into -1.
std::optional<std::string> ProxyMode::Value(const std::string& parameter, const char* command, const char* tag) {
    if (parameter.empty()) return TagValue(tag);
    const std::vector<std::string> fields = Fields(parameter);
    if (fields.size() != 1) {
        trace_->Error("ProxyMode: %s: invalid parameters count: %d", command, int(fields.size()));
        return std::nullopt;
    }
    return fields[0];
}

int ProxyMode::Confirm(const std::string& message, std::string_view expected, const char* command) {
    std::string reply;
    // A nonzero loop result is returned as it is, before the reply is looked at.
    if (const int loop = Request(message, kNetworkWait, reply)) return loop;
    // The comparison stops at the first zero byte, so a reply "OK" followed by a zero and more
    // bytes still matches "OK".
    if (UpToZero(reply) == expected) return 0;
    if (command) trace_->Error("ProxyMode: %s: error answer=[%s]", command, LogMask::Printable(reply).c_str());
    return -2;
}

int ProxyMode::Data(const std::string& message, const char* tag) {
    std::string reply;
    if (const int loop = Request(message, kNetworkWait, reply)) return loop;
    // StoreAnswer gets the reply cut at its first zero to check the "DATA:" head, and the whole
    // reply, so stored data keep any zero bytes.
    return StoreAnswer(UpToZero(reply), reply, "DATA:", tag);
}
