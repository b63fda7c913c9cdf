/*
 * Works out in pixels where everything goes in the desktop dialogs: the dialog window, the status
 * window and the terminal display with its keypad. Sheet stacks pieces from the top down at the
 * left padding. Each piece has a face, a box, its lines and an optional key, and Picture::TargetAt
 * looks up the pieces that carry a key. ArrangeDialog calls dialogslib::LayOut twice: unbroken, to
 * choose a width, then broken to that width, dropping lines that do not fit on the screen.
 * ScreenPlan places the dialog centred in the space above the status window.
 */
#include "Geometry.h"

#include <algorithm>

#include "dialogslib/Labels.h"
#include "dialogslib/OperatorText.h"

namespace fltkdialogs {
namespace {

using dialogslib::Key;
using Style = dialogslib::ViewLine::Style;
using Kind = dialogslib::DialogView::Kind;

constexpr int kPad = 16;
constexpr int kLine = 28;
constexpr int kTitleLine = 32;
constexpr int kHintLine = 22;
constexpr int kBlank = 12;  // an empty line between the parts of a dialog
constexpr int kGap = 8;     // between targets
constexpr int kInset = 12;  // from a target's edge to its text
constexpr int kButtonMin = 120;
constexpr int kKeyMin = 80;
// The inner width never goes below this, however short the content or narrow the screen.
constexpr int kMinInner = 528;

// A button or keypad key; an empty label leaves its place free.
struct Cap {
    std::u32string label;
    Key key;
};
using Caps = std::vector<Cap>;

int LineHeight(Face face) {
    switch (face) {
        case Face::Title: return kTitleLine;
        case Face::Hint: return kHintLine;
        default: return kLine;
    }
}

Face FaceOf(Style style) {
    switch (style) {
        case Style::Text: return Face::Text;
        case Style::Hint: return Face::Hint;
        case Style::Item: return Face::Item;
        case Style::MarkedItem: return Face::MarkedItem;
        case Style::Answers: return Face::Button;
        case Style::Field: return Face::Field;
        case Style::InitialField: return Face::InitialField;
    }
    // Reached only by a value outside the enumeration.
    return Face::Text;
}

// Room a line of the style takes beside its text.
int Extra(Style style) {
    switch (style) {
        case Style::Item:
        case Style::MarkedItem:
        case Style::Field:
        // These styles draw their text kInset in from both edges of a box.
        case Style::InitialField: return 2 * kInset;
        default: return 0;
    }
}

// Builds a picture from the top down, inner pixels wide inside the padding.
class Sheet {
public:
    Sheet(const Measure& measure, int inner) : measure_(measure), inner_(inner) {}

    int Top() const { return top_; }
    void Skip(int height) { top_ += height; }

    std::vector<std::u32string> Wrap(std::u32string_view text, Face face, int room) const {
        // room is in pixels and is checked with the face's own font width.
        return dialogslib::Wrap(text, [&](std::u32string_view line) { return measure_.width(line, face) <= room; });
    }

    // Lines of text, one under the other.
    void Text(Face face, std::vector<std::u32string> lines) {
        if (lines.empty()) return;
        // One piece holds all the lines, each taking the face's line height.
        const int height = static_cast<int>(lines.size()) * LineHeight(face);
        picture_.pieces.push_back({face, {kPad, top_, inner_, height}, std::move(lines), std::nullopt});
        top_ += height;
    }

    // A target across the whole width, its text broken to fit.
    void Row(Face face, std::u32string_view text, std::optional<Key> key) {
        std::vector<std::u32string> lines = Wrap(text, face, inner_ - 2 * kInset);
        // At least kTouch tall, so even a one-line target can be touched; wrapped text takes kLine
        // per line plus one kGap.
        const int height = std::max(kTouch, static_cast<int>(lines.size()) * kLine + kGap);
        picture_.pieces.push_back({face, {kPad, top_, inner_, height}, std::move(lines), key});
        top_ += height;
    }

    int CapWidth(const Caps& caps, int least) const {
        int width = least;
        // The widest label plus its insets, and never less than least.
        for (const Cap& cap : caps) width = std::max(width, measure_.width(cap.label, Face::Button) + 2 * kInset);
        return width;
    }
    // Widths plus the gaps between them: 3 buttons of 120 give 360 + 2 * 8 = 376; a count of 0
    // gives 0.
    static int Across(int count, int width) { return count * width + std::max(0, count - 1) * kGap; }

