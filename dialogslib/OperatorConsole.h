// The operator's screen as the two dialogs libraries see it: the terminal
// (ttydialogs) or windows on the desktop (fltkdialogs). A console draws what
// it is given and hands the operator's keys back; what the keys mean and
// what the core library is answered is decided in one place, Session.
//
// Every call comes from the thread of the operation, one at a time, between
// a successful Open and Close.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DisplayGrid.h"
#include "Keys.h"
#include "platform/Deadline.h"

namespace dialogslib {

// One dialog as the screen draws it.
struct DialogView {
    enum class Kind { Warning, YesNo, Menu, Entry };
    Kind kind = Kind::Warning;
    std::u32string title;               // menu title, question title or entry prompt
    std::u32string text;                // warning or question text
    std::vector<std::u32string> lines;  // menu items; for an entry, its further texts
    std::size_t marked = 0;             // menu: the marked item; yes/no: 0 yes, 1 no
    std::u32string field;               // entry: the text as shown
    bool fieldInitial = false;          // entry: the initial text, replaced by the first character typed
};

enum class MessageKind { Info, Error };

class OperatorConsole {
public:
    virtual ~OperatorConsole() = default;

    // Takes the operator's screen. False when there is none (no terminal, no
    // display): nothing is drawn then and every dialog gets the answer of an
    // absent operator.
    virtual bool Open() = 0;
    // Gives the screen back as it was found.
    virtual void Close() = 0;
    // The same from a path that cannot wait (the process ends while a dialog
    // is shown on another thread): puts back what can be put back at once.
    virtual void Abandon() noexcept = 0;

    virtual void ShowStatus(const std::u32string& text) = 0;
    virtual void ShowMessage(MessageKind kind, const std::u32string& text) = 0;
    // The terminal's display; null hides it.
    virtual void ShowDisplay(const DisplayGrid* grid) = 0;
    // Shows the dialog on top, in place of the one shown before.
    virtual void ShowDialog(const DialogView& view) = 0;
    virtual void HideDialog() = 0;
    // Brings everything on the screen up to date.
    virtual void Refresh() = 0;
    // The next key, waiting until deadline; none when it passed. Looks at the
    // keys at least once, even when deadline has already passed.
    virtual std::optional<Key> NextKey(const platform::Deadline& deadline) = 0;
};

// The console of this library; each library defines it.
std::unique_ptr<OperatorConsole> MakeConsole();

}  // namespace dialogslib
