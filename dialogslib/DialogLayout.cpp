#include "DialogLayout.h"

#include <algorithm>

#include "Labels.h"
#include "OperatorText.h"

namespace dialogslib {
namespace {

void AddWrapped(std::vector<ViewLine>* lines, std::u32string_view text, std::size_t width,
                ViewLine::Style style = ViewLine::Style::Text) {
    for (auto& line : Wrap(text, width)) lines->push_back({style, std::move(line)});
}

}  // namespace

std::size_t DialogLayout::First(std::size_t room) const {
    if (lines.size() <= room) return 0;
    return marked >= room / 2 ? std::min(marked - room / 2, lines.size() - room) : 0;
}

DialogLayout LayOut(const DialogView& view, std::size_t width) {
    using Kind = DialogView::Kind;
    using Style = ViewLine::Style;
    DialogLayout layout;
    auto& lines = layout.lines;
    switch (view.kind) {
        case Kind::Warning:
            layout.title = Labels::Warning;
            AddWrapped(&lines, view.text, width);
            lines.push_back({});
            AddWrapped(&lines, Labels::WarningHint, width, Style::Hint);
            break;
        case Kind::YesNo:
            layout.title = view.title;
            AddWrapped(&lines, view.text, width);
            lines.push_back({});
            lines.push_back({Style::Answers, {}});
            lines.push_back({});
            AddWrapped(&lines, Labels::YesNoHint, width, Style::Hint);
            break;
        case Kind::Menu:
            layout.title = view.title;
            for (std::size_t i = 0; i < view.lines.size(); ++i) {
                const std::u32string number = i < 9 ? std::u32string(1, U'1' + static_cast<char32_t>(i)) : U" ";
                if (i == view.marked) layout.marked = lines.size();
                lines.push_back({i == view.marked ? Style::MarkedItem : Style::Item, number + U". " + view.lines[i]});
            }
            lines.push_back({});
            AddWrapped(&lines, Labels::MenuHint, width, Style::Hint);
            break;
        case Kind::Entry: {
            AddWrapped(&lines, view.title, width);
            for (const auto& extra : view.lines) AddWrapped(&lines, extra, width, Style::Hint);
            std::u32string field = view.field;
            if (width > 0 && field.size() + 1 > width) field = field.substr(field.size() + 1 - width);
            lines.push_back({view.fieldInitial ? Style::InitialField : Style::Field, field});
            lines.push_back({});
            AddWrapped(&lines, Labels::EntryHint, width, Style::Hint);
            break;
        }
    }
    return layout;
}

}  // namespace dialogslib
