/*
 * Serves the operator console in a Windows console through a screen buffer of its own. Open makes
 * that buffer active and saves the previous buffer, the input mode and the cursor for Restore.
 * Draw paints the whole layout into Canvas, an array of CHAR_INFO cells the size of the visible
 * window, through a local Painter, then writes it with one WriteConsoleOutputW call. TakeEvents
 * drains the input records into the keys_ queue, joining surrogate halves across events, and
 * reports size changes. NextKey redraws when the window changed and hands out queued keys first.
 * Refresh and NextKey do nothing until Open succeeds.
 */
#include "ConsoleWindow.h"

#include <algorithm>

#include "dialogslib/CellScreen.h"

namespace windialogs {
namespace {

using dialogslib::Key;

constexpr int kKeyPollMs = 200;  // how often a wait looks at the window size

// The console's sixteen colours: light grey on black as the console shows
// text, white for what stands out, dark grey for hints, black on light grey
// for what is marked, white on blue for the entry field.
constexpr WORD kNormal = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
constexpr WORD kBold = kNormal | FOREGROUND_INTENSITY;
// Intensity with no colour bits gives dark grey text; kReverse sets no foreground bit, so its text
// is black.
constexpr WORD kDim = FOREGROUND_INTENSITY;
constexpr WORD kReverse = BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE;
constexpr WORD kField = kBold | BACKGROUND_BLUE;

// Styles not listed here are drawn with kNormal.
WORD Attributes(dialogslib::ViewLine::Style style) {
    using Style = dialogslib::ViewLine::Style;
    switch (style) {
        case Style::Hint: return kDim;
        case Style::MarkedItem:
        case Style::InitialField: return kReverse;
        case Style::Field: return kField;
        default: return kNormal;
    }
}

// A character of the console's cell: the basic plane only (a cell holds
// one UTF-16 unit), anything beyond shown as a question mark.
wchar_t Cell(char32_t c) {
    // Control characters and the surrogate range become blanks. A code point beyond the basic
    // plane, such as U+1F600, becomes '?'.
    if (c < 0x20 || (c >= 0xD800 && c < 0xE000)) return L' ';
    return c < 0x10000 ? static_cast<wchar_t>(c) : L'?';
}

// The key of a key event; none for a key the dialogs do not use (a lone
// Shift, a function key).
std::optional<Key> KeyOf(const KEY_EVENT_RECORD& key, char32_t c) {
    // Virtual keys are tested first, so Enter, Escape, Backspace and Tab are recognised whatever
    // character the event carries.
    switch (key.wVirtualKeyCode) {
        case VK_RETURN: return Key::Of(Key::Kind::Enter);
        case VK_ESCAPE: return Key::Of(Key::Kind::Escape);
        case VK_BACK: return Key::Of(Key::Kind::Backspace);
        case VK_TAB: return Key::Of(Key::Kind::Tab);
        case VK_UP: return Key::Of(Key::Kind::Up);
        case VK_DOWN: return Key::Of(Key::Kind::Down);
        case VK_LEFT: return Key::Of(Key::Kind::Left);
        case VK_RIGHT: return Key::Of(Key::Kind::Right);
        default: break;
    }
    if (c == 3) return Key::Of(Key::Kind::Escape);  // Ctrl-C gives up as Escape does
    if (c == L'\r' || c == L'\n') return Key::Of(Key::Kind::Enter);
    // DEL (0x7F), other control characters and a character of 0, as sent by function keys, give no
    // key.
    if (c >= 0x20 && c != 0x7F) return Key::Char(c);
    return std::nullopt;
}

// OPEN_EXISTING with read and write access, shared both ways, so other handles to the console keep
// working.
HANDLE OpenConsoleFile(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

void CloseIfOpen(HANDLE& handle) {
    // Leaving INVALID_HANDLE_VALUE behind makes a second call do nothing.
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

}  // namespace

// ---------------------------------------------------------------- canvas

void ConsoleWindow::Canvas::Reset(int rowCount, int columnCount) {
    // Negative sizes are clamped to zero. The product is computed in size_t, and each cell starts
    // as a blank in kNormal.
    rows = std::max(0, rowCount);
    columns = std::max(0, columnCount);
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = kNormal;
    cells.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), blank);
}

void ConsoleWindow::Canvas::Put(int row, int column, std::u32string_view text, int width, WORD attributes) {
    if (width <= 0 || row < 0 || row >= rows || column < 0) return;
    // Clipped to the canvas width, the given width and the text length. With 80 columns, column
    // 75, width 10 and 20 characters of text, only columns 75 to 79 are written.
    const int end = std::min(columns, column + std::min(width, static_cast<int>(text.size())));
    for (int x = column; x < end; ++x) {
        CHAR_INFO& cell = cells[static_cast<std::size_t>(row * columns + x)];
        cell.Char.UnicodeChar = Cell(text[static_cast<std::size_t>(x - column)]);
        cell.Attributes = attributes;
    }
}

void ConsoleWindow::Canvas::Fill(int row, int column, int width, wchar_t c, WORD attributes) {
    if (row < 0 || row >= rows) return;
    // Unlike Put, a negative column is clipped at the left edge instead of rejected; a width of
    // zero or less writes nothing.
    for (int x = std::max(0, column); x < std::min(columns, column + width); ++x) {
        CHAR_INFO& cell = cells[static_cast<std::size_t>(row * columns + x)];
        cell.Char.UnicodeChar = c;
        cell.Attributes = attributes;
    }
}

// ---------------------------------------------------------------- console

ConsoleWindow::~ConsoleWindow() { Close(); }

bool ConsoleWindow::Open() {
    // A second Open on an open console changes nothing.
    if (open_) return true;
    // The console itself, whatever the standard handles point at; a process
    // without one has none to open.
    input_ = OpenConsoleFile(L"CONIN$");
    previous_ = OpenConsoleFile(L"CONOUT$");
    DWORD mode = 0;
    // GetConsoleMode fails on a handle that is not a console, and then both handles are closed
    // again.
    if (input_ == INVALID_HANDLE_VALUE || previous_ == INVALID_HANDLE_VALUE || !GetConsoleMode(input_, &mode)) {
        CloseIfOpen(input_);
        CloseIfOpen(previous_);
        return false;
    }
    // Saved before any change, so Restore can put the user's input mode back.
    savedInputMode_ = mode;
    // A separate buffer keeps the user's own screen contents intact while the dialogs are shown.
    screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen_ == INVALID_HANDLE_VALUE) {
        CloseIfOpen(input_);
        CloseIfOpen(previous_);
        return false;
    }
    // The buffer is made the size of the window, so that nothing scrolls.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // When the previous buffer cannot be queried, the new buffer keeps its default size.
    if (GetConsoleScreenBufferInfo(previous_, &info)) {
        const COORD size{static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
                         static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
        SetConsoleScreenBufferSize(screen_, size);
    }
    GetConsoleCursorInfo(previous_, &savedCursor_);
    // Raw keys: no line editing, no echo, Ctrl-C a key; size changes come
    // as events.
    SetConsoleMode(input_, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS |
                               (savedInputMode_ & ENABLE_QUICK_EDIT_MODE ? ENABLE_QUICK_EDIT_MODE : 0));
    // Discards keys typed before Open, so they are not taken as answers to a dialog.
    FlushConsoleInputBuffer(input_);
    SetConsoleActiveScreenBuffer(screen_);
    open_ = true;
    keys_.clear();
    highSurrogate_ = 0;
    Draw();
    return true;
}

void ConsoleWindow::Restore() noexcept {
    if (!open_) return;
    // Closes no handle, so Abandon can call it as noexcept; Close closes the handles afterwards.
    SetConsoleActiveScreenBuffer(previous_);
    SetConsoleCursorInfo(previous_, &savedCursor_);
    SetConsoleMode(input_, savedInputMode_);
}

void ConsoleWindow::Close() {
    if (open_) {
        Restore();
        open_ = false;
    }
    // Runs even when Open failed halfway, since CloseIfOpen skips handles that were never opened.
    CloseIfOpen(screen_);
    CloseIfOpen(previous_);
    CloseIfOpen(input_);
    // Stored content and queued keys are dropped, so a later Open starts empty.
    status_.clear();
    message_.clear();
    display_.reset();
    dialog_.reset();
    keys_.clear();
}

void ConsoleWindow::Abandon() noexcept { Restore(); }

void ConsoleWindow::ShowStatus(const std::u32string& text) { status_ = text; }

void ConsoleWindow::ShowMessage(dialogslib::MessageKind kind, const std::u32string& text) {
    messageKind_ = kind;
    message_ = text;
}

void ConsoleWindow::ShowDisplay(const dialogslib::DisplayGrid* grid) {
    if (grid) display_ = *grid;
    else display_.reset();
}

void ConsoleWindow::ShowDialog(const dialogslib::DialogView& view) { dialog_ = view; }

void ConsoleWindow::HideDialog() { dialog_.reset(); }

void ConsoleWindow::Refresh() {
    // Unlike the terminal console, drawing here writes to the buffer at once.
    if (open_) Draw();
}

bool ConsoleWindow::Window(SMALL_RECT* window) const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // srWindow is the visible part of the buffer, given in buffer coordinates with inclusive
    // edges.
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return false;
    *window = info.srWindow;
    return true;
}

