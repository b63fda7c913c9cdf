// The way back for a terminal whose modes a program has changed: while a
// TerminalRestore lives, every signal that would end the process (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, a crash, an abort, ...) first writes the
// closing sequence given (a screen's, e.g. leaving the alternate screen) and
// puts back the modes given, then ends the process as it would have; with
// atExit, a normal exit() does the same. Signals the program ignores or
// handles itself are left to it. The console keyboard (ConsoleMode) and the
// text screens (ControllingTerminal) share this one restorer.
//
// Restorers nest: the signal and exit handlers put every living one back,
// the one made last first, so the terminal ends as the first one found it.
// The handlers are installed while any restorer lives and removed with the
// last (unless the program has put its own in their place meanwhile).
//
// Error model: nothing throws; a process holds at most kMaxArmed restorers
// at once, further ones do nothing. Thread model: restorers may be made on
// several threads provided their lives nest (the last one made goes first);
// the handlers only read what a restorer recorded before it was armed.
#pragma once

#include <cstddef>
#include <string_view>

#include <termios.h>

namespace platform {

class TerminalRestore {
public:
    static constexpr int kMaxArmed = 8;

    TerminalRestore(int fd, const termios& modes, std::string_view closing = {}, bool atExit = true);
    ~TerminalRestore();
    TerminalRestore(const TerminalRestore&) = delete;
    TerminalRestore& operator=(const TerminalRestore&) = delete;

    // Writes the closing sequences and puts the modes back of every living
    // restorer, the one made last first; safe in a signal handler and while
    // another thread uses the terminal.
    static void RestoreAll() noexcept;

private:
    int slot_ = -1;
};

}  // namespace platform