    // Buttons side by side, centred, each as wide as the widest needs.
    int ButtonsWidth(const Caps& caps) const { return Across(static_cast<int>(caps.size()), CapWidth(caps, kButtonMin)); }
    void Buttons(const Caps& caps, std::optional<std::size_t> marked = std::nullopt) {
        const int width = CapWidth(caps, kButtonMin);
        // Starts half the spare width in from the left padding, so the row is centred.
        int x = kPad + (inner_ - ButtonsWidth(caps)) / 2;
        for (std::size_t i = 0; i < caps.size(); ++i, x += width + kGap) {
            // A nullopt mark equals no index, so no button is marked.
            const Face face = marked == i ? Face::MarkedButton : Face::Button;
            picture_.pieces.push_back({face, {x, top_, width, kTouch}, {caps[i].label}, caps[i].key});
        }
        top_ += kTouch;
    }

    // Keys in rows and columns, centred.
    int KeypadWidth(const std::vector<Caps>& rows) const {
        std::size_t columns = 0;
        for (const Caps& row : rows) columns = std::max(columns, row.size());
        // Every key has one width taken over all rows, so the columns line up.
        return Across(static_cast<int>(columns), KeyWidth(rows));
    }
    static int KeypadHeight(const std::vector<Caps>& rows) { return Across(static_cast<int>(rows.size()), kTouch); }
    void Keypad(const std::vector<Caps>& rows) {
        const int width = KeyWidth(rows);
        const int left = kPad + (inner_ - KeypadWidth(rows)) / 2;
        for (const Caps& row : rows) {
            int x = left;
            for (const Cap& cap : row) {
                if (!cap.label.empty())
                    picture_.pieces.push_back({Face::Button, {x, top_, width, kTouch}, {cap.label}, cap.key});
                // A cap with an empty label draws nothing but still takes its place in the row.
                x += width + kGap;
            }
            top_ += kTouch + kGap;
        }
        // Removes the gap after the last row, so the height added matches KeypadHeight.
        top_ -= kGap;
    }

    Picture Finish() {
        picture_.w = inner_ + 2 * kPad;
        // top_ started at kPad, so adding kPad pads the bottom as well.
        picture_.h = top_ + kPad;
        return std::move(picture_);
    }

private:
    int KeyWidth(const std::vector<Caps>& rows) const {
        int width = kKeyMin;
        // Chains CapWidth over the rows, giving the widest label on the whole keypad, at least
        // kKeyMin.
        for (const Caps& row : rows) width = CapWidth(row, width);
        return width;
    }

    const Measure& measure_;
    int inner_;
    int top_ = kPad;
    Picture picture_;
};

int MaxInner(const Measure& measure) {
    // The screen width less its margins and padding, but never below kMinInner even on a small
    // screen.
    return std::max(kMinInner, measure.screenW - 2 * kScreenMargin - 2 * kPad);
}

int InnerFor(int wanted, const Measure& measure) { return std::clamp(wanted, kMinInner, MaxInner(measure)); }

Cap Digit(char32_t digit) { return {std::u32string(1, digit), Key::Char(digit)}; }

const Cap kErase{U"⌫", Key::Of(Key::Kind::Backspace)};

// The digits for an entry: what a till without a keyboard types.
std::vector<Caps> EntryKeypad() {
    // The empty cap keeps 0 under 8 and the erase key under 9.
    return {{Digit(U'1'), Digit(U'2'), Digit(U'3')},
            {Digit(U'4'), Digit(U'5'), Digit(U'6')},
            {Digit(U'7'), Digit(U'8'), Digit(U'9')},
            {{}, Digit(U'0'), kErase}};
}

// The terminal's keypad: digits, and the cancel, clear and enter column.
std::vector<Caps> TerminalKeypad() {
    return {{Digit(U'1'), Digit(U'2'), Digit(U'3'), {dialogslib::Labels::Cancel, Key::Of(Key::Kind::Escape)}},
            {Digit(U'4'), Digit(U'5'), Digit(U'6'), kErase},
            {Digit(U'7'), Digit(U'8'), Digit(U'9'), {dialogslib::Labels::EnterKey, Key::Of(Key::Kind::Enter)}},
            {{U"↑", Key::Of(Key::Kind::Up)}, Digit(U'0'), {U"↓", Key::Of(Key::Kind::Down)}}};
}

// The buttons under a dialog.
Caps BarOf(Kind kind) {
    const Cap ok{dialogslib::Labels::Ok, Key::Of(Key::Kind::Enter)};
    const Cap cancel{dialogslib::Labels::Cancel, Key::Of(Key::Kind::Escape)};
    switch (kind) {
        case Kind::Warning: return {ok};
        // A yes/no dialog answers with the kAnswers buttons drawn in its own Answers line, so it
        // needs no bar.
        case Kind::YesNo: return {};
        case Kind::Menu: return {cancel};
        case Kind::Entry: return {ok, cancel};
    }
    return {};
}

// Pick(0) for yes and Pick(1) for no match DialogView::marked, where 0 is yes and 1 is no.
const Caps kAnswers{{dialogslib::Labels::Yes, Key::Pick(0)}, {dialogslib::Labels::No, Key::Pick(1)}};
const Caps kScroll{{U"▲", Key::Of(Key::Kind::Up)}, {U"▼", Key::Of(Key::Kind::Down)}};

int RowHeight(const dialogslib::ViewLine& line, const Sheet& sheet, int inner) {
    switch (line.style) {
        // An empty text line is a shorter spacer, as drawn below.
        case Style::Text: return line.text.empty() ? kBlank : kLine;
        case Style::Hint: return kHintLine;
        case Style::Item:
        case Style::MarkedItem: {
            // Items are wrapped exactly as Sheet::Row will wrap them, so this height matches what
            // Row adds.
            const auto lines = sheet.Wrap(line.text, FaceOf(line.style), inner - 2 * kInset);
            return std::max(kTouch, static_cast<int>(lines.size()) * kLine + kGap);
        }
        // The answers and the field are counted as one touch-high row.
        default: return kTouch;
    }
}

}  // namespace

// Pieces without a key are passed over; the first piece with a key whose box holds the point wins,
// and -1 means none.
int Picture::TargetAt(int x, int y) const {
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].key && pieces[i].box.Contains(x, y)) return static_cast<int>(i);
    return -1;
}