void ConsoleWindow::Draw() {
    SMALL_RECT window{};
    if (!Window(&window)) return;
    // Remembered so that NextKey can tell when the window has moved or changed size.
    drawn_ = window;
    // The edges are inclusive, so Top 0 and Bottom 24 give 25 rows.
    const int rows = window.Bottom - window.Top + 1;
    const int columns = window.Right - window.Left + 1;
    canvas_.Reset(rows, columns);
    // The console's layout, painted on the canvas.
    class Painter : public dialogslib::CellPainter {
    public:
        explicit Painter(Canvas& canvas) : canvas_(canvas) {}
        void Put(int row, int column, std::u32string_view text, int width, Look look) override {
            canvas_.Put(row, column, text, width, look == Look::Bold ? kBold : look == Look::Reverse ? kReverse : kNormal);
        }
        void PutLine(int row, int column, std::u32string_view text, int width,
                     dialogslib::ViewLine::Style style) override {
            canvas_.Put(row, column, text, width, Attributes(style));
        }
        void Box(int top, int left, int height, int width) override {
            for (int row = top; row < top + height; ++row) canvas_.Fill(row, left, width, L' ', kNormal);
            canvas_.Fill(top, left + 1, width - 2, L'\u2500', kNormal);
            canvas_.Fill(top + height - 1, left + 1, width - 2, L'\u2500', kNormal);
            for (int row = top + 1; row < top + height - 1; ++row) {
                canvas_.Fill(row, left, 1, L'\u2502', kNormal);
                canvas_.Fill(row, left + width - 1, 1, L'\u2502', kNormal);
            }
            canvas_.Fill(top, left, 1, L'\u250C', kNormal);
            canvas_.Fill(top, left + width - 1, 1, L'\u2510', kNormal);
            canvas_.Fill(top + height - 1, left, 1, L'\u2514', kNormal);
            canvas_.Fill(top + height - 1, left + width - 1, 1, L'\u2518', kNormal);
        }

    private:
        Canvas& canvas_;
    } painter(canvas_);
    caret_ = dialogslib::DrawCells(painter, rows, columns,
                                   {status_, message_, messageKind_, display_ ? &*display_ : nullptr,
                                    dialog_ ? &*dialog_ : nullptr});
    // A zero-size window leaves nothing to write.
    if (canvas_.cells.empty()) return;
    const COORD size{static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
    SMALL_RECT region = window;
    // The canvas is columns by rows, read from its origin into the window's rectangle, so canvas
    // row 0 lands on window.Top.
    WriteConsoleOutputW(screen_, canvas_.cells.data(), size, COORD{0, 0}, &region);
    CONSOLE_CURSOR_INFO cursor{};
    // Keeps the saved cursor height, with 25 used when the saved height is zero.
    cursor.dwSize = savedCursor_.dwSize ? savedCursor_.dwSize : 25;
    cursor.bVisible = caret_.has_value();
    if (caret_) {
        // The caret is shifted into buffer coordinates, and its column is clamped to the last
        // visible column.
        const COORD at{static_cast<SHORT>(window.Left + std::min(caret_->second, columns - 1)),
                       static_cast<SHORT>(window.Top + caret_->first)};
        SetConsoleCursorPosition(screen_, at);
    }
    SetConsoleCursorInfo(screen_, &cursor);
}

bool ConsoleWindow::TakeEvents() {
    bool resized = false;
    for (;;) {
        DWORD waiting = 0;
        // Reads only while events are waiting, so the call never blocks; records are taken 16 at a
        // time until the queue is empty.
        if (!GetNumberOfConsoleInputEvents(input_, &waiting) || waiting == 0) break;
        INPUT_RECORD records[16];
        DWORD read = 0;
        if (!ReadConsoleInputW(input_, records, 16, &read) || read == 0) break;
        for (DWORD i = 0; i < read; ++i) {
            const INPUT_RECORD& record = records[i];
            if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
                resized = true;
                continue;
            }
            if (record.EventType != KEY_EVENT) continue;
            const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
            const wchar_t unit = key.uChar.UnicodeChar;
            // A character typed as Alt and its number comes with Alt's
            // release; every other key with its press.
            const bool altCode = !key.bKeyDown && key.wVirtualKeyCode == VK_MENU && unit != 0;
            // Apart from an Alt code, key releases are skipped.
            if (!key.bKeyDown && !altCode) continue;
            char32_t c = unit;
            // The pending high half is kept in the console, so a pair split across two reads is
            // still joined.
            if (unit >= 0xD800 && unit < 0xDC00) {
                highSurrogate_ = unit;  // the low half follows in the next event
                continue;
            }
            if (unit >= 0xDC00 && unit < 0xE000) {
                // A low half without a high half before it is dropped.
                if (!highSurrogate_) continue;
                // 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (char32_t(unit) - 0xDC00);
            }
            // Any event that is not a high half clears the pending half, so a high half that no
            // low half follows is dropped.
            highSurrogate_ = 0;
            // An Alt code carries VK_MENU, which KeyOf does not map, so its character is taken
            // directly.
            const std::optional<Key> found = altCode ? std::optional<Key>(Key::Char(c)) : KeyOf(key, c);
            if (!found) continue;
            // A held key reports a repeat count and is queued that many times; a count of 0 is
            // counted as 1.
            for (WORD n = 0; n < std::max<WORD>(1, key.wRepeatCount); ++n) keys_.push_back(*found);
        }
    }
    return resized;
}

