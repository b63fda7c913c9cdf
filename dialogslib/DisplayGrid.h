// The emulation of the terminal's display: a grid of characters that the
// terminal writes line by line (line, column, text, highlighted). A PIN pad
// shows four lines of sixteen characters; the grid grows to what the
// terminal writes, up to kRows by kColumns, and writes outside it are cut.
#pragma once

#include <string>
#include <vector>

namespace dialogslib {

class DisplayGrid {
public:
    static constexpr int kRows = 8;
    static constexpr int kColumns = 32;
    static constexpr int kMinRows = 4;
    static constexpr int kMinColumns = 16;

    struct Cell {
        char32_t character = U' ';
        bool highlighted = false;
    };

    DisplayGrid();
    void Clear();
    // Control characters are shown as blanks.
    void Print(int line, int column, std::u32string_view text, bool highlighted);

    // The part in use: at least kMinRows by kMinColumns.
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    const Cell& At(int row, int column) const { return cells_[static_cast<std::size_t>(row * kColumns + column)]; }

private:
    std::vector<Cell> cells_;
    int rows_ = kMinRows;
    int columns_ = kMinColumns;
};

}  // namespace dialogslib
