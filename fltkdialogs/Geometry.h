// Where everything in a window goes, in pixels: the texts, each in a box
// that holds it, and the targets a finger or the mouse can press (menu
// items, answers, buttons, keypad keys), each at least kTouch high and
// standing for the key it gives. A window is as wide as its widest line
// needs, within the screen, and its text breaks at that width.
//
// Nothing here draws or reads the screen: the window measures text with its
// fonts (Measure) and draws the pieces, so the arrangement can be checked
// without a display.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogslib/DialogLayout.h"
#include "dialogslib/Keys.h"
#include "dialogslib/OperatorConsole.h"

namespace fltkdialogs {

// The least height of a target, for a finger.
inline constexpr int kTouch = 52;

// How a piece looks; each face has its font.
enum class Face {
    Title,         // a dialog's title
    StatusLine,    // the status line
    Text,          // a dialog's text, a message
    Error,         // an error message
    Hint,          // the keys to press
    Item,          // a menu item
    MarkedItem,    // the marked menu item
    Button,        // an answer, a button, a keypad key
    MarkedButton,  // the marked answer
    Field,         // the entry's text
    InitialField,  // the entry's initial text, replaced by the first character typed
};

struct Box {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct Piece {
    Face face = Face::Text;
    Box box;
    std::vector<std::u32string> lines;  // one piece of text per line, each fitting box
    std::optional<dialogslib::Key> key;  // what pressing it gives; none for plain text
};

struct Picture {
    int w = 0;
    int h = 0;
    std::vector<Piece> pieces;
    // The target under the point; -1 when none.
    int TargetAt(int x, int y) const;
};

struct Measure {
    // The width of the text in the face's font.
    std::function<int(std::u32string_view text, Face face)> width;
    int screenW = 1024;
    int screenH = 768;
};

// Space left free to each side of the screen.
inline constexpr int kScreenMargin = 40;

// A dialog: its title, text, choices and buttons (a keypad for an entry).
Picture ArrangeDialog(const dialogslib::DialogView& view, const Measure& measure);
// The status line and the last message under it.
Picture ArrangeStatus(const std::u32string& status, const std::u32string& message, bool error,
                      const Measure& measure);
// The terminal's display (gridW by gridH pixels, centred under the top
// padding) and, while the terminal waits for a key, its keypad under it.
Picture ArrangeDisplay(int gridW, int gridH, bool keypad, const Measure& measure);
// The padding round a window's contents.
int Padding();

// Where the windows stand on a screen screenH high (y from the screen's
// top): the status window at the bottom, with a gap under it that shrinks
// on a small screen; a dialog in the room above it, centred there, never
// over the status: a dialog is arranged for that room (its Measure's
// screenH), so the status, the dialog and its buttons are all in view.
struct ScreenPlan {
    int screenH;
    int statusH;  // 0 while no status window shows
    int StatusTop() const;
    int DialogRoom() const;
    int DialogTop(int dialogH) const;
};

}  // namespace fltkdialogs