std::optional<Key> ConsoleWindow::NextKey(const platform::Deadline& deadline) {
    if (!open_) return std::nullopt;
    do {
        const bool resized = TakeEvents();
        SMALL_RECT window{};
        // A window scrolled or resized without a size event is caught by comparing it with drawn_.
        if (resized || (Window(&window) && (window.Left != drawn_.Left || window.Top != drawn_.Top ||
                                             window.Right != drawn_.Right || window.Bottom != drawn_.Bottom)))
            Draw();
        // Queued keys are handed out before any further wait, one per call.
        if (!keys_.empty()) {
            const Key key = keys_.front();
            keys_.pop_front();
            return key;
        }
        const int wait = deadline.PollTimeout(kKeyPollMs);
        // The input handle is signalled when any event arrives, so the wait ends early for keys
        // and size changes alike; a failed wait gives no key.
        if (WaitForSingleObject(input_, static_cast<DWORD>(wait)) == WAIT_FAILED) return std::nullopt;
    } while (!deadline.Expired());
    // One more look: a key may have come with the deadline.
    TakeEvents();
    if (keys_.empty()) return std::nullopt;
    const Key key = keys_.front();
    keys_.pop_front();
    return key;
}

}  // namespace windialogs

// Builds the Windows console window as the OperatorConsole.
std::unique_ptr<dialogslib::OperatorConsole> dialogslib::MakeConsole() {
    return std::make_unique<windialogs::ConsoleWindow>();
}
