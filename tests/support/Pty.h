// A pseudo-terminal pair for tests: the code under test opens the slave by
// its path as a serial line, or reads it as its keyboard (Line::Console);
// the test plays the peer, or types, on the master.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>
#include <thread>

#include "SerialPeer.h"

namespace serialtest {

class Pty : public testsupport::SerialPeer {
public:
    using Line = platform::PseudoTerminal::Line;
    explicit Pty(Line line = Line::Serial) : SerialPeer(line) {}

    // The peer's side, for a test that plays the peer on a thread of its own.
    int master() const { return pty_.MasterDescriptor(); }
    // The test's own descriptor of the slave, for looking at its settings
    // without taking anything away.
    int slave() const { return pty_.SlaveDescriptor(); }
    termios SlaveSettings() const {
        termios t{};
        tcgetattr(slave(), &t);
        return t;
    }
    // Waits (two seconds at most) until the slave side has input to read, so
    // a test knows that the peer's bytes have arrived.
    bool WaitSlaveInput() const { return pty_.SlaveHasInput(2000); }
    // What the code under test sent: up to count bytes within two seconds.
    std::string Read(std::size_t count) { return SerialPeer::Read(count, 2000); }
    // True when the master has nothing to read right now.
    bool MasterEmpty() const { return !pty_.MasterHasInput(50); }
    void CloseMaster() { pty_.CloseMaster(); }
};

// Writes bytes from the peer after a short pause on a thread of its own;
// joins when it goes away.
class LateWriter {
public:
    LateWriter(Pty& pty, std::string bytes, std::chrono::milliseconds delay)
        : thread_([&pty, bytes = std::move(bytes), delay] {
              std::this_thread::sleep_for(delay);
              pty.Write(bytes);
          }) {}
    ~LateWriter() { thread_.join(); }

private:
    std::thread thread_;
};

}  // namespace serialtest
