// How a screen of character cells (the terminal, the Windows console) shows
// the operator's console: the status on the last line, the last message on
// the line above it, the terminal's display in a box at the top and the
// dialog in a box in the middle. Each screen paints through a CellPainter;
// where things stand is decided here once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "DialogLayout.h"
#include "DisplayGrid.h"
#include "OperatorConsole.h"

namespace dialogslib {

class CellPainter {
public:
    enum class Look { Normal, Bold, Reverse };

    virtual ~CellPainter() = default;
    // Text at row, column, at most width characters.
    virtual void Put(int row, int column, std::u32string_view text, int width, Look look) = 0;
    // A dialog's line, as the screen shows that kind of line.
    virtual void PutLine(int row, int column, std::u32string_view text, int width, ViewLine::Style style) = 0;
    // A frame of height rows and width columns, blank inside.
    virtual void Box(int top, int left, int height, int width) = 0;
};

// What the console shows.
struct CellScreen {
    std::u32string_view status;
    std::u32string_view message;
    MessageKind messageKind = MessageKind::Info;
    const DisplayGrid* display = nullptr;
    const DialogView* dialog = nullptr;
};

// Paints the screen of rows by columns cells; where the caret stands after
// it (an entry's end: row, column), none when it is hidden.
std::optional<std::pair<int, int>> DrawCells(CellPainter& painter, int rows, int columns, const CellScreen& screen);

}  // namespace dialogslib
