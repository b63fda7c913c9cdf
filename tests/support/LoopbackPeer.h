// A TCP peer on 127.0.0.1 for tests of the link: listens on a free port,
// accepts one connection and reads or writes raw bytes with timeouts.
#pragma once

#include <stdexcept>
#include <string>

#include "TerminalPeer.h"
#include "platform/TcpClient.h"

namespace testsupport {

class LoopbackPeer : public TerminalPeer {
public:
    LoopbackPeer() {
        if (!listener_.Listen({platform::kIpv4Loopback, 0})) throw std::runtime_error("listen failed");
    }

    int port() const { return listener_.Bound().port; }

    bool Accept(int timeoutMs = 5000) { return listener_.Accept(&conn_, unsigned(timeoutMs)); }
    void Write(const std::string& bytes) override { conn_.SendAll(bytes.data(), bytes.size(), 5000); }
    void CloseConnection() { conn_.Close(); }

protected:
    std::string ReadSome(std::size_t count, unsigned waitMs) override { return ReceiveFrom(conn_, count, waitMs); }

private:
    platform::TcpListener listener_;
    platform::TcpClient conn_;
};

// A TCP port on loopback on which nobody listens (one that was free a moment ago).
inline int ClosedPort() {
    LoopbackPeer gone;
    return gone.port();
}

}  // namespace testsupport