int Padding() { return kPad; }

namespace {

// Under the status window: room for a task bar, less on a small screen.
constexpr int kStatusBottom = 60;
// Between a dialog and the status window under it: room for the status
// window's title bar, which a window manager draws above it.
constexpr int kAboveStatus = 32;

}  // namespace

int ScreenPlan::StatusTop() const {
    // The gap under the status window is 1/20 of the screen height, at most kStatusBottom: 38 on a
    // 768-pixel screen, 60 on a 1400-pixel one.
    return screenH - statusH - std::min(kStatusBottom, screenH / 20);
}

int ScreenPlan::DialogRoom() const {
    // With no status window, the dialog may use the whole height.
    return statusH > 0 ? StatusTop() - kAboveStatus : screenH;
}

// Centred in the room; a dialog taller than the room starts at 0.
int ScreenPlan::DialogTop(int dialogH) const { return std::max(0, (DialogRoom() - dialogH) / 2); }

Picture ArrangeDialog(const dialogslib::DialogView& view, const Measure& measure) {
    // As wide as the longest line needs unbroken (the entry's field aside,
    // which shows the end of its text), and as the buttons need.
    const dialogslib::DialogLayout whole = dialogslib::LayOut(view, [](std::u32string_view, Style) { return true; });
    int wanted = measure.width(whole.title, Face::Title);
    for (const auto& line : whole.lines)
        if (line.style != Style::Field && line.style != Style::InitialField)
            wanted = std::max(wanted, measure.width(line.text, FaceOf(line.style)) + Extra(line.style));
    Caps bar = BarOf(view.kind);
    // A long menu shows ▲ and ▼ before its own Cancel.
    Caps scrolling = kScroll;
    scrolling.insert(scrolling.end(), bar.begin(), bar.end());
    const bool entry = view.kind == Kind::Entry;
    // Only the width helpers are used on the probe, and they do not depend on its inner width.
    const Sheet probe(measure, 0);
    // A menu always reserves the width of the scrolling buttons, so adding them later cannot make
    // the bar wider than the window.
    wanted = std::max({wanted, probe.ButtonsWidth(view.kind == Kind::Menu ? scrolling : bar),
                       view.kind == Kind::YesNo ? probe.ButtonsWidth(kAnswers) : 0,
                       entry ? probe.KeypadWidth(EntryKeypad()) : 0});
    const int width = InnerFor(wanted, measure);
    Sheet sheet(measure, width);

    const dialogslib::DialogLayout layout = dialogslib::LayOut(view, [&](std::u32string_view line, Style style) {
        // The second layout breaks lines at the chosen width, counting each style's insets.
        return measure.width(line, FaceOf(style)) + Extra(style) <= width;
    });
    if (!layout.title.empty()) {
        sheet.Text(Face::Title, sheet.Wrap(layout.title, Face::Title, width));
        sheet.Skip(kGap);
    }

    // The lines that fit on the screen: a long menu shows the part round
    // its marker, and buttons to move it; any other dialog keeps what
    // answers it and leaves out the end of its text.
    std::vector<int> heights;
    int all = 0;
    // emplace_back returns the new height, which is added to the total.
    for (const auto& line : layout.lines) all += heights.emplace_back(RowHeight(line, sheet, width));
    // The space under the lines: the bar with its 2 * kGap, the entry keypad with its kGap, and
    // the bottom padding, as added at the end.
    const int below = (bar.empty() ? 0 : 2 * kGap + kTouch) + (entry ? kGap + Sheet::KeypadHeight(EntryKeypad()) : 0) + kPad;
    const int room = measure.screenH - 2 * kScreenMargin - sheet.Top() - below;
    std::vector<bool> shown(layout.lines.size(), true);
    if (all > room && view.kind == Kind::Menu) {
        // LayOut is asked with the number of touch-high rows that fit, at least 1, and picks the
        // first line shown.
        const std::size_t first = layout.First(static_cast<std::size_t>(std::max(1, room / kTouch)));
        std::fill(shown.begin(), shown.end(), false);
        int used = 0;
        // The first line is shown even when it alone is taller than the room; the following lines
        // are shown while they still fit.
        for (std::size_t i = first; i < shown.size() && (i == first || used + heights[i] <= room); ++i) {
            shown[i] = true;
            used += heights[i];
        }
        // The scroll buttons join the bar only when the menu is actually cut.
        bar = scrolling;
    } else if (all > room) {
        auto text = [&](std::size_t i) {
            return layout.lines[i].style == Style::Text || layout.lines[i].style == Style::Hint;
        };
        int used = 0;
        // Items, answers and the field are counted first, so they are always kept and only text
        // gives way.
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (!text(i)) used += heights[i];
        bool full = false;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (!text(i)) continue;
            // Once one text line does not fit, every later text line is hidden too, so the text
            // loses its end rather than lines from the middle.
            full = full || used + heights[i] > room;
            shown[i] = !full;
            if (shown[i]) used += heights[i];
        }
    }

    std::size_t item = 0;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const auto& line = layout.lines[i];
        const bool isItem = line.style == Style::Item || line.style == Style::MarkedItem;
        // Hidden items are still counted, so after scrolling each shown item picks its own index.
        const std::size_t choice = isItem ? item++ : 0;
        if (!shown[i]) continue;
        switch (line.style) {
            case Style::Item:
            case Style::MarkedItem: sheet.Row(FaceOf(line.style), line.text, Key::Pick(choice)); break;
            case Style::Answers: sheet.Buttons(kAnswers, view.marked); break;
            case Style::Field:
            case Style::InitialField: sheet.Row(FaceOf(line.style), line.text, std::nullopt); break;
            default:
                if (line.text.empty()) sheet.Skip(kBlank);
                else sheet.Text(FaceOf(line.style), {line.text});
                break;
        }
    }
    if (entry) {
        sheet.Skip(kGap);
        sheet.Keypad(EntryKeypad());
    }
    if (!bar.empty()) {
        // The same 2 * kGap reserved in below.
        sheet.Skip(2 * kGap);
        sheet.Buttons(bar);
    }
    return sheet.Finish();
}

