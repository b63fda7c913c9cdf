// The console keyboard on Windows. A console is read as the system hands it
// out: key events (ReadConsoleInputW) for single keys, whole lines from the
// console's own line editing (ReadConsoleW) for typed answers. A file or a
// pipe given in its place is read as bytes and decoded as on a terminal.
#include "platform/ConsoleKeys.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include "platform/windows/Win32Files.h"

namespace platform {

namespace {

// How long the rest of an escape sequence may take to follow its ESC when
// the bytes come from a pipe.
// How often a wait on a pipe looks for bytes: an anonymous pipe cannot be
// waited on.
constexpr int kPipeSliceMs = 10;

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The virtual-key code of a key pressed on the console, with the same
// choice of keys as the decoder of terminal bytes: the named keys by their
// code, letters and digits by the character they typed (so a key on a
// Cyrillic layout is no letter, as on a terminal); 0 for any other.
int KeyOfEvent(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown) return 0;
    const int code = key.wVirtualKeyCode;
    switch (code) {
        case VirtualKey::Back:
        case VirtualKey::Tab:
        case VirtualKey::Return:
        case VirtualKey::Escape:
        case VirtualKey::PageUp:
        case VirtualKey::PageDown:
        case VirtualKey::End:
        case VirtualKey::Home:
        case VirtualKey::Left:
        case VirtualKey::Up:
        case VirtualKey::Right:
        case VirtualKey::Down:
        case VirtualKey::Insert:
        case VirtualKey::Delete: return code;
        default: break;
    }
    if (code >= VirtualKey::F1 && code < VirtualKey::F1 + 12) return code;
    const wchar_t c = key.uChar.UnicodeChar;
    if (c == L' ') return VirtualKey::Space;
    if (c >= L'a' && c <= L'z') return c - L'a' + 'A';
    if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return c;
    return 0;
}

// Whether a key event is something typed (not a lone Shift, Ctrl or Alt).
bool IsTyped(const KEY_EVENT_RECORD& key) { return key.bKeyDown && (key.uChar.UnicodeChar != 0 || KeyOfEvent(key)); }

// Reads the console's waiting events up to the first key pressed; 0 when
// none is waiting. Never blocks.
int NextConsoleKey(HANDLE console) {
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(console, &waiting) || waiting == 0) return 0;
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(console, &record, 1, &read) || read == 0) return 0;
        if (record.EventType != KEY_EVENT) continue;
        if (const int key = KeyOfEvent(record.Event.KeyEvent)) return key;
    }
}

// Milliseconds left until deadline, 0 when it passed.
template <typename TimePoint>
DWORD LeftMs(TimePoint deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : left >= INFINITE ? INFINITE - 1 : DWORD(left);
}

}  // namespace

// ---------------------------------------------------------------- modes

ConsoleMode::ConsoleMode(int fd, Kind kind) : fd_(fd) {
    const HANDLE console = win32::HandleOf(fd);
    DWORD found = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &found)) return;
    saved_ = found;
    DWORD wanted = found;
    if (kind == Kind::Keys)
        wanted &= ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    else
        wanted |= ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    // Ctrl-C and its kin keep working in both modes.
    wanted |= ENABLE_PROCESSED_INPUT;
    if (!SetConsoleMode(console, wanted)) return;
    active_ = true;
}

ConsoleMode::~ConsoleMode() {
    if (!active_) return;
    SetConsoleMode(win32::HandleOf(fd_), static_cast<DWORD>(saved_));
}

// ---------------------------------------------------------------- input

bool ConsoleKeys::IsTerminal() const { return IsConsole(win32::HandleOf(fd_)); }

int ConsoleKeys::Fill(int timeoutMs) {
    const HANDLE input = win32::HandleOf(fd_);
    if (input == INVALID_HANDLE_VALUE) return -1;
    if (IsConsole(input)) {
        // Only lines are read as text from a console; the console's line
        // editing hands them out whole.
        wchar_t buffer[256];
        DWORD read = 0;
        if (!ReadConsoleW(input, buffer, DWORD(sizeof buffer / sizeof buffer[0]), &read, nullptr) || read == 0)
            return -1;
        // Ctrl-Z at the start of a line ends the input, as it does for the
        // console's own programs.
        if (buffer[0] == 0x1A) return -1;
        pending_ += win32::Utf8(std::wstring_view(buffer, read));
        return 1;
    }
    if (GetFileType(input) == FILE_TYPE_PIPE) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        for (;;) {
            DWORD waiting = 0;
            // A pipe whose writer has gone reports an error: the input ended.
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr)) return -1;
            if (waiting > 0) break;
            const DWORD left = LeftMs(deadline);
            if (timeoutMs >= 0 && left == 0) return 0;
            Sleep(timeoutMs < 0 || left > DWORD(kPipeSliceMs) ? DWORD(kPipeSliceMs) : left);
        }
    }
    char buffer[256];
    const int n = _read(fd_, buffer, sizeof buffer);
    if (n > 0) {
        pending_.append(buffer, std::size_t(n));
        return 1;
    }
    return -1;
}

int ConsoleKeys::PollKey(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const HANDLE input = win32::HandleOf(fd_);
    if (IsConsole(input)) {
        for (bool first = true;; first = false) {
            if (const int key = NextConsoleKey(input)) return key;
            const DWORD left = LeftMs(deadline);
            if (!first && left == 0) return 0;
            if (WaitForSingleObject(input, left) == WAIT_FAILED) return 0;
        }
    }
    // Bytes from a file or pipe.
    return PollBytes(deadline);
}

bool ConsoleKeys::WaitAnyInput() {
    const HANDLE input = win32::HandleOf(fd_);
    if (IsConsole(input)) {
        for (;;) {
            if (TakeInput()) return true;
            if (WaitForSingleObject(input, INFINITE) != WAIT_OBJECT_0) return false;
        }
    }
    while (pending_.empty()) {
        if (Fill(-1) < 0) return false;
    }
    TakeInput();
    return true;
}

bool ConsoleKeys::TakeInput() {
    bool any = !pending_.empty();
    pending_.clear();
    const HANDLE input = win32::HandleOf(fd_);
    if (IsConsole(input)) {
        for (;;) {
            DWORD waiting = 0;
            if (!GetNumberOfConsoleInputEvents(input, &waiting) || waiting == 0) return any;
            INPUT_RECORD records[32];
            DWORD read = 0;
            if (!ReadConsoleInputW(input, records, 32, &read) || read == 0) return any;
            for (DWORD i = 0; i < read; ++i)
                if (records[i].EventType == KEY_EVENT && IsTyped(records[i].Event.KeyEvent)) any = true;
        }
    }
    // A file is always ready: what it holds is taken in one look, as a
    // pipe's bytes are.
    if (GetFileType(input) == FILE_TYPE_PIPE) {
        while (Fill(0) > 0) {
            any = true;
            pending_.clear();
        }
    } else if (Fill(0) > 0) {
        any = true;
        pending_.clear();
    }
    return any;
}

bool DetachConsole() {
    const int null = _open("NUL", _O_RDWR | _O_NOINHERIT | _O_BINARY);
    if (null < 0) return false;
    // The streams of the run-time and the system's standard handles both
    // point at the null device; then the console window is given up.
    for (int fd : {0, 1, 2}) _dup2(null, fd);
    const HANDLE nullHandle = win32::HandleOf(null);
    SetStdHandle(STD_INPUT_HANDLE, nullHandle);
    SetStdHandle(STD_OUTPUT_HANDLE, nullHandle);
    SetStdHandle(STD_ERROR_HANDLE, nullHandle);
    FreeConsole();
    return true;
}

}  // namespace platform
