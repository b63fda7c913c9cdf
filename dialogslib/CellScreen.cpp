/*
 * Decides where everything on a character-cell screen stands and paints it through a CellPainter.
 * The status is painted first, then the message, then the display box, then the dialog box, so
 * later boxes are drawn over anything painted before them. The dialog's lines come from LayOut and
 * are scrolled with DialogLayout::First. The caret position is returned so the caller can place
 * the cursor at the end of an entry field.
 */
#include "CellScreen.h"

#include <algorithm>

#include "Labels.h"
#include "OperatorText.h"

namespace dialogslib {
namespace {

using Look = CellPainter::Look;

// The title is cut to width - 6 characters and padded with a blank on each side, then written at
// left + 2 on the top border. For width 20 it keeps up to 14 characters, and the label fits the 16
// = width - 4 allowed.
void Frame(CellPainter& painter, int top, int left, int height, int width, std::u32string_view title) {
    painter.Box(top, left, height, width);
    if (!title.empty()) {
        const std::u32string label = U" " + std::u32string(title.substr(0, std::max(0, width - 6))) + U" ";
        painter.Put(top, left + 2, label, width - 4, Look::Bold);
    }
}

void DrawDisplay(CellPainter& painter, int columns, const DisplayGrid& display) {
    // The box is two larger than the grid in each direction to hold the border: a 4 by 16 grid
    // gets a 6 by 18 box, centred at left 31 on an 80-column screen.
    const int height = display.Rows() + 2;
    const int width = display.Columns() + 2;
    const int left = std::max(0, (columns - width) / 2);
    Frame(painter, 0, left, height, width, Labels::Display);
    for (int row = 0; row < display.Rows(); ++row)
        for (int column = 0; column < display.Columns(); ++column) {
            const auto& cell = display.At(row, column);
            // Cells are put one at a time so each can take its own look; highlighted cells are
            // shown reversed.
            painter.Put(row + 1, left + 1 + column, std::u32string(1, cell.character), 1,
                        cell.highlighted ? Look::Reverse : Look::Normal);
        }
}

std::optional<std::pair<int, int>> DrawDialog(CellPainter& painter, int rows, int columns, const DialogView& dialog) {
    using Style = ViewLine::Style;
    std::optional<std::pair<int, int>> caret;
    // usable is the room above the message and status lines.
    const int usable = rows - 2;  // above the message and status lines
    // The box is at most 60 columns wide. inner leaves the border and a blank on each side: 80
    // columns give width 60 and inner 56, and 10 columns give width 6 and inner 2.
    const int width = std::clamp(columns - 4, 1, 60);
    const int inner = std::max(1, width - 4);
    const DialogLayout layout = LayOut(dialog, static_cast<std::size_t>(inner));
    // room is the number of rows inside the frame, at least 1 even on a tiny screen.
    const std::size_t room = static_cast<std::size_t>(std::max(1, usable - 2));
    const std::size_t first = layout.First(room);
    // The box is only as tall as the lines shown, and it is centred in the usable rows below.
    const std::size_t shown = std::min(layout.lines.size() - first, room);
    const int height = static_cast<int>(shown) + 2;
    const int top = std::max(0, (usable - height) / 2);
    const int left = std::max(0, (columns - width) / 2);
    Frame(painter, top, left, height, width, layout.title);
    for (std::size_t i = 0; i < shown; ++i) {
        const ViewLine& line = layout.lines[first + i];
        const int row = top + 1 + static_cast<int>(i);
        const int column = left + 2;
        if (line.style == Style::Answers) {
            const std::u32string yes = U"[ " + std::u32string(Labels::Yes) + U" ]";
            const std::u32string no = U"[ " + std::u32string(Labels::No) + U" ]";
            // marked 0 means yes, matching a pick of 0 for yes.
            const bool marksYes = dialog.marked == 0;
            painter.Put(row, column, yes, inner, marksYes ? Look::Reverse : Look::Normal);
            // The no answer starts three cells after the end of the yes answer.
            painter.Put(row, column + static_cast<int>(yes.size()) + 3, no, inner,
                        marksYes ? Look::Normal : Look::Reverse);
            continue;
        }
        std::u32string text = line.text;
        if (line.style == Style::MarkedItem || line.style == Style::Field)
            text.resize(std::max(text.size(), static_cast<std::size_t>(inner)), U' ');
        painter.PutLine(row, column, text, inner, line.style);
        if (line.style == Style::Field || line.style == Style::InitialField)
            caret = std::make_pair(row, column + static_cast<int>(line.text.size()));
    }
    return caret;
}

}  // namespace

std::optional<std::pair<int, int>> DrawCells(CellPainter& painter, int rows, int columns, const CellScreen& screen) {
    // The status is padded with columns blanks so the reversed bar covers the whole last row, and
    // Put cuts it at columns.
    painter.Put(rows - 1, 0, std::u32string(screen.status) + std::u32string(std::size_t(std::max(0, columns)), U' '),
                columns, Look::Reverse);
    if (!screen.message.empty()) {
        // Only the first line of the wrapped message is shown; the width is at least 1, so Wrap
        // gets a usable width.
        const auto first = Wrap(screen.message, static_cast<std::size_t>(std::max(1, columns))).front();
        painter.Put(rows - 2, 0, first, columns, screen.messageKind == MessageKind::Error ? Look::Bold : Look::Normal);
    }
    if (screen.display) DrawDisplay(painter, columns, *screen.display);
    // Only a dialog yields a caret; the status, message and display never do.
    if (screen.dialog) return DrawDialog(painter, rows, columns, *screen.dialog);
    return std::nullopt;
}

}  // namespace dialogslib
