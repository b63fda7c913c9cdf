// The operator's console on the Windows console, drawn through the console
// API's wide-character calls, so Russian texts show whatever the console's
// code page.
//
// The screen is taken at Open: the console's own screen is put aside (a
// screen buffer of this library is made the active one), the last line
// shows the status, the line above it the last information or error
// message, the terminal's display sits at the top and each dialog in a box
// in the middle. Close makes the console's own screen buffer active again
// and puts its input mode back.
//
// It works on the process's console itself (CONIN$, CONOUT$), never on the
// program's standard handles, so the till's own output and input
// redirections stay untouched. A process without a console has no operator
// screen: Open is false.
//
// Keys come in raw mode: Ctrl-C is a key here (it gives a dialog up like
// Escape) rather than a signal to the till.
#pragma once

#include <windows.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogslib/OperatorConsole.h"

namespace windialogs {

class ConsoleWindow : public dialogslib::OperatorConsole {
public:
    ConsoleWindow() = default;
    ~ConsoleWindow() override;

    bool Open() override;
    void Close() override;
    void Abandon() noexcept override;

    void ShowStatus(const std::u32string& text) override;
    void ShowMessage(dialogslib::MessageKind kind, const std::u32string& text) override;
    void ShowDisplay(const dialogslib::DisplayGrid* grid) override;
    void ShowDialog(const dialogslib::DialogView& view) override;
    void HideDialog() override;
    void Refresh() override;
    std::optional<dialogslib::Key> NextKey(const platform::Deadline& deadline) override;

private:
    // The window's cells as the next Draw writes them.
    struct Canvas {
        int rows = 0;
        int columns = 0;
        std::vector<CHAR_INFO> cells;

        void Reset(int rowCount, int columnCount);
        void Put(int row, int column, std::u32string_view text, int width, WORD attributes);
        void Fill(int row, int column, int width, wchar_t c, WORD attributes);
    };

    void Draw();
    // The visible part of the screen buffer; false when it cannot be read.
    bool Window(SMALL_RECT* window) const;
    // Reads the console's waiting events into keys_; true when the window
    // changed size.
    bool TakeEvents();
    void Restore() noexcept;

    HANDLE input_ = INVALID_HANDLE_VALUE;     // CONIN$
    HANDLE previous_ = INVALID_HANDLE_VALUE;  // CONOUT$: the screen buffer active before Open
    HANDLE screen_ = INVALID_HANDLE_VALUE;    // this library's screen buffer
    DWORD savedInputMode_ = 0;
    CONSOLE_CURSOR_INFO savedCursor_{};
    bool open_ = false;

    Canvas canvas_;
    SMALL_RECT drawn_{};  // the window the last Draw filled
    std::deque<dialogslib::Key> keys_;
    wchar_t highSurrogate_ = 0;

    std::u32string status_;
    std::u32string message_;
    dialogslib::MessageKind messageKind_ = dialogslib::MessageKind::Info;
    std::optional<dialogslib::DisplayGrid> display_;
    std::optional<dialogslib::DialogView> dialog_;
    // Where the cursor stands after drawing (an entry's caret); none: hidden.
    std::optional<std::pair<int, int>> caret_;
};

}  // namespace windialogs
