// The operator's console as FLTK windows, for tills with a desktop.
//
// Each dialog is a modal window in the middle of the screen that takes the
// keyboard focus when it appears; the terminal's display is a window of its
// own at the top, and the status and last message sit in a small window at
// the bottom. Everything is answered from the keyboard (Enter, Escape,
// arrows, digits, letters) or by pressing it with the mouse or a finger:
// menu items, the answers, OK and Cancel buttons, a digit keypad on an
// entry, and the terminal's keypad under its display while it waits for a
// key. Closing a dialog's window gives it up like Escape. The windows' classes (WM_CLASS) name what they show:
// orvan-warning, orvan-yesno, orvan-menu, orvan-entry, orvan-display,
// orvan-status.
//
// Without an X display (DISPLAY unset or unreachable) Open finds no screen.
// The connection to the display is opened once and kept for the life of the
// process (FLTK keeps fonts bound to it); a program that uses FLTK itself
// shares its own.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "Windows.h"
#include "dialogslib/OperatorConsole.h"

namespace fltkdialogs {

class WindowConsole : public dialogslib::OperatorConsole {
public:
    WindowConsole();
    ~WindowConsole() override;

    bool Open() override;
    void Close() override;
    void Abandon() noexcept override {}

    void ShowStatus(const std::u32string& text) override;
    void ShowMessage(dialogslib::MessageKind kind, const std::u32string& text) override;
    void ShowDisplay(const dialogslib::DisplayGrid* grid) override;
    void ShowDialog(const dialogslib::DialogView& view) override;
    void HideDialog() override;
    void Refresh() override;
    std::optional<dialogslib::Key> NextKey(const platform::Deadline& deadline) override;

    // Where the windows put the keys they receive.
    void Press(const dialogslib::Key& key) { keys_.push_back(key); }

private:
    KeySink Sink();
    void ShowStatusWindow();

    bool open_ = false;
    std::u32string status_text_;
    std::u32string message_;
    bool error_ = false;
    std::unique_ptr<StatusWindow> status_;
    std::unique_ptr<DisplayWindow> display_;
    std::unique_ptr<DialogWindow> dialog_;
    std::deque<dialogslib::Key> keys_;
};

}  // namespace fltkdialogs
