// The terminal on a serial line: a pseudo-terminal whose slave the engine
// opens by its path as its serial port, while the test plays the terminal
// on the master.
#pragma once

#include <stdexcept>
#include <string>

#include "TerminalPeer.h"
#include "platform/PseudoTerminal.h"

namespace testsupport {

class SerialPeer : public TerminalPeer {
public:
    explicit SerialPeer(platform::PseudoTerminal::Line line = platform::PseudoTerminal::Line::Serial) {
        if (!pty_.Open(line)) throw std::runtime_error("openpty failed");
    }

    // The device the engine opens.
    const std::string& path() const { return pty_.SlavePath(); }
    platform::PseudoTerminal& pty() { return pty_; }

    void Write(const std::string& bytes) override {
        if (!pty_.SendAll(bytes.data(), bytes.size(), 5000)) throw std::runtime_error("pty write failed");
    }

protected:
    std::string ReadSome(std::size_t count, unsigned waitMs) override { return ReceiveFrom(pty_, count, waitMs); }

    platform::PseudoTerminal pty_;
};

}  // namespace testsupport
