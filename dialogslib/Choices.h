// What the operator's keys do in each kind of dialog, the same on every
// screen: a screen shows the state and hands keys in; Press says when the
// dialog is over.
//
//   menu      digits 1-9 take that item at once; Up/Down move the marker
//             (round the ends), Enter takes the marked item;
//   yes/no    Y, Д or 1 answer yes, N, Н or 0 answer no at once;
//             Left/Right/Up/Down/Tab move between the two answers, Enter
//             takes the marked one (yes at first);
//   warning   any key closes it;
//   entry     characters are added while the text stays within the byte
//             limit in its character set (the first one replaces the
//             initial text, which is shown marked until then), Backspace
//             removes the last character, Enter takes the text.
// Escape gives up every dialog (Cancelled). A pointer's pick takes that menu
// item, or that answer (0 yes, 1 no), at once; it closes a warning as any key
// does and means nothing to an entry.
#pragma once

#include <cstddef>
#include <string>

#include "Keys.h"
#include "OperatorText.h"

namespace dialogslib {

enum class Outcome {
    Pending,    // the dialog goes on
    Answered,   // the operator answered
    Cancelled,  // the operator gave it up (Escape)
    TimedOut,   // nobody answered in time
    Absent,     // nobody can answer: no terminal, no display
};

class MenuChoice {
public:
    explicit MenuChoice(std::size_t count) : count_(count) {}
    Outcome Press(const Key& key);
    // The marked (after Answered: the chosen) item, counting from 0.
    std::size_t Marked() const { return marked_; }

private:
    std::size_t count_;
    std::size_t marked_ = 0;
};

class YesNoChoice {
public:
    Outcome Press(const Key& key);
    bool Yes() const { return yes_; }

private:
    bool yes_ = true;
};

class WarningChoice {
public:
    Outcome Press(const Key& key) const {
        return key.kind == Key::Kind::Escape ? Outcome::Cancelled : Outcome::Answered;
    }
};

// The mode of the safe text entry: bit 0 hides the characters, bit 1 takes
// digits only. The plain entry uses mode 0.
struct EditMode {
    bool hidden = false;
    bool digitsOnly = false;
    static EditMode Of(int mode) { return EditMode{(mode & 1) != 0, (mode & 2) != 0}; }
};

class LineEditor {
public:
    // byteLimit: the most bytes the text may take in charset.
    LineEditor(std::u32string initial, Charset charset, std::size_t byteLimit, EditMode mode = {});
    Outcome Press(const Key& key);

    const std::u32string& Text() const { return text_; }
    // What the screen shows: the text, or one "*" per character when hidden.
    std::u32string Shown() const;
    // The initial text is still untouched (shown marked: typing replaces it).
    bool Initial() const { return initial_; }
    // The text in its character set.
    std::string Bytes() const { return Encode(text_, charset_); }

private:
    bool Accepts(char32_t c) const;

    std::u32string text_;
    Charset charset_;
    std::size_t byteLimit_;
    EditMode mode_;
    bool initial_ = true;
};

}  // namespace dialogslib
