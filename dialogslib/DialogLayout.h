// The lines of a dialog as every screen lays them out: a title, the text
// broken to the box's width, the items, answers or entry field, and a hint
// with the keys. A screen only decides how each kind of line looks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "OperatorConsole.h"

namespace dialogslib {

struct ViewLine {
    enum class Style {
        Text,          // the dialog's own text
        Hint,          // the keys to press (shown dimmer)
        Item,          // a menu item
        MarkedItem,    // the marked menu item
        Answers,       // yes and no side by side; the view's marked says which is marked
        Field,         // the entry's text (the end of it when longer than the box)
        InitialField,  // the entry's initial text, replaced by the first character typed
    };
    Style style = Style::Text;
    std::u32string text;
};

struct DialogLayout {
    std::u32string title;
    std::vector<ViewLine> lines;
    // The first line to show when the box is shorter than the lines: a long
    // menu scrolls with its marker.
    std::size_t First(std::size_t room) const;
    std::size_t marked = 0;  // index of the marked item among lines (menus)
};

// width: characters across the inside of the box.
DialogLayout LayOut(const DialogView& view, std::size_t width);

// Whether a line of the style fits across the box, for a screen that
// measures its lines itself (a menu item or the entry field is never broken;
// the field shows the end of its text that fits).
using LineFits = std::function<bool(std::u32string_view line, ViewLine::Style style)>;
DialogLayout LayOut(const DialogView& view, const LineFits& fits);

}  // namespace dialogslib
