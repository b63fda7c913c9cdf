/*
 * Holds the terminal's display as a fixed kRows by kColumns buffer stored row by row. Print writes
 * into it and widens the part in use. Clear blanks every cell and shrinks the part in use back to
 * its minimum.
 */
#include "DisplayGrid.h"

#include <algorithm>

namespace dialogslib {

DisplayGrid::DisplayGrid() : cells_(static_cast<std::size_t>(kRows * kColumns)) {}

void DisplayGrid::Clear() {
    std::fill(cells_.begin(), cells_.end(), Cell{});
    rows_ = kMinRows;
    columns_ = kMinColumns;
}

void DisplayGrid::Print(int line, int column, std::u32string_view text, bool highlighted) {
    // A line outside the grid or a negative column writes nothing and leaves the used size
    // unchanged.
    if (line < 0 || line >= kRows || column < 0) return;
    rows_ = std::max(rows_, line + 1);
    for (char32_t c : text) {
        // Text beyond the last column is cut.
        if (column >= kColumns) break;
        if (c < 0x20 || c == 0x7F) c = U' ';
        cells_[static_cast<std::size_t>(line * kColumns + column)] = Cell{c, highlighted};
        ++column;
        // The used width grows to one past the last column written.
        columns_ = std::max(columns_, column);
    }
}

}  // namespace dialogslib
