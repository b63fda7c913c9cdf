#include "Windows.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>

#include <algorithm>

#include "dialogslib/Labels.h"
#include "dialogslib/OperatorText.h"

namespace fltkdialogs {
namespace {

using dialogslib::Key;
using Style = dialogslib::ViewLine::Style;

constexpr int kPad = 16;
constexpr int kDialogWidth = 560;
constexpr Fl_Font kFont = FL_HELVETICA;
constexpr Fl_Font kTitleFont = FL_HELVETICA_BOLD;
constexpr Fl_Font kDisplayFont = FL_COURIER_BOLD;
constexpr int kSize = 17;
constexpr int kTitleSize = 19;
constexpr int kHintSize = 14;
constexpr int kDisplaySize = 24;
constexpr int kLine = 28;
constexpr int kTitleLine = 34;

const Fl_Color kLcd = fl_rgb_color(196, 214, 160);
const Fl_Color kLcdInk = fl_rgb_color(24, 40, 16);

std::optional<Key> Translate() {
    switch (Fl::event_key()) {
        case FL_Enter:
        case FL_KP_Enter: return Key::Of(Key::Kind::Enter);
        case FL_Escape: return Key::Of(Key::Kind::Escape);
        case FL_BackSpace: return Key::Of(Key::Kind::Backspace);
        case FL_Up: return Key::Of(Key::Kind::Up);
        case FL_Down: return Key::Of(Key::Kind::Down);
        case FL_Left: return Key::Of(Key::Kind::Left);
        case FL_Right: return Key::Of(Key::Kind::Right);
        case FL_Tab: return Key::Of(Key::Kind::Tab);
        default: break;
    }
    const char* text = Fl::event_text();
    const int length = Fl::event_length();
    if (!text || length <= 0) return std::nullopt;
    int used = 0;
    const unsigned c = fl_utf8decode(text, text + length, &used);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    return Key::Char(static_cast<char32_t>(c));
}

void CloseAsEscape(Fl_Widget*, void* sink) { (*static_cast<KeySink*>(sink))(Key::Of(Key::Kind::Escape)); }

void Centre(Fl_Window* window, int y) {
    window->position(Fl::x() + (Fl::w() - window->w()) / 2, y);
}

void DrawText(const std::u32string& text, int x, int baseline) {
    const std::string utf8 = dialogslib::Utf8(text);
    fl_draw(utf8.c_str(), x, baseline);
}

}  // namespace

KeyWindow::KeyWindow(int width, int height, const char* windowClass, KeySink sink)
    : Fl_Double_Window(width, height), sink_(std::move(sink)) {
    xclass(windowClass);
    callback(CloseAsEscape, &sink_);
    end();
}

int KeyWindow::handle(int event) {
    switch (event) {
        case FL_FOCUS:
        case FL_UNFOCUS: return 1;
        case FL_KEYBOARD:
        case FL_SHORTCUT:
            if (const auto key = Translate()) {
                sink_(*key);
                return 1;
            }
            return 0;
        default: return Fl_Double_Window::handle(event);
    }
}

void KeyWindow::Present() {
    show();
    wait_for_expose();
    Fl::flush();
    TakeFocus();
}

void KeyWindow::TakeFocus() {
    if (!shown() || !fl_display) return;
    Fl::focus(this);
    XSetInputFocus(fl_display, fl_xid(this), RevertToParent, CurrentTime);
    XFlush(fl_display);
}

// ---------------------------------------------------------------- dialogs

DialogWindow::DialogWindow(const dialogslib::DialogView& view, KeySink sink)
    : KeyWindow(kDialogWidth, 200, ClassOf(view.kind), std::move(sink)) {
    set_modal();
    Update(view);
}

const char* DialogWindow::ClassOf(dialogslib::DialogView::Kind kind) {
    using Kind = dialogslib::DialogView::Kind;
    switch (kind) {
        case Kind::Warning: return "orvan-warning";
        case Kind::YesNo: return "orvan-yesno";
        case Kind::Menu: return "orvan-menu";
        case Kind::Entry: return "orvan-entry";
    }
    return "orvan-dialog";
}

void DialogWindow::Update(const dialogslib::DialogView& view) {
    view_ = view;
    fl_font(kFont, kSize);
    const int letter = std::max(1, static_cast<int>(fl_width("Ж")));
    const auto columns = static_cast<std::size_t>(std::max(8, (kDialogWidth - 2 * kPad) / letter));
    layout_ = dialogslib::LayOut(view_, columns);
    label_ = dialogslib::Utf8(layout_.title.empty() ? std::u32string(dialogslib::Labels::Warning) : layout_.title);
    label(label_.c_str());
    const int room = std::max(1, (Fl::h() - 120 - kTitleLine - 2 * kPad) / kLine);
    const int lines = std::min(static_cast<int>(layout_.lines.size()), room);
    const int height = 2 * kPad + kTitleLine + lines * kLine;
    if (height != h()) size(kDialogWidth, height);
    Centre(this, Fl::y() + (Fl::h() - height) / 2);
    redraw();
}

void DialogWindow::draw() {
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(0, 0, w(), h());
    fl_color(FL_FOREGROUND_COLOR);
    fl_font(kTitleFont, kTitleSize);
    DrawText(layout_.title, kPad, kPad + kTitleSize);

    const int left = kPad;
    const int inner = w() - 2 * kPad;
    const auto room = static_cast<std::size_t>(std::max(1, (h() - 2 * kPad - kTitleLine) / kLine));
    const std::size_t first = layout_.First(room);
    int top = kPad + kTitleLine;
    for (std::size_t i = first; i < layout_.lines.size() && i < first + room; ++i, top += kLine) {
        const dialogslib::ViewLine& line = layout_.lines[i];
        const int baseline = top + kLine - 8;
        fl_font(line.style == Style::Hint ? kFont : kFont, line.style == Style::Hint ? kHintSize : kSize);
        fl_color(line.style == Style::Hint ? FL_DARK3 : FL_FOREGROUND_COLOR);
        switch (line.style) {
            case Style::MarkedItem:
                fl_color(FL_SELECTION_COLOR);
                fl_rectf(left - 4, top + 1, inner + 8, kLine - 2);
                fl_color(FL_WHITE);
                DrawText(line.text, left, baseline);
                break;
            case Style::Answers: {
                const int buttonWidth = 120;
                const int gap = 24;
                const int x0 = (w() - 2 * buttonWidth - gap) / 2;
                const std::u32string labels[] = {dialogslib::Labels::Yes, dialogslib::Labels::No};
                for (int b = 0; b < 2; ++b) {
                    const int x = x0 + b * (buttonWidth + gap);
                    const bool marked = static_cast<int>(view_.marked) == b;
                    fl_draw_box(FL_UP_BOX, x, top, buttonWidth, kLine, marked ? FL_SELECTION_COLOR : FL_BACKGROUND_COLOR);
                    fl_color(marked ? FL_WHITE : FL_FOREGROUND_COLOR);
                    const std::string text = dialogslib::Utf8(labels[b]);
                    fl_draw(text.c_str(), x, top, buttonWidth, kLine, FL_ALIGN_CENTER);
                }
                break;
            }
            case Style::Field:
            case Style::InitialField: {
                fl_draw_box(FL_DOWN_BOX, left - 4, top, inner + 8, kLine, FL_WHITE);
                const std::string text = dialogslib::Utf8(line.text);
                const int width = static_cast<int>(fl_width(text.c_str()));
                if (line.style == Style::InitialField && !text.empty()) {
                    fl_color(FL_SELECTION_COLOR);
                    fl_rectf(left, top + 4, width, kLine - 8);
                    fl_color(FL_WHITE);
                } else {
                    fl_color(FL_BLACK);
                }
                fl_draw(text.c_str(), left, baseline);
                fl_color(FL_BLACK);
                fl_line(left + width + 1, top + 5, left + width + 1, top + kLine - 5);  // the caret
                break;
            }
            default: DrawText(line.text, left, baseline); break;
        }
    }
}

// ---------------------------------------------------------------- display

DisplayWindow::DisplayWindow(KeySink sink) : KeyWindow(100, 100, "orvan-display", std::move(sink)) {
    copy_label(dialogslib::Utf8(dialogslib::Labels::Display).c_str());
}

void DisplayWindow::Update(const dialogslib::DisplayGrid& grid) {
    grid_ = grid;
    fl_font(kDisplayFont, kDisplaySize);
    const int cellWidth = static_cast<int>(fl_width("W"));
    const int cellHeight = fl_height();
    const int width = grid_.Columns() * cellWidth + 2 * kPad;
    const int height = grid_.Rows() * cellHeight + 2 * kPad;
    if (width != w() || height != h()) size(width, height);
    if (!shown()) Centre(this, Fl::y() + 40);
    redraw();
}

void DisplayWindow::draw() {
    fl_color(kLcd);
    fl_rectf(0, 0, w(), h());
    fl_font(kDisplayFont, kDisplaySize);
    const int cellWidth = static_cast<int>(fl_width("W"));
    const int cellHeight = fl_height();
    for (int row = 0; row < grid_.Rows(); ++row)
        for (int column = 0; column < grid_.Columns(); ++column) {
            const auto& cell = grid_.At(row, column);
            const int x = kPad + column * cellWidth;
            const int y = kPad + row * cellHeight;
            if (cell.highlighted) {
                fl_color(kLcdInk);
                fl_rectf(x, y, cellWidth, cellHeight);
            }
            fl_color(cell.highlighted ? kLcd : kLcdInk);
            const std::string text = dialogslib::Utf8(std::u32string(1, cell.character));
            fl_draw(text.c_str(), x, y + cellHeight - fl_descent());
        }
}

// ---------------------------------------------------------------- status

StatusWindow::StatusWindow(KeySink sink) : KeyWindow(kDialogWidth, 2 * kLine + kPad, "orvan-status", std::move(sink)) {
    label("Orvan");
    Centre(this, Fl::y() + Fl::h() - h() - 60);
}

void StatusWindow::Update(const std::u32string& status, const std::u32string& message, bool error) {
    status_ = dialogslib::Utf8(status);
    message_ = dialogslib::Utf8(message);
    error_ = error;
    redraw();
}

void StatusWindow::draw() {
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(0, 0, w(), h());
    fl_font(kTitleFont, kSize);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(status_.c_str(), kPad, kPad / 2, w() - 2 * kPad, kLine, FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    fl_font(kFont, kSize);
    fl_color(error_ ? FL_RED : FL_FOREGROUND_COLOR);
    fl_draw(message_.c_str(), kPad, kPad / 2 + kLine, w() - 2 * kPad, kLine, FL_ALIGN_LEFT | FL_ALIGN_CLIP);
}

}  // namespace fltkdialogs
