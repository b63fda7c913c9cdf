// The process's controlling terminal (/dev/tty), taken by a text screen
// that must leave it exactly as it found it, whatever the program's own
// standard streams are.
//
// Open succeeds only when the process has a controlling terminal and is in
// its foreground process group: a process in the background would be
// stopped by its first change of the terminal's modes.
//
// While the terminal is held, its modes as found are kept, and Guard arms the
// process's one terminal restorer (platform/TerminalRestore.h): the signals
// that would end the process (where their action is still the default) write
// the screen's closing sequence and put the modes back before the signal
// takes its course. Release puts the modes back, disarms the restorer and
// closes the terminal. One terminal is held at a time in a process.
//
// Error model: Open reports failure with false and errno; nothing else
// reports. Nothing throws. Used by one thread at a time, besides the signal
// handlers, which only read what Guard prepared.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

class ControllingTerminal {
public:
    ControllingTerminal() = default;
    // Releases the terminal when still held.
    ~ControllingTerminal();
    ControllingTerminal(const ControllingTerminal&) = delete;
    ControllingTerminal& operator=(const ControllingTerminal&) = delete;

    // Opens /dev/tty and keeps its modes and the actions of the signals that
    // a screen library may take over. False (errno) when there is no
    // controlling terminal, the process is not in its foreground, or another
    // object holds it.
    bool Open();
    bool IsOpen() const { return fd_ >= 0; }

    // Puts back the signal actions kept by Open (a screen library may have
    // set its own) and arms the restorer; closing is written to the terminal
    // before the modes are put back.
    void Guard(const std::string& closing);
    // Whether the window size changed since the last call (SIGWINCH, while
    // guarded and the program left that signal alone).
    bool TakeResize();
    // The window size; false when the terminal does not tell.
    bool Size(int* rows, int* columns) const;
    // A stdio stream of its own on the terminal (a duplicate of the
    // descriptor), for a screen library that reads and writes through
    // streams; the caller closes it with fclose. Null on failure.
    std::FILE* Stream(const char* mode) const;

    // Puts the modes back, writes nothing, removes the handlers, closes.
    void Release();
    // Puts the modes back and writes the closing sequence; safe in a signal
    // handler and while another thread uses the terminal.
    static void RestoreNow() noexcept;

private:
    int fd_ = -1;
};

}  // namespace platform
