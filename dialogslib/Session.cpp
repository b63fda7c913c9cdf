/*
 * Serves the core library's requests one at a time under one mutex, turning them into console
 * calls. Init and Close count users so that only the first opens the console and only the last
 * closes it, and present_ records whether a screen was found. Each interactive request decodes its
 * texts, builds a DialogView and runs Ask. Ask feeds keys to a choice object until it returns
 * something other than Pending, and an update lambda copies the choice's state into the view
 * before each redraw. The display grid is kept up to date even with no screen or a hidden display.
 */
#include "Session.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Choices.h"
#include "OperatorText.h"
#include "orvan/DialogsLibrary.h"

namespace dialogslib {
namespace {

void Clear(unsigned char* abortFlag) {
    if (abortFlag) *abortFlag = 0;
}

// The end of a dialog's time. A timeout of 0 or below has already run out
// (a dialog still looks at the keys once).
platform::Deadline DialogEnd(long timeoutMs) {
    // Negative timeouts are clamped to 0 before the cast to unsigned, which would otherwise turn
    // them into a huge wait.
    return platform::Deadline::After(static_cast<std::uint64_t>(std::max(0L, timeoutMs)));
}

void MarkAborted(Outcome outcome, unsigned char* abortFlag) {
    // Only Escape sets the flag; a timeout or an absent operator leaves it cleared.
    if (outcome == Outcome::Cancelled && abortFlag) *abortFlag = 1;
}

}  // namespace

Session::Session(std::unique_ptr<OperatorConsole> console) : console_(std::move(console)) {}

Session::~Session() {
    // A thread blocked in a dialog holds the mutex, so waiting for it here could hang the
    // process's exit.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!present_) return;
    // A dialog still runs on another thread while the process ends.
    if (!lock.owns_lock()) {
        // present_ is left alone because the other thread is still using the console.
        console_->Abandon();
        return;
    }
    console_->Close();
    present_ = false;
}

int Session::Init() {
    std::lock_guard lock(mutex_);
    // Only the first user opens the console; the grid is reset so a previous operation's display
    // is not shown again.
    if (users_++ == 0) {
        grid_.Clear();
        displayShown_ = false;
        present_ = console_->Open();
    }
    return 0;
}

int Session::Close() {
    std::lock_guard lock(mutex_);
    // A Close with no Init open is ignored rather than driving the count below zero.
    if (users_ == 0 || --users_ > 0) return 0;
    if (present_) console_->Close();
    present_ = false;
    return 0;
}

void Session::Status(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (!present_) return;
    console_->ShowStatus(Decode(text));
    console_->Refresh();
}

void Session::Message(MessageKind kind, std::string_view text) {
    std::lock_guard lock(mutex_);
    if (!present_) return;
    console_->ShowMessage(kind, Decode(text));
    console_->Refresh();
}

template <typename Choice, typename Update>
Outcome Session::Ask(DialogView view, Choice& choice, Update update, long timeout) {
    // Callers hold the mutex. With no screen the answer is immediate and no key is read.
    if (!present_) return Outcome::Absent;
    const platform::Deadline deadline = DialogEnd(timeout);
    // The view is updated before the first draw, so it shows the choice's starting state, such as
    // the first marked item.
    update(view);
    console_->ShowDialog(view);
    console_->Refresh();
    Outcome outcome = Outcome::TimedOut;
    // The loop ends when NextKey returns none at the deadline, leaving TimedOut.
    while (const std::optional<Key> key = console_->NextKey(deadline)) {
        // Pending means the key was taken but the dialog goes on, so the view is redrawn.
        const Outcome pressed = choice.Press(*key);
        if (pressed != Outcome::Pending) {
            outcome = pressed;
            break;
        }
        update(view);
        console_->ShowDialog(view);
        console_->Refresh();
    }
    // The dialog is hidden on every outcome, including timeout.
    console_->HideDialog();
    console_->Refresh();
    return outcome;
}

int Session::Warning(std::string_view text, unsigned char* abortFlag, long timeout) {
    std::lock_guard lock(mutex_);
    Clear(abortFlag);
    DialogView view;
    view.kind = DialogView::Kind::Warning;
    view.text = Decode(text);
    WarningChoice choice;
    // The return is always 0; only the abort flag tells that the warning was escaped.
    MarkAborted(Ask(std::move(view), choice, [](DialogView&) {}, timeout), abortFlag);
    return 0;
}

int Session::YesNo(std::string_view title, std::string_view text, unsigned char* abortFlag, long timeout) {
    std::lock_guard lock(mutex_);
    Clear(abortFlag);
    DialogView view;
    view.kind = DialogView::Kind::YesNo;
    view.title = Decode(title);
    view.text = Decode(text);
    YesNoChoice choice;
    const Outcome outcome = Ask(std::move(view), choice, [&](DialogView& v) { v.marked = choice.Yes() ? 0 : 1; },
                                timeout);
    MarkAborted(outcome, abortFlag);
    // Cancel and timeout both read as no.
    return outcome == Outcome::Answered && choice.Yes() ? 1 : 0;
}

int Session::Menu(const char* const* items, int count, unsigned char* abortFlag, long timeout) {
    std::lock_guard lock(mutex_);
    Clear(abortFlag);
    // items[0] is the title, so a menu needs count of at least 2. Otherwise -1 is returned with
    // nothing shown.
    if (!items || count < 2) return -1;
    DialogView view;
    view.kind = DialogView::Kind::Menu;
    view.title = Decode(items[0] ? items[0] : "");
    for (int i = 1; i < count; ++i) view.lines.push_back(Decode(items[i] ? items[i] : ""));
    MenuChoice choice(view.lines.size());
    const Outcome outcome = Ask(std::move(view), choice, [&](DialogView& v) { v.marked = choice.Marked(); }, timeout);
    MarkAborted(outcome, abortFlag);
    // Marked is zero-based among the items after the title, so marking the first item (0) returns
    // 1.
    return outcome == Outcome::Answered ? static_cast<int>(choice.Marked()) + 1 : -1;
}

int Session::Edit(std::string_view prompt, char* buffer, int mode, std::string_view text1, std::string_view text2,
                  unsigned char* abortFlag, long timeout) {
    std::lock_guard lock(mutex_);
    Clear(abortFlag);
    if (!buffer) return -1;
    // strnlen stops at DIALOGS_EDIT_BUFFER_SIZE - 1 bytes, so an unterminated buffer is not read
    // past that. The copy below relies on the editor, given the same limit, keeping Bytes() within
    // it, so the terminating zero still fits.
    const std::string_view initial(buffer, strnlen(buffer, DIALOGS_EDIT_BUFFER_SIZE - 1));
    // Typed text goes back in the character set the dialog came in.
    const Charset charset = DetectCharset(std::string(prompt) + std::string(initial) + std::string(text1) +
                                          std::string(text2));
    DialogView view;
    view.kind = DialogView::Kind::Entry;
    view.title = Decode(prompt);
    for (std::string_view extra : {text1, text2})
        if (!extra.empty()) view.lines.push_back(Decode(extra));
    LineEditor editor(Decode(initial), charset, DIALOGS_EDIT_BUFFER_SIZE - 1, EditMode::Of(mode));
    const Outcome outcome = Ask(std::move(view), editor,
                                [&](DialogView& v) {
                                    v.field = editor.Shown();
                                    v.fieldInitial = editor.Initial();
                                },
                                timeout);
    MarkAborted(outcome, abortFlag);
    switch (outcome) {
        case Outcome::Answered: {
            const std::string bytes = editor.Bytes();
            // The buffer is written only for an answer; a cancel or timeout leaves it as it came.
            std::memcpy(buffer, bytes.data(), bytes.size());
            buffer[bytes.size()] = '\0';
            return 0;
        }
        case Outcome::Cancelled: return -2;
        default: return -1;
    }
}

void Session::DisplayOpen() {
    std::lock_guard lock(mutex_);
    // Recorded even with no screen, so later redraws and prints know whether the display is meant
    // to be visible.
    displayShown_ = true;
    if (!present_) return;
    console_->ShowDisplay(&grid_);
}

void Session::DisplayClose() {
    std::lock_guard lock(mutex_);
    // Cleared so that the next DisplayOpen starts from an empty grid.
    grid_.Clear();
    displayShown_ = false;
    if (!present_) return;
    console_->ShowDisplay(nullptr);
    console_->Refresh();
}

void Session::DisplayRedraw() {
    std::lock_guard lock(mutex_);
    if (!present_) return;
    console_->ShowDisplay(displayShown_ ? &grid_ : nullptr);
    console_->Refresh();
}

void Session::DisplayPrint(int line, int column, std::string_view text, bool highlighted) {
    std::lock_guard lock(mutex_);
    // The grid takes the print even when nothing is shown, so it is current when it is shown
    // later.
    grid_.Print(line, column, Decode(text), highlighted);
    if (!present_ || !displayShown_) return;
    console_->ShowDisplay(&grid_);
}

int Session::KeyRequest(long timeout) {
    std::lock_guard lock(mutex_);
    if (!present_) return 0;
    // Shows and refreshes first, so prints made since the last refresh are visible while the
    // operator chooses a key.
    console_->ShowDisplay(displayShown_ ? &grid_ : nullptr);
    console_->Refresh();
    const platform::Deadline deadline = DialogEnd(timeout);
    while (const std::optional<Key> key = console_->NextKey(deadline))
        if (const int code = VirtualKey(*key)) return code;
    return 0;
}

}  // namespace dialogslib
