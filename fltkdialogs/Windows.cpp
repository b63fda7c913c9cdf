/*
 * Turns presses on the keyboard, mouse or touch screen into Keys handed to a sink, and draws
 * Pictures arranged from Measures built on FLTK's fonts and the screen size. KeyWindow holds the
 * Picture and does the pressing: a target's key is sent only when the press and the release fall
 * on that same target. DialogWindow, DisplayWindow and StatusWindow each rebuild their Picture on
 * Update, let Arrange resize them to it, then place themselves on the screen. The display window
 * paints its character grid as an LCD before drawing its keypad pieces.
 */
#include "Windows.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>

#include <algorithm>
#include <cmath>

#include "dialogslib/Labels.h"
#include "dialogslib/OperatorText.h"

namespace fltkdialogs {
namespace {

using dialogslib::Key;

// Only the width before the first Arrange, which resizes the window to its Picture.
constexpr int kDefaultWidth = 560;
constexpr Fl_Font kDisplayFont = FL_COURIER_BOLD;
constexpr int kDisplaySize = 24;
constexpr int kDisplayTop = 40;    // room over the display window

const Fl_Color kLcd = fl_rgb_color(196, 214, 160);
const Fl_Color kLcdInk = fl_rgb_color(24, 40, 16);

// Named keys are matched by key code first; otherwise the first character of the event's UTF-8
// text is the key. Control characters and DEL give none, so handle returns 0 and FLTK may pass the
// event on.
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
    // Only the first character is decoded; `used` is not read, so any further characters in the
    // event text are dropped.
    const unsigned c = fl_utf8decode(text, text + length, &used);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    return Key::Char(static_cast<char32_t>(c));
}

// Replaces FLTK's default close callback, so closing the window sends Escape to the sink instead
// of hiding the window.
void CloseAsEscape(Fl_Widget*, void* sink) { (*static_cast<KeySink*>(sink))(Key::Of(Key::Kind::Escape)); }

void Centre(Fl_Window* window, int y) {
    // Centres horizontally on the screen, counting its x offset; y is an absolute screen position.
    window->position(Fl::x() + (Fl::w() - window->w()) / 2, y);
}

// Measuring and drawing both set their fonts here, so text drawn fits the widths it was arranged
// for; faces not listed use Helvetica 17.
void UseFont(Face face) {
    switch (face) {
        case Face::Title: fl_font(FL_HELVETICA_BOLD, 19); break;
        case Face::StatusLine: fl_font(FL_HELVETICA_BOLD, 17); break;
        case Face::Hint: fl_font(FL_HELVETICA, 14); break;
        default: fl_font(FL_HELVETICA, 17); break;
    }
}

Measure OnScreen() {
    Measure measure;
    measure.width = [](std::u32string_view text, Face face) {
        UseFont(face);
        // Rounded up so a fractional width never leaves text a pixel wider than its box.
        return static_cast<int>(std::ceil(fl_width(dialogslib::Utf8(text).c_str())));
    };
    measure.screenW = Fl::w();
    measure.screenH = Fl::h();
    return measure;
}

// Text in a box, without FLTK's @-symbols (the terminal's texts may hold @).
void DrawIn(const std::u32string& text, int x, int y, int w, int h, Fl_Align align) {
    fl_draw(dialogslib::Utf8(text).c_str(), x, y, w, h, align, nullptr, 0);
}

void DrawLines(const Piece& piece, int inset, Fl_Align align) {
    const int count = static_cast<int>(piece.lines.size());
    if (count == 0) return;
    // Each line gets an equal share of the box, at most 28 pixels, and the block is centred: a
    // 100-high box with 2 lines gives 28-pixel lines starting (100 - 56) / 2 = 22 pixels down.
    const int line = std::min(piece.box.h / count, 28);
    int y = piece.box.y + (piece.box.h - count * line) / 2;
    for (const auto& text : piece.lines) {
        DrawIn(text, piece.box.x + inset, y, piece.box.w - 2 * inset, line, align);
        y += line;
    }
}

void DrawPiece(const Piece& piece, bool pressed) {
    const Box& b = piece.box;
    // Buttons and fields draw only their first line.
    const std::u32string text = piece.lines.empty() ? std::u32string() : piece.lines.front();
    UseFont(piece.face);
    switch (piece.face) {
        case Face::Item:
        case Face::MarkedItem: {
            const bool marked = piece.face == Face::MarkedItem;
            // A gap under each item keeps neighbours apart.
            fl_draw_box(pressed ? FL_DOWN_BOX : FL_THIN_UP_BOX, b.x, b.y, b.w, b.h - 4,
                        marked ? FL_SELECTION_COLOR : FL_BACKGROUND_COLOR);
            fl_color(marked ? FL_WHITE : FL_FOREGROUND_COLOR);
            Piece inside = piece;
            // The text is centred in the part of the box drawn, above the 4-pixel gap.
            inside.box.h -= 4;
            DrawLines(inside, 12, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
            break;
        }
        case Face::Button:
        case Face::MarkedButton: {
            const bool marked = piece.face == Face::MarkedButton;
            fl_draw_box(pressed ? FL_DOWN_BOX : FL_UP_BOX, b.x, b.y, b.w, b.h,
                        marked ? FL_SELECTION_COLOR : FL_BACKGROUND_COLOR);
            fl_color(marked ? FL_WHITE : FL_FOREGROUND_COLOR);
            DrawIn(text, b.x, b.y, b.w, b.h, FL_ALIGN_CENTER);
            break;
        }
        case Face::Field:
        case Face::InitialField: {
            fl_draw_box(FL_DOWN_BOX, b.x, b.y, b.w, b.h, FL_WHITE);
            const std::string utf8 = dialogslib::Utf8(text);
            const int width = static_cast<int>(fl_width(utf8.c_str()));
            const int left = b.x + 12;
            // A 28-pixel text line centred in the field; the caret is drawn one pixel past the
            // text's width.
            const int top = b.y + (b.h - 28) / 2;
            // Initial text is drawn white on the selection colour, as a selection; empty initial
            // text gets no highlight.
            if (piece.face == Face::InitialField && !utf8.empty()) {
                fl_color(FL_SELECTION_COLOR);
                fl_rectf(left, top + 4, width, 20);
                fl_color(FL_WHITE);
            } else {
                fl_color(FL_BLACK);
            }
            DrawIn(text, left, top, b.w - 24, 28, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
            fl_color(FL_BLACK);
            fl_line(left + width + 1, top + 5, left + width + 1, top + 23);  // the caret
            break;
        }
        default:
            fl_color(piece.face == Face::Hint    ? FL_DARK3
                     : piece.face == Face::Error ? FL_RED
                                                 : FL_FOREGROUND_COLOR);
            DrawLines(piece, 0, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
            break;
    }
}

}  // namespace

KeyWindow::KeyWindow(int width, int height, const char* windowClass, KeySink sink)
    : Fl_Double_Window(width, height), sink_(std::move(sink)) {
    xclass(windowClass);
    // The pointer is to this window's own sink_, so it stays valid exactly as long as the window.
    callback(CloseAsEscape, &sink_);
    // No child widgets: the window handles and draws all its pieces itself.
    end();
}

int KeyWindow::handle(int event) {
    switch (event) {
        case FL_FOCUS:
        // Accepting focus events is what lets the window receive keyboard events.
        case FL_UNFOCUS: return 1;
        case FL_KEYBOARD:
        case FL_SHORTCUT:
            // Untranslated keys return 0, so FLTK can offer them elsewhere.
            if (const auto key = Translate()) {
                sink_(*key);
                return 1;
            }
            return 0;
        case FL_PUSH:
            TakeFocus();
            // pressed_ is the index of the target pressed, or -1; over_ says whether the pointer
            // is still on it and so whether it draws pressed.
            pressed_ = picture_.TargetAt(Fl::event_x(), Fl::event_y());
            over_ = pressed_ >= 0;
            redraw();
            return 1;
        case FL_DRAG: {
            const bool over = pressed_ >= 0 && picture_.TargetAt(Fl::event_x(), Fl::event_y()) == pressed_;
            if (over != over_) {
                over_ = over;
                redraw();
            }
            return 1;
        }
        case FL_RELEASE: {
            // Releasing away from the pressed target gives no key, so dragging off cancels a
            // press; the redraw comes first, then the key.
            const bool taken = pressed_ >= 0 && picture_.TargetAt(Fl::event_x(), Fl::event_y()) == pressed_;
            const std::optional<Key> key = taken ? picture_.pieces[static_cast<std::size_t>(pressed_)].key : std::nullopt;
            pressed_ = -1;
            over_ = false;
            redraw();
            if (key) sink_(*key);
            return 1;
        }
        default: return Fl_Double_Window::handle(event);
    }
}

void KeyWindow::Present() {
    show();
    // Waits until the window is mapped, so it is viewable when TakeFocus sets the X input focus.
    wait_for_expose();
    Fl::flush();
    TakeFocus();
}

void KeyWindow::TakeFocus() {
    if (!shown() || !fl_display) return;
    Fl::focus(this);
    // Fl::focus moves only FLTK's own focus; XSetInputFocus moves the X server's keyboard focus to
    // this window too.
    XSetInputFocus(fl_display, fl_xid(this), RevertToParent, CurrentTime);
    XFlush(fl_display);
}

void KeyWindow::Arrange(Picture picture) {
    picture_ = std::move(picture);
    pressed_ = -1;
    over_ = false;
    // Resizes only when the Picture's size differs from the window's.
    if (picture_.w != w() || picture_.h != h()) size(picture_.w, picture_.h);
    redraw();
}

void KeyWindow::DrawPieces() const {
    for (std::size_t i = 0; i < picture_.pieces.size(); ++i)
        DrawPiece(picture_.pieces[i], over_ && static_cast<int>(i) == pressed_);
}

// ---------------------------------------------------------------- dialogs

DialogWindow::DialogWindow(const dialogslib::DialogView& view, int statusH, KeySink sink)
    : KeyWindow(kDefaultWidth, 200, ClassOf(view.kind), std::move(sink)) {
    // Modal, so FLTK sends events only to this window while it shows.
    set_modal();
    Update(view, statusH);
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

void DialogWindow::Update(const dialogslib::DialogView& view, int statusH) {
    view_ = view;
    // A warning always takes the Warning label as its window title, as does any dialog with an
    // empty title.
    const bool titled = !view.title.empty() && view.kind != dialogslib::DialogView::Kind::Warning;
    label_ = dialogslib::Utf8(titled ? view.title : std::u32string(dialogslib::Labels::Warning));
    // label() keeps the pointer, not a copy, so the string lives in the member label_.
    label(label_.c_str());
    // Arranged for the room above the status window, so it never hides it.
    const ScreenPlan plan{Fl::h(), statusH};
    Measure measure = OnScreen();
    // With screenH lowered to the room above the status window, the text breaks and the buttons
    // fit within that room.
    measure.screenH = plan.DialogRoom();
    Arrange(ArrangeDialog(view, measure));
    // Placed after Arrange, because DialogTop needs the new height.
    Centre(this, Fl::y() + plan.DialogTop(h()));
}

int DialogWindow::handle(int event) {
    // The wheel moves the marker as the arrows do.
    if (event == FL_MOUSEWHEEL && Fl::event_dy() != 0) {
        // Scrolling down (positive dy) gives Down.
        Give(Key::Of(Fl::event_dy() > 0 ? Key::Kind::Down : Key::Kind::Up));
        return 1;
    }
    return KeyWindow::handle(event);
}

void DialogWindow::draw() {
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(0, 0, w(), h());
    DrawPieces();
}

// ---------------------------------------------------------------- display

namespace {

struct Cell {
    int w;
    int h;
};

Cell DisplayCell() {
    fl_font(kDisplayFont, kDisplaySize);
    // A cell is as wide as "W" and as high as the font in the fixed-width display font.
    return {static_cast<int>(std::ceil(fl_width("W"))), fl_height()};
}

}  // namespace

DisplayWindow::DisplayWindow(KeySink sink) : KeyWindow(100, 100, "orvan-display", std::move(sink)) {
    copy_label(dialogslib::Utf8(dialogslib::Labels::Display).c_str());
}

void DisplayWindow::Update(const dialogslib::DisplayGrid& grid) {
    grid_ = grid;
    Rearrange();
}

void DisplayWindow::ShowKeypad(bool shown) {
    if (shown == keypad_) return;
    keypad_ = shown;
    Rearrange();
}

void DisplayWindow::Rearrange() {
    const Cell cell = DisplayCell();
    // The grid is columns × cell width by rows × cell height pixels; ArrangeDisplay adds the
    // padding and the keypad, if shown, around it.
    Arrange(ArrangeDisplay(grid_.Columns() * cell.w, grid_.Rows() * cell.h, keypad_, OnScreen()));
    Centre(this, Fl::y() + kDisplayTop);
}

void DisplayWindow::draw() {
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(0, 0, w(), h());
    const Cell cell = DisplayCell();
    const int pad = Padding();
    fl_color(kLcd);
    // The LCD ground covers the grid and the padding above and below it; the keypad pieces drawn
    // after it sit below.
    fl_rectf(0, 0, w(), grid_.Rows() * cell.h + 2 * pad);
    const int left = (w() - grid_.Columns() * cell.w) / 2;
    fl_font(kDisplayFont, kDisplaySize);
    for (int row = 0; row < grid_.Rows(); ++row)
        for (int column = 0; column < grid_.Columns(); ++column) {
            const auto& c = grid_.At(row, column);
            const int x = left + column * cell.w;
            const int y = pad + row * cell.h;
            if (c.highlighted) {
                fl_color(kLcdInk);
                fl_rectf(x, y, cell.w, cell.h);
            }
            // Highlighted cells are drawn inverted: LCD-coloured characters on ink.
            fl_color(c.highlighted ? kLcd : kLcdInk);
            const std::string text = dialogslib::Utf8(std::u32string(1, c.character));
            // Each character's baseline sits the font's descent above the bottom of its cell.
            fl_draw(text.c_str(), x, y + cell.h - fl_descent());
        }
    DrawPieces();
}

// ---------------------------------------------------------------- status

StatusWindow::StatusWindow(KeySink sink) : KeyWindow(kDefaultWidth, 60, "orvan-status", std::move(sink)) {
    label("Orvan");
}

void StatusWindow::Update(const std::u32string& status, const std::u32string& message, bool error) {
    Arrange(ArrangeStatus(status, message, error, OnScreen()));
    // Placed after Arrange, so StatusTop works from the window's new height.
    Centre(this, Fl::y() + ScreenPlan{Fl::h(), h()}.StatusTop());
}

void StatusWindow::draw() {
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(0, 0, w(), h());
    DrawPieces();
}

}  // namespace fltkdialogs
