// The proxy mode: the cash register uses the terminal as its network device.
// It starts the terminal's proxy service, connects to an access point, sends
// and receives data, lists the access points the terminal sees, disconnects
// and stops the service, one command at a time.
//
// Commands (the name, then "|" and the parameter):
//   START, END                  start and stop the proxy service
//   CONNECT[|access point]      connect (without parameter: the tag AP_NAME)
//   DISCONNECT                  disconnect
//   SEND[|data]                 send (without parameter: the tag PROXY_SEND)
//   RECV[|size]                 receive into the tag PROXY_RECV (without
//                               parameter: the size in the tag RECV_SIZE)
//   GETAPLIST                   the access points into the tag AP_LIST
//   NAME=value                  set a tag
// Results: 0 success; -1 no reply in time, bad parameters, or (START, RECV,
// GETAPLIST) an unexpected reply; -2 the terminal ended the exchange, a
// wrong reply (CONNECT, DISCONNECT, SEND), or no data (RECV, GETAPLIST).
// The terminal's replies are compared up to their first zero byte; received
// data are kept whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "aux/ModeSession.h"

class ProxyMode : public ModeSession {
public:
    // Every message of the mode, and every reply of the terminal, begins so.
    static constexpr const char* PROXY_CMD_PREFIX = "PROXY:";
    static constexpr std::size_t PROXY_CMD_LEN = 6;

    explicit ProxyMode(Tags* tags);
    ~ProxyMode() override = default;

    int Run(const std::string& command) override;

private:
    struct Table;

    int Start();
    int End();
    int Connect(const std::string& parameter);
    int Disconnect();
    int Send(const std::string& parameter);
    int Receive(const std::string& parameter);
    int GetApList();

    // The one value of CONNECT, SEND and RECV: the parameter, or the tag
    // when the parameter is empty. Nothing (and a trace line naming the
    // command) when the parameter holds more than one field.
    std::optional<std::string> Value(const std::string& parameter, const char* command, const char* tag);
    // Sends a message whose reply must be the expected one: 0, -2 for
    // another reply (traced when a command is named), or the loop's result.
    int Confirm(const std::string& message, std::string_view expected, const char* command = nullptr);
    // Sends a message that the terminal answers with "DATA:" and data.
    int Data(const std::string& message, const char* tag);
};
