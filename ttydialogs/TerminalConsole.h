// The operator's console on the controlling terminal, drawn with ncurses.
//
// The screen is taken at Open: the terminal's own screen is put aside (the
// alternate screen, where the terminal has one), the last line shows the
// status, the line above it the last information or error message, the
// terminal's display sits at the top and each dialog in a box in the middle.
// Close brings the terminal's own screen and modes back.
//
// It draws on /dev/tty, never on the program's standard streams, so the
// till's own output and input redirections stay untouched. Text is shown in
// the character set of the terminal's locale (LC_ALL, LC_CTYPE, LANG); a
// locale of plain ASCII is taken as UTF-8, since nothing Russian could be
// shown in it. The locale is applied to this library's calls only (per
// thread), the program's own locale stays as it is.
//
// Keys come in raw mode: Ctrl-C is a key here (it gives a dialog up like
// Escape) rather than a signal to the till.
#pragma once

#include <cstdio>
#include <locale.h>
#include <optional>
#include <string>

#include <curses.h>

#include "dialogslib/OperatorConsole.h"
#include "platform/ControllingTerminal.h"

namespace ttydialogs {

class TerminalConsole : public dialogslib::OperatorConsole {
public:
    TerminalConsole() = default;
    ~TerminalConsole() override;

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
    // This console's locale and screen for the length of one call.
    class Scope {
    public:
        explicit Scope(const TerminalConsole& console);
        ~Scope();

    private:
        locale_t locale_;
        SCREEN* ours_;
        SCREEN* previous_;
    };

    void Draw();
    void Resize();
    void Free();

    platform::ControllingTerminal terminal_;
    locale_t locale_ = static_cast<locale_t>(0);
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    SCREEN* screen_ = nullptr;

    std::u32string status_;
    std::u32string message_;
    dialogslib::MessageKind messageKind_ = dialogslib::MessageKind::Info;
    std::optional<dialogslib::DisplayGrid> display_;
    std::optional<dialogslib::DialogView> dialog_;
    // Where the cursor stands after drawing (an entry's caret); none: hidden.
    std::optional<std::pair<int, int>> caret_;
};

}  // namespace ttydialogs