Picture ArrangeStatus(const std::u32string& status, const std::u32string& message, bool error,
                      const Measure& measure) {
    const Face messageFace = error ? Face::Error : Face::Text;
    int wanted = 0;
    // A predicate that always fits breaks only at line feeds, so the widest line sets the width.
    for (const auto& line : dialogslib::Wrap(status, [](std::u32string_view) { return true; }))
        wanted = std::max(wanted, measure.width(line, Face::StatusLine));
    for (const auto& line : dialogslib::Wrap(message, [](std::u32string_view) { return true; }))
        wanted = std::max(wanted, measure.width(line, messageFace));
    const int inner = InnerFor(wanted, measure);
    Sheet sheet(measure, inner);
    if (!status.empty()) sheet.Text(Face::StatusLine, sheet.Wrap(status, Face::StatusLine, inner));
    if (!message.empty()) sheet.Text(messageFace, sheet.Wrap(message, messageFace, inner));
    // An empty status window keeps one line's height.
    if (status.empty() && message.empty()) sheet.Skip(kLine);
    return sheet.Finish();
}

Picture ArrangeDisplay(int gridW, int gridH, bool keypad, const Measure& measure) {
    const Sheet probe(measure, 0);
    // As wide as the grid or the keypad, whichever is wider; this width is not clamped to the
    // screen.
    Sheet sheet(measure, std::max(gridW, keypad ? probe.KeypadWidth(TerminalKeypad()) : 0));
    sheet.Skip(gridH);
    if (keypad) {
        // 2 * kPad separates the grid from the keypad.
        sheet.Skip(2 * kPad);
        sheet.Keypad(TerminalKeypad());
    }
    return sheet.Finish();
}

}  // namespace fltkdialogs
