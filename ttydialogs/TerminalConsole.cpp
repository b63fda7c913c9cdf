/*
 * Serves the operator console on the controlling terminal through an ncurses screen of its own,
 * fed by streams opened on that terminal. The Show methods only store status, message, display and
 * dialog. Draw erases the whole screen and repaints all of it through DrawCells and Painter. Every
 * ncurses call runs inside a Scope, which makes this console's locale and SCREEN current for the
 * thread and then restores the previous ones. Refresh and NextKey do nothing until Open has
 * created the screen, and Close undoes Open in reverse order.
 */
#include "TerminalConsole.h"

#include <langinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dialogslib/CellScreen.h"

namespace ttydialogs {
namespace {

using dialogslib::Key;

// Passed to set_escdelay: after Escape, ncurses waits this long for the rest of a key sequence
// before reporting Escape alone.
constexpr int kEscapeDelayMs = 100;  // an Escape alone, not the start of a key's sequence
constexpr int kKeyPollMs = 200;      // how often a wait looks at the window size

// The locale of the environment for the terminal's character set; UTF-8
// when that is plain ASCII or not installed.
locale_t TerminalLocale() {
    // The empty name takes LC_CTYPE from the environment (LC_ALL, LC_CTYPE, LANG); newlocale
    // returns 0 when that locale is not installed.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    // This is the codeset name reported for plain ASCII, and such a locale is dropped in favour of
    // C.UTF-8. When C.UTF-8 is missing too, 0 is returned and Open fails.
    if (locale && std::strcmp(nl_langinfo_l(CODESET, locale), "ANSI_X3.4-1968") == 0) {
        freelocale(locale);
        locale = static_cast<locale_t>(0);
    }
    if (!locale) locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

// What puts the terminal's own screen back: the terminfo strings that end
// attributes, show the cursor, leave keypad mode and the alternate screen.
std::string ClosingSequence() {
    std::string closing;
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        // tigetstr returns null for an absent capability and (char*)-1 for a name that is not a
        // string capability; both are skipped.
        const char* value = tigetstr(name);
        if (value && value != reinterpret_cast<char*>(-1)) closing += value;
    }
    return closing;
}

std::wstring Wide(std::u32string_view text) { return std::wstring(text.begin(), text.end()); }

// Writes text at row, column, at most width characters.
void Put(int row, int column, std::u32string_view text, int width, attr_t attributes = A_NORMAL) {
    // A negative row or column, or a width of zero or less, draws nothing.
    if (width <= 0 || row < 0 || column < 0) return;
    const std::wstring wide = Wide(text.substr(0, static_cast<std::size_t>(width)));
    // The attributes are switched on only for this text and off again, so they do not carry over
    // to the next Put.
    attron(attributes);
    mvaddnwstr(row, column, wide.c_str(), static_cast<int>(wide.size()));
    attroff(attributes);
}

// Keypad mode decodes escape sequences into these codes; Shift-Tab arrives as KEY_BTAB and is
// treated as Tab. Any other code gives no key, and NextKey keeps waiting.
std::optional<Key> FunctionKey(wint_t code) {
    switch (code) {
        case KEY_ENTER: return Key::Of(Key::Kind::Enter);
        case KEY_BACKSPACE: return Key::Of(Key::Kind::Backspace);
        case KEY_UP: return Key::Of(Key::Kind::Up);
        case KEY_DOWN: return Key::Of(Key::Kind::Down);
        case KEY_LEFT: return Key::Of(Key::Kind::Left);
        case KEY_RIGHT: return Key::Of(Key::Kind::Right);
        case KEY_BTAB: return Key::Of(Key::Kind::Tab);
        default: return std::nullopt;
    }
}

// With nonl, Enter arrives as '\r'. 27 (ESC) and 3 (Ctrl-C in raw mode) become Escape, 8 and 127
// become Backspace. Any other control character below 0x20 gives no key.
std::optional<Key> CharacterKey(wint_t c) {
    switch (c) {
        case L'\r':
        case L'\n': return Key::Of(Key::Kind::Enter);
        case 27:
        case 3: return Key::Of(Key::Kind::Escape);  // Ctrl-C gives up as Escape does
        case 8:
        case 127: return Key::Of(Key::Kind::Backspace);
        case L'\t': return Key::Of(Key::Kind::Tab);
        default: return c >= 0x20 ? std::optional<Key>(Key::Char(static_cast<char32_t>(c))) : std::nullopt;
    }
}

attr_t Attributes(dialogslib::ViewLine::Style style) {
    using Style = dialogslib::ViewLine::Style;
    switch (style) {
        case Style::Hint: return A_DIM;
        case Style::MarkedItem:
        case Style::InitialField: return A_REVERSE;
        case Style::Field: return A_UNDERLINE;
        default: return A_NORMAL;
    }
}

// The cells of the terminal's screen, as the console's layout paints them.
class Painter : public dialogslib::CellPainter {
public:
    void Put(int row, int column, std::u32string_view text, int width, Look look) override {
        ttydialogs::Put(row, column, text, width, look == Look::Bold ? A_BOLD : look == Look::Reverse ? A_REVERSE : A_NORMAL);
    }
    void PutLine(int row, int column, std::u32string_view text, int width, dialogslib::ViewLine::Style style) override {
        ttydialogs::Put(row, column, text, width, Attributes(style));
    }
    // The whole rectangle is blanked first, then the edges are drawn between the corners, then the
    // corners are placed. For height 5 and width 10, the horizontal lines cover columns left+1 to
    // left+8 and the vertical lines cover rows top+1 to top+3.
    void Box(int top, int left, int height, int width) override {
        for (int row = top; row < top + height; ++row) mvhline(row, left, ' ', width);
        mvhline(top, left + 1, ACS_HLINE, width - 2);
        mvhline(top + height - 1, left + 1, ACS_HLINE, width - 2);
        mvvline(top + 1, left, ACS_VLINE, height - 2);
        mvvline(top + 1, left + width - 1, ACS_VLINE, height - 2);
        mvaddch(top, left, ACS_ULCORNER);
        mvaddch(top, left + width - 1, ACS_URCORNER);
        mvaddch(top + height - 1, left, ACS_LLCORNER);
        mvaddch(top + height - 1, left + width - 1, ACS_LRCORNER);
    }
};

}  // namespace

// uselocale and set_term each return what was current before, which the destructor puts back. A
// console without a locale or screen switches nothing.
TerminalConsole::Scope::Scope(const TerminalConsole& console)
    : locale_(console.locale_ ? uselocale(console.locale_) : static_cast<locale_t>(0)),
      ours_(console.screen_),
      previous_(console.screen_ ? set_term(console.screen_) : nullptr) {}

TerminalConsole::Scope::~Scope() {
    // The previous screen is restored only when it differs from this console's screen, since a
    // null previous_ means set_term was not called.
    if (previous_ && previous_ != ours_) set_term(previous_);
    if (locale_) uselocale(locale_);
}

TerminalConsole::~TerminalConsole() { Close(); }

bool TerminalConsole::Open() {
    // A second Open on an open console changes nothing. Any failure before newterm releases what
    // was taken so far, through Free.
    if (screen_) return true;
    if (!terminal_.Open()) return false;
    locale_ = TerminalLocale();
    in_ = terminal_.Stream("r");
    out_ = terminal_.Stream("w");
    if (!locale_ || !in_ || !out_) {
        Free();
        return false;
    }
    {
        Scope scope(*this);
        const char* name = std::getenv("TERM");
        // newterm runs under this console's locale so ncurses takes the terminal's character set
        // from it; an unset or empty TERM falls back to vt100.
        screen_ = newterm(name && *name ? name : "vt100", out_, in_);
    }
    // Freed only once this console's locale is no longer the thread's.
    if (!screen_) {
        Free();
        return false;
    }
    Scope scope(*this);
    // raw makes Ctrl-C a key, noecho keeps typed keys off the screen, and nonl makes Enter read as
    // '\r'. keypad turns arrow sequences into KEY_ codes, and the cursor stays hidden until a
    // caret is drawn.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(kEscapeDelayMs);
    curs_set(0);
    terminal_.Guard(ClosingSequence());
    // Draws what the Show methods stored before Open.
    Draw();
    doupdate();
    return true;
}

void TerminalConsole::Close() {
    if (screen_) {
        Scope scope(*this);
        // endwin restores the terminal's modes before delscreen frees the screen; the streams and
        // locale are freed only afterwards, by Free.
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
    }
    Free();
    // Stored content is dropped so that a later Open starts with an empty screen.
    status_.clear();
    message_.clear();
    display_.reset();
    dialog_.reset();
}

void TerminalConsole::Free() {
    // Each handle is nulled once released, so Free can be called again.
    if (in_) fclose(in_);
    if (out_) fclose(out_);
    in_ = out_ = nullptr;
    terminal_.Release();
    if (locale_) freelocale(locale_);
    locale_ = static_cast<locale_t>(0);
}

// Makes no ncurses call and frees nothing.
void TerminalConsole::Abandon() noexcept { platform::ControllingTerminal::RestoreNow(); }

// Stored only; the screen changes at the next Refresh, or at a redraw after a resize.
void TerminalConsole::ShowStatus(const std::u32string& text) { status_ = text; }

void TerminalConsole::ShowMessage(dialogslib::MessageKind kind, const std::u32string& text) {
    messageKind_ = kind;
    message_ = text;
}

void TerminalConsole::ShowDisplay(const dialogslib::DisplayGrid* grid) {
    // The grid is copied, so the caller's grid need not outlive the call; null removes the
    // display.
    if (grid) display_ = *grid;
    else display_.reset();
}

void TerminalConsole::ShowDialog(const dialogslib::DialogView& view) { dialog_ = view; }

void TerminalConsole::HideDialog() { dialog_.reset(); }

void TerminalConsole::Refresh() {
    if (!screen_) return;
    Scope scope(*this);
    Draw();
    doupdate();
}

void TerminalConsole::Draw() {
    int rows = 0;
    int columns = 0;
    getmaxyx(stdscr, rows, columns);
    werase(stdscr);
    Painter painter;
    // DrawCells returns the caret's row and column when an entry shows one, and the cursor is
    // placed there.
    caret_ = dialogslib::DrawCells(painter, rows, columns,
                                   {status_, message_, messageKind_, display_ ? &*display_ : nullptr,
                                    dialog_ ? &*dialog_ : nullptr});
    if (caret_) {
        curs_set(1);
        move(caret_->first, caret_->second);
    } else {
        curs_set(0);
    }
    // Only marks the changes; the caller's doupdate sends them to the terminal.
    wnoutrefresh(stdscr);
}

void TerminalConsole::Resize() {
    int rows = 0;
    int columns = 0;
    // When the new size is known, ncurses is resized to it. clearok then makes the next update
    // repaint the whole terminal instead of only the differences.
    if (terminal_.Size(&rows, &columns)) resize_term(rows, columns);
    clearok(curscr, TRUE);
    Draw();
    doupdate();
}

std::optional<Key> TerminalConsole::NextKey(const platform::Deadline& deadline) {
    if (!screen_) return std::nullopt;
    Scope scope(*this);
    // The loop runs at least once, so a key that is already waiting is read even after the
    // deadline. Each wait is bounded by PollTimeout for kKeyPollMs, so a resize is noticed between
    // keys. A timeout or an unmapped key loops again until the deadline expires.
    do {
        if (terminal_.TakeResize()) Resize();
        wtimeout(stdscr, deadline.PollTimeout(kKeyPollMs));
        wint_t code = 0;
        const int kind = wget_wch(stdscr, &code);
        std::optional<Key> key;
        if (kind == KEY_CODE_YES) key = FunctionKey(code);
        else if (kind == OK) key = CharacterKey(code);
        if (key) return key;
    } while (!deadline.Expired());
    return std::nullopt;
}

}  // namespace ttydialogs

// Builds the terminal console as the OperatorConsole.
std::unique_ptr<dialogslib::OperatorConsole> dialogslib::MakeConsole() {
    return std::make_unique<ttydialogs::TerminalConsole>();
}
