/*
 * Turns a DialogView into the list of lines every screen shows, chosen by the dialog's kind:
 * wrapped text, blank spacers, items, answers or the entry field, and a wrapped key hint. Wrapping
 * is decided by a LineFits test, either a plain character count or a screen's own measure.
 * DialogLayout::First then picks which slice to show when the box is shorter than the list.
 */
#include "DialogLayout.h"

#include <algorithm>

#include "Labels.h"
#include "OperatorText.h"

namespace dialogslib {
namespace {

void AddWrapped(std::vector<ViewLine>* lines, std::u32string_view text, const LineFits& fits,
                ViewLine::Style style = ViewLine::Style::Text) {
    // Each wrapped piece is measured with the style it will be drawn in, so a screen can measure,
    // say, hints differently.
    for (auto& line : Wrap(text, [&](std::u32string_view l) { return fits(l, style); }))
        lines->push_back({style, std::move(line)});
}

}  // namespace

std::size_t DialogLayout::First(std::size_t room) const {
    // When the marked item would sit past mid-box, the window starts room / 2 above it but never
    // past the end. With 20 lines and room 5, marked 12 starts at 10, marked 19 at 15 and marked 1
    // at 0.
    if (lines.size() <= room) return 0;
    return marked >= room / 2 ? std::min(marked - room / 2, lines.size() - room) : 0;
}

DialogLayout LayOut(const DialogView& view, std::size_t width) {
    width = std::max<std::size_t>(width, 1);
    // The width is counted in characters, and a width of 0 is treated as 1 so every line can hold
    // at least one character.
    return LayOut(view, [width](std::u32string_view line, ViewLine::Style) { return line.size() <= width; });
}

DialogLayout LayOut(const DialogView& view, const LineFits& fits) {
    using Kind = DialogView::Kind;
    using Style = ViewLine::Style;
    DialogLayout layout;
    auto& lines = layout.lines;
    switch (view.kind) {
        case Kind::Warning:
            layout.title = Labels::Warning;
            AddWrapped(&lines, view.text, fits);
            // Default-constructed lines are empty Text lines, used as blank spacers.
            lines.push_back({});
            AddWrapped(&lines, Labels::WarningHint, fits, Style::Hint);
            break;
        case Kind::YesNo:
            layout.title = view.title;
            AddWrapped(&lines, view.text, fits);
            lines.push_back({});
            lines.push_back({Style::Answers, {}});
            lines.push_back({});
            AddWrapped(&lines, Labels::YesNoHint, fits, Style::Hint);
            break;
        case Kind::Menu:
            layout.title = view.title;
            for (std::size_t i = 0; i < view.lines.size(); ++i) {
                // Only the first nine items get a digit, matching the digit keys 1 to 9; later
                // ones get a blank in its place.
                const std::u32string number = i < 9 ? std::u32string(1, U'1' + static_cast<char32_t>(i)) : U" ";
                if (i == view.marked) layout.marked = lines.size();
                // Items are not wrapped, so one item is always one line and the marked index stays
                // exact.
                lines.push_back({i == view.marked ? Style::MarkedItem : Style::Item, number + U". " + view.lines[i]});
            }
            lines.push_back({});
            AddWrapped(&lines, Labels::MenuHint, fits, Style::Hint);
            break;
        case Kind::Entry: {
            AddWrapped(&lines, view.title, fits);
            for (const auto& extra : view.lines) AddWrapped(&lines, extra, fits, Style::Hint);
            // The end of the text, with room for the caret after it.
            std::u32string field = view.field;
            while (!field.empty() && !fits(field + U" ", Style::Field)) field.erase(0, 1);
            lines.push_back({view.fieldInitial ? Style::InitialField : Style::Field, field});
            lines.push_back({});
            AddWrapped(&lines, Labels::EntryHint, fits, Style::Hint);
            break;
        }
    }
    return layout;
}

}  // namespace dialogslib
