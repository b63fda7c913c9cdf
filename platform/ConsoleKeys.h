// The console keyboard on a Linux terminal: the stand-in for the Windows
// console input that programs of this system were written against
// (_kbhit, console input events with virtual-key codes, line input).
//
// - ConsoleMode puts a terminal into one of two modes for the life of the
//   object and then restores the exact settings it found: Keys (no line
//   editing, no echo, reads never block) for single key presses, Lines (line
//   editing and echo) for typed answers. Ctrl-C and the other signals stay
//   live. While any ConsoleMode is active, every signal that would end the
//   process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, a crash, an abort,
//   ...) first puts the terminal back as it was before the outermost
//   ConsoleMode and then ends the process as it would have; a normal exit()
//   does the same (platform/TerminalRestore.h). Signals the program ignores
//   or handles itself are left to it. A descriptor that is not a terminal is
//   left alone.
// - ConsoleKeys reads one descriptor: key presses as Windows virtual-key
//   codes (escape sequences of the arrow and editing keys decoded), whole
//   lines, or "was anything typed". Bytes it has read but not yet handed out
//   are kept for the next call.
// - DecodeKey is the decoder alone, for callers with bytes at hand.
// - DetachConsole is the stand-in for giving up the console window.
//
// On Windows the same classes work on the console itself: ConsoleMode sets
// the console's input mode (line input and echo on or off, Ctrl-C handled
// by the system in both) and puts it back at its end; ConsoleKeys reads a
// console's key events (ReadConsoleInputW) and decodes the bytes of a file
// or pipe as above; DetachConsole gives the console up (FreeConsole).
//
// Virtual-key codes: Enter 13, Backspace 8, Tab 9, Escape 27, Space 32,
// Page Up 33, Page Down 34, End 35, Home 36, Left 37, Up 38, Right 39,
// Down 40, Insert 45, Delete 46, F1..F12 112..123, letters and digits their
// upper-case ASCII code. Other bytes (punctuation, control characters,
// multi-byte characters) are no key and are dropped.
//
// Error model: nothing throws. A failing terminal call leaves the terminal as
// it was (ConsoleMode then reports !Active()); a failing or ended input reads
// as "no key" and "no line". Thread model: a ConsoleKeys object is used by
// one thread at a time. ConsoleMode objects may be made on several threads
// for the same terminal provided their lives nest (each restores what it
// found, so the last one made must go first).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <termios.h>

#include "platform/TerminalRestore.h"
#endif

namespace platform {

namespace VirtualKey {
inline constexpr int Back = 8;
inline constexpr int Tab = 9;
inline constexpr int Return = 13;
inline constexpr int Escape = 27;
inline constexpr int Space = 32;
inline constexpr int PageUp = 33;
inline constexpr int PageDown = 34;
inline constexpr int End = 35;
inline constexpr int Home = 36;
inline constexpr int Left = 37;
inline constexpr int Up = 38;
inline constexpr int Right = 39;
inline constexpr int Down = 40;
inline constexpr int Insert = 45;
inline constexpr int Delete = 46;
inline constexpr int F1 = 112;
}  // namespace VirtualKey

// Decodes the key at the start of bytes. Returns its virtual-key code and
// sets *used to the bytes it took; returns 0 with *used > 0 for bytes that
// are no key; returns 0 with *used == 0 when bytes is empty or holds only the
// start of an escape sequence. With complete set, a lone ESC (or an escape
// sequence cut short) is taken as the Escape key.
int DecodeKey(std::string_view bytes, std::size_t* used, bool complete = false);

class ConsoleMode {
public:
    enum class Kind { Keys, Lines };

    ConsoleMode(int fd, Kind kind);
    ~ConsoleMode();
    ConsoleMode(const ConsoleMode&) = delete;
    ConsoleMode& operator=(const ConsoleMode&) = delete;

    // False when fd is not a terminal or its settings could not be changed.
    bool Active() const { return active_; }

#ifndef _WIN32
    // The settings a mode makes of the terminal's current ones.
    static termios Compose(const termios& current, Kind kind);
#endif

private:
    int fd_;
#ifdef _WIN32
    unsigned long saved_ = 0;  // the console's input mode as found
    bool active_ = false;
#else
    termios saved_{};
    bool active_ = false;
    std::optional<TerminalRestore> restore_;
#endif
};

class ConsoleKeys {
public:
    explicit ConsoleKeys(int fd);

    int fd() const { return fd_; }
    // Whether the descriptor is a terminal (a keyboard), not a file or pipe.
    bool IsTerminal() const;

    // The first key pressed within timeout (0: look once), as a virtual-key
    // code; 0 when none came in time or the input ended. Bytes that are no
    // key are dropped and the wait goes on.
    int PollKey(std::chrono::milliseconds timeout);
    // Waits for any byte at all and takes everything typed so far; false
    // when the input ended first.
    bool WaitAnyInput();
    // Takes everything typed so far without waiting; true when there was
    // something.
    bool TakeInput();
    // The next line without its line end (a trailing CR is dropped too); the
    // last line of an input that ends without a line end counts. Nothing
    // when the input ended.
    std::optional<std::string> ReadLine();

private:
    // Reads what is there, waiting up to timeout (negative: without limit).
    // 1 bytes added, 0 nothing came, -1 the input ended or failed.
    int Fill(int timeoutMs);
    // The next key among the bytes read (Fill), waiting until deadline; 0
    // when none came.
    int PollBytes(std::chrono::steady_clock::time_point deadline);

    int fd_;
    std::string pending_;
};

// Points standard input, output and error at /dev/null, so the program goes
// on without showing or reading anything. False when /dev/null cannot be
// opened (nothing is changed then).
bool DetachConsole();

}  // namespace platform
