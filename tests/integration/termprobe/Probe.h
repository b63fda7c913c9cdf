// termprobe started as a real process, as an installer starts it at a till:
// a pseudo-terminal is its controlling terminal and keyboard (so Ctrl-C and
// key presses come from the test), its standard output and error go to
// pipes the test reads.
#pragma once

#include <termios.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Program.h"
#include "Pty.h"

namespace probetest {

class Probe {
public:
    Probe(const std::vector<std::string>& arguments, const std::string& folder) : before_(terminal_.SlaveSettings()) {
        testsupport::ProgramOptions options;
        options.terminal = terminal_.slave();
        options.directory = folder;
        program_ = std::make_unique<testsupport::Program>(TERMPROBE_EXE, arguments, options);
    }

    // The terminal's settings as the program found them, and as they are.
    const termios& Before() const { return before_; }
    termios Now() const { return terminal_.SlaveSettings(); }
    bool TerminalAsBefore() const {
        const termios now = Now();
        return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
               now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
               std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
    }

    // Keys pressed on the terminal.
    void Type(const std::string& bytes) { terminal_.Write(bytes); }
    void Signal(int sig) { program_->Signal(sig); }

    // Waits until standard output shows text after what earlier waits
    // found; false when it does not come (or the program ends first).
    bool WaitFor(const std::string& text, int seconds = 60) {
        if (!program_->WaitForOut(text, seconds * 1000, seen_)) return false;
        seen_ = program_->Out().find(text, seen_) + text.size();
        return true;
    }

    // Waits for the end (two minutes at most): the exit code, 128 + the
    // signal that ended it, or -1 when it does not end.
    int Exit() { return program_->Wait(120000); }

    const std::string& out() { return program_->Out(); }
    const std::string& err() { return program_->Err(); }

private:
    serialtest::Pty terminal_{serialtest::Pty::Line::Console};
    termios before_{};
    std::unique_ptr<testsupport::Program> program_;
    std::size_t seen_ = 0;
};

}  // namespace probetest
