/*
 * Runs the operator console as up to three FLTK windows (status, terminal display, dialog) that
 * share one queue of keys: each window is given a sink that appends to the queue, and NextKey
 * drains it while pumping FLTK events until the deadline. The status text and last message are
 * kept here so every refresh of the status window redraws both. Whenever the status window
 * changes, an open dialog is placed again above it.
 */
#include "WindowConsole.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include "Windows.h"

namespace fltkdialogs {

namespace {
// Turned into 200 ms for PollTimeout, whose millisecond result is turned back into seconds for
// Fl::wait.
constexpr double kKeyPollSeconds = 0.2;
}

WindowConsole::WindowConsole() = default;

WindowConsole::~WindowConsole() { Close(); }

bool WindowConsole::Open() {
    if (!fl_display) {
        // Checked first: FLTK ends the process when it cannot open a display.
        Display* display = XOpenDisplay(nullptr);
        if (!display) return false;
        // Hands FLTK the connection already opened here, so FLTK never tries to open one itself.
        fl_open_display(display);
    }
    open_ = true;
    return true;
}

void WindowConsole::Close() {
    if (!open_) return;
    // The windows are destroyed before the flush and XSync, so their removal has reached the X
    // server when Close returns; queued keys are dropped with them.
    dialog_.reset();
    display_.reset();
    status_.reset();
    keys_.clear();
    Fl::flush();
    if (fl_display) XSync(fl_display, False);
    open_ = false;
}

void WindowConsole::ShowStatus(const std::u32string& text) {
    status_text_ = text;
    ShowStatusWindow();
}

void WindowConsole::ShowMessage(dialogslib::MessageKind kind, const std::u32string& text) {
    message_ = text;
    error_ = kind == dialogslib::MessageKind::Error;
    ShowStatusWindow();
}

void WindowConsole::ShowStatusWindow() {
    if (!status_) status_ = std::make_unique<StatusWindow>(Sink());
    status_->Update(status_text_, message_, error_);
    if (!status_->shown()) status_->show();
    // The status height may have changed, so the dialog is moved to stay above it.
    if (dialog_) dialog_->Place(status_->h());
}

void WindowConsole::ShowDisplay(const dialogslib::DisplayGrid* grid) {
    if (!grid) {
        display_.reset();
        return;
    }
    if (!display_) display_ = std::make_unique<DisplayWindow>(Sink());
    display_->Update(*grid);
    if (!display_->shown()) display_->Present();
}

void WindowConsole::ShowDialog(const dialogslib::DialogView& view) {
    if (display_) display_->ShowKeypad(false);
    // Without a status window the dialog gets the screen's whole height.
    const int statusH = status_ ? status_->h() : 0;
    if (dialog_) {
        // An open dialog is rearranged in place; only a new window goes through Present.
        dialog_->Update(view, statusH);
        return;
    }
    dialog_ = std::make_unique<DialogWindow>(view, statusH, Sink());
    dialog_->Present();
}

void WindowConsole::HideDialog() {
    dialog_.reset();
    // Keys meant for the hidden dialog must not answer the next one.
    keys_.clear();
}

void WindowConsole::Refresh() {
    Fl::flush();
    Fl::check();
}

std::optional<dialogslib::Key> WindowConsole::NextKey(const platform::Deadline& deadline) {
    // The key window in front: the dialog, else the display, else the status window; null when
    // none is open.
    KeyWindow* front = dialog_ ? static_cast<KeyWindow*>(dialog_.get())
                       : display_ ? static_cast<KeyWindow*>(display_.get())
                                  : static_cast<KeyWindow*>(status_.get());
    // The terminal waits for a key on its display: its keypad shows until a
    // dialog comes.
    if (!dialog_ && display_) display_->ShowKeypad(true);
    if (front) front->TakeFocus();
    for (;;) {
        // A queued key is returned before the deadline is checked, so an expired deadline still
        // yields keys already pressed.
        if (!keys_.empty()) {
            const dialogslib::Key key = keys_.front();
            keys_.pop_front();
            return key;
        }
        if (deadline.Expired()) return std::nullopt;
        Fl::wait(deadline.PollTimeout(static_cast<int>(kKeyPollSeconds * 1000)) / 1000.0);
    }
}

KeySink WindowConsole::Sink() {
    // The sink captures this, so it must not be called after the console is gone.
    return [this](const dialogslib::Key& key) { Press(key); };
}

}  // namespace fltkdialogs

std::unique_ptr<dialogslib::OperatorConsole> dialogslib::MakeConsole() {
    return std::make_unique<fltkdialogs::WindowConsole>();
}
