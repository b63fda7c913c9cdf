// Keys as the dialogs see them, whatever screen they came from, and the
// Windows virtual-key codes the core library expects for them.
#pragma once

#include <cstddef>

namespace dialogslib {

// Pick: a pointer (mouse or touch) chose one of the dialog's choices at
// once: a menu item or an answer, counting from 0.
struct Key {
    enum class Kind { Enter, Escape, Backspace, Up, Down, Left, Right, Tab, Character, Pick };
    Kind kind = Kind::Character;
    char32_t character = 0;  // for Kind::Character
    std::size_t choice = 0;  // for Kind::Pick

    static Key Of(Kind kind) { return Key{kind, 0, 0}; }
    static Key Char(char32_t c) { return Key{Kind::Character, c, 0}; }
    static Key Pick(std::size_t choice) { return Key{Kind::Pick, 0, choice}; }
};

// Enter 13, Backspace 8, Escape 27, Tab 9, Left 37, Up 38, Right 39,
// Down 40, blank 32, ASCII letters and digits as their upper-case ASCII
// code; 0 for a key without a code (a pick included: the caller waits for
// another).
int VirtualKey(const Key& key);

}  // namespace dialogslib
