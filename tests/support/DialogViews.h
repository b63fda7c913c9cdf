// Dialogs as a dialogs library's console is given them (dialogslib's
// DialogView), built the way the library's Session builds them from the
// core library's calls, for tests that check how a screen arranges them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dialogslib/OperatorConsole.h"

namespace testsupport::views {

using dialogslib::DialogView;

inline DialogView Warning(std::u32string text) {
    DialogView view;
    view.kind = DialogView::Kind::Warning;
    view.text = std::move(text);
    return view;
}

inline DialogView YesNo(std::u32string title, std::u32string text) {
    DialogView view = Warning(std::move(text));
    view.kind = DialogView::Kind::YesNo;
    view.title = std::move(title);
    return view;
}

// marked: the item the marker is on, counting from 0.
inline DialogView Menu(std::u32string title, std::vector<std::u32string> items, std::size_t marked = 0) {
    DialogView view;
    view.kind = DialogView::Kind::Menu;
    view.title = std::move(title);
    view.lines = std::move(items);
    view.marked = marked;
    return view;
}

// An entry still showing its initial text; extras: its further texts.
inline DialogView Entry(std::u32string prompt, std::u32string initial = {}, std::vector<std::u32string> extras = {}) {
    DialogView view;
    view.kind = DialogView::Kind::Entry;
    view.title = std::move(prompt);
    view.lines = std::move(extras);
    view.field = std::move(initial);
    view.fieldInitial = true;
    return view;
}

}  // namespace testsupport::views
