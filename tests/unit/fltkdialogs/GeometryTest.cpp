// The window dialogs' arrangement, measured with made-up font widths: every
// text fits its box, nothing overlaps, every target is large enough for a
// finger and stands for the key the keyboard would give, text breaks at the
// window's width, and the window stays on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "DialogViews.h"
#include "Geometry.h"
#include "dialogslib/OperatorText.h"

namespace fltkdialogs {
namespace {

using dialogslib::DialogView;
using dialogslib::Key;
using namespace testsupport::views;

// Made-up widths per code point: a title letter takes 11, a status line letter 10, a hint letter 9
// less two (7), every other face 9; so "ДА/НЕТ?" as a title measures 7 × 11 = 77.
int PerLetter(Face face) {
    switch (face) {
        case Face::Title: return 11;
        case Face::StatusLine: return 10;
        case Face::Hint: return 7;
        default: return 9;
    }
}

Measure Made() {
    Measure measure;
    // The text is UTF-32, so each Cyrillic letter counts as one code point and gets the same width
    // as a Latin one.
    measure.width = [](std::u32string_view text, Face face) { return static_cast<int>(text.size()) * PerLetter(face); };
    measure.screenW = 1024;
    measure.screenH = 768;
    return measure;
}

// Room a face leaves beside its text.
int Beside(Face face) {
    // Items, fields and buttons need 24 beside their measured text; ExpectWhole adds this to each
    // line's width before comparing with the box.
    switch (face) {
        case Face::Item:
        case Face::MarkedItem:
        case Face::Field:
        case Face::InitialField:
        case Face::Button:
        case Face::MarkedButton: return 24;
        default: return 0;
    }
}

// Gives each key the name used in the target sets: a pick carries its choice index ("Pick0"), and
// a character key is its own UTF-8 text, so digit keys read "0" to "9".
std::string Name(const Key& key) {
    switch (key.kind) {
        case Key::Kind::Enter: return "Enter";
        case Key::Kind::Escape: return "Escape";
        case Key::Kind::Backspace: return "Backspace";
        case Key::Kind::Up: return "Up";
        case Key::Kind::Down: return "Down";
        case Key::Kind::Left: return "Left";
        case Key::Kind::Right: return "Right";
        case Key::Kind::Tab: return "Tab";
        case Key::Kind::Pick: return "Pick" + std::to_string(key.choice);
        case Key::Kind::Character: return dialogslib::Utf8(std::u32string(1, key.character));
    }
    // Reached only for a kind outside the listed cases.
    return "?";
}

// A set, so two pieces bound to the same key count as one target.
std::set<std::string> Targets(const Picture& picture) {
    std::set<std::string> names;
    for (const Piece& piece : picture.pieces)
        if (piece.key) names.insert(Name(*piece.key));
    return names;
}

// Boxes are half-open: a box at x 0 with width 10 and one at x 10 only touch, since 10 < 10 is
// false.
bool Overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// What holds for every picture.
void ExpectWhole(const Picture& picture) {
    const Measure measure = Made();
    // The picture must leave kScreenMargin free on both sides of the screen, across and down.
    EXPECT_LE(picture.w, measure.screenW - 2 * kScreenMargin);
    EXPECT_LE(picture.h, measure.screenH - 2 * kScreenMargin);
    for (std::size_t i = 0; i < picture.pieces.size(); ++i) {
        const Piece& piece = picture.pieces[i];
        const Box& box = piece.box;
        SCOPED_TRACE("piece " + std::to_string(i) + " " +
                     (piece.lines.empty() ? std::string() : dialogslib::Utf8(piece.lines.front())));
        EXPECT_GE(box.x, 0);
        EXPECT_GE(box.y, 0);
        EXPECT_LE(box.x + box.w, picture.w);
        EXPECT_LE(box.y + box.h, picture.h);
        for (const auto& line : piece.lines) {
            // Every wrapped line, plus the room its face keeps beside it, must fit inside its box.
            EXPECT_LE(measure.width(line, piece.face) + Beside(piece.face), box.w);
        }
        // Each line has at least the height of its font.
        EXPECT_GE(box.h, static_cast<int>(piece.lines.size()) * 20);
        if (piece.key) {
            // A piece that stands for a key is a touch target and must be at least 48 high.
            EXPECT_GE(box.h, 48);
        }
        // Each pair is checked once, with the later piece taken from those after i.
        for (std::size_t j = i + 1; j < picture.pieces.size(); ++j) {
            EXPECT_FALSE(Overlap(box, picture.pieces[j].box)) << j;
        }
    }
}

// The lines of the pieces of a face, in order.
std::vector<std::u32string> LinesOf(const Picture& picture, Face face) {
    std::vector<std::u32string> lines;
    for (const Piece& piece : picture.pieces)
        if (piece.face == face) lines.insert(lines.end(), piece.lines.begin(), piece.lines.end());
    return lines;
}

std::u32string Joined(const std::vector<std::u32string>& lines) {
    std::u32string text;
    for (const auto& line : lines) text += (text.empty() ? U"" : U" ") + line;
    return text;
}

// Each line is as long as the window lets it be: the next word would not fit.
void ExpectFilled(const Picture& picture, Face face) {
    // Checks that wrapping is greedy, not that lines fit; the last line is exempt since nothing
    // follows it.
    const auto lines = LinesOf(picture, face);
    const int room = picture.w - 2 * Padding();
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        // The next line's first word; with no space, find gives npos and substr takes the whole
        // line.
        const std::u32string next = lines[i + 1].substr(0, lines[i + 1].find(U' '));
        EXPECT_GT(Made().width(lines[i] + U" " + next, face), room) << dialogslib::Utf8(lines[i]);
    }
}

// One paragraph with no line breaks, about 195 letters: at 9 per letter it is wider than the 1024
// screen, so it must wrap, and joined back with single spaces it must equal itself.
const std::u32string kLong =
    U"Предыдущая транзакция не была завершена, связь с банком прервана; проверьте чек и выполните отмену "
    U"операции до начала следующей, иначе сумма будет списана с карты покупателя дважды и без возврата";

// count copies joined by single spaces; 20 copies of kLong are taller than the screen.
std::u32string Times(const std::u32string& text, int count) {
    std::u32string out;
    for (int i = 0; i < count; ++i) out += (out.empty() ? U"" : U" ") + text;
    return out;
}

// Items are numbered from 1, so Items(30) gives picks Pick0 to Pick29.
std::vector<std::u32string> Items(int count) {
    std::vector<std::u32string> items;
    for (int i = 1; i <= count; ++i) items.push_back(U"Счёт " + dialogslib::Decode(std::to_string(i)));
    return items;
}

struct DialogCase {
    const char* what;
    DialogView view;
    std::set<std::string> targets;
};
// Lets gtest name each parameter by its what text in failure output.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.what; }

class Dialogs : public ::testing::TestWithParam<DialogCase> {};

TEST_P(Dialogs, FitTheirTextAndOfferEveryChoiceToAFinger) {
    const Picture picture = ArrangeDialog(GetParam().view, Made());
    ExpectWhole(picture);
    EXPECT_EQ(Targets(picture), GetParam().targets);
    ExpectFilled(picture, Face::Text);
}

// Entry dialogs offer the digits and the three editing keys, but no arrows.
const std::set<std::string> kEntryTargets{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Backspace", "Enter", "Escape"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, Dialogs,
    ::testing::Values(
        DialogCase{"warning", Warning(U"Не извлекайте карту"), {"Enter"}},
        DialogCase{"long warning", Warning(kLong), {"Enter"}},
        DialogCase{"yes/no", YesNo(U"ДА/НЕТ?", U"Подтвердите сумму"), {"Pick0", "Pick1"}},
        DialogCase{"long yes/no", YesNo(kLong, kLong), {"Pick0", "Pick1"}},
        // Longer than the screen: the answers stay, the end of the text goes.
        DialogCase{"yes/no longer than the screen", YesNo(U"ДА/НЕТ?", Times(kLong, 20)),
                   {"Pick0", "Pick1"}},
        DialogCase{"menu", Menu(U"Выберите счёт", Items(3)),
                   {"Pick0", "Pick1", "Pick2", "Escape"}},
        DialogCase{"menu with a long item", Menu(U"Меню", {U"Короткий", kLong}),
                   {"Pick0", "Pick1", "Escape"}},
        // Longer than the screen: the part round the marker and the arrows.
        DialogCase{"long menu, top", Menu(U"Меню", Items(30)),
                   {"Pick0", "Pick1", "Pick2", "Pick3", "Pick4", "Pick5", "Pick6", "Pick7", "Pick8", "Pick9", "Up",
                    "Down", "Escape"}},
        DialogCase{"long menu, marker below", Menu(U"Меню", Items(30), 25),
                   {"Pick20", "Pick21", "Pick22", "Pick23", "Pick24", "Pick25", "Pick26", "Pick27", "Pick28",
                    "Pick29", "Up", "Down", "Escape"}},
        DialogCase{"amount entry", Entry(U"Введите сумму", U"0"), kEntryTargets},
        DialogCase{"safe entry with hints", Entry(U"ПИН", U"", {U"Четыре цифры", kLong}), kEntryTargets},
        DialogCase{"entry with a long text", Entry(U"Комментарий", std::u32string(99, U'Ж')), kEntryTargets}));

// On every screen from 800x600 up, the dialog stands above the status
// window, both whole on the screen: neither hides the other.
TEST(ScreenGeometry, TheDialogNeverCoversTheStatus) {
    // The tallest and widest of the dialogs above, to be fitted above the status on each screen.
    const std::vector<DialogView> views = {
        YesNo(kLong, Times(kLong, 20)),           Menu(U"Меню", Items(30), 25),
        Menu(U"Меню", {U"Короткий", kLong}),       Entry(U"Введите сумму", U"0"),
        Entry(U"ПИН", U"", {U"Четыре цифры", kLong}), Warning(kLong)};
    const struct Screen {
        int w, h;
    } screens[] = {{800, 600}, {1024, 768}, {1280, 800}, {1280, 1024}};
    for (const Screen& screen : screens) {
        Measure measure = Made();
        measure.screenW = screen.w;
        measure.screenH = screen.h;
        // The status is arranged once per screen; only its height goes into the plan.
        const Picture status = ArrangeStatus(U"ОПЕРАЦИЯ: ОПЛАТА\nСУММА: 10.00", U"Вставьте карту", false, measure);
        const ScreenPlan plan{screen.h, status.h};
        EXPECT_LE(plan.StatusTop() + status.h, screen.h);
        for (const DialogView& view : views) {
            SCOPED_TRACE(std::to_string(screen.w) + "x" + std::to_string(screen.h) + " " +
                         dialogslib::Utf8(view.title));
            Measure room = measure;
            // The dialog is arranged for the height the plan leaves above the status, not the
            // whole screen.
            room.screenH = plan.DialogRoom();
            const Picture dialog = ArrangeDialog(view, room);
            const int top = plan.DialogTop(dialog.h);
            EXPECT_GE(top, 0);
            // The dialog must end at or above the status window's top, so neither covers the
            // other.
            EXPECT_LE(top + dialog.h, plan.StatusTop());
            EXPECT_LE(dialog.w, screen.w);
        }
    }
}

TEST(DialogGeometry, AnEntryStartsWithItsPromptNotAnEmptyTitle) {
    const Picture picture = ArrangeDialog(Entry(U"Введите сумму чаевых", U"0"), Made());
    ASSERT_FALSE(picture.pieces.empty());
    EXPECT_EQ(picture.pieces.front().face, Face::Text);
    // With no title, the prompt is the first piece and sits one padding below the window's top.
    EXPECT_EQ(picture.pieces.front().box.y, Padding());
    EXPECT_EQ(picture.pieces.front().lines, std::vector<std::u32string>{U"Введите сумму чаевых"});
}

TEST(DialogGeometry, TheFieldShowsTheEndOfALongText) {
    // 6 + 95 + 5 = 106 letters, too wide for one field line, so the field keeps a shorter tail
    // ending in "конец".
    const std::u32string text = U"начало" + std::u32string(95, U'Ж') + U"конец";
    const Picture picture = ArrangeDialog(Entry(U"Комментарий", text), Made());
    const auto field = LinesOf(picture, Face::InitialField);
    ASSERT_EQ(field.size(), 1u);
    EXPECT_LT(field[0].size(), text.size());
    EXPECT_EQ(text.substr(text.size() - field[0].size()), field[0]);
}

TEST(DialogGeometry, ALongTextIsShownWholeAtTheScreensWidth) {
    const Picture picture = ArrangeDialog(Warning(kLong), Made());
    // A text too wide for the screen takes the full width the screen margins allow.
    EXPECT_EQ(picture.w, 1024 - 2 * kScreenMargin);
    EXPECT_EQ(Joined(LinesOf(picture, Face::Text)), kLong);
}

TEST(StatusGeometry, EveryLineOfTheStatusAndTheMessageHasItsOwnRow) {
    // The trailing newline must not add an empty row: only two status lines come back.
    const Picture picture = ArrangeStatus(U"ОПЕРАЦИЯ: ОПЛАТА\nСУММА: 10.00\n", kLong, true, Made());
    ExpectWhole(picture);
    EXPECT_EQ(LinesOf(picture, Face::StatusLine), (std::vector<std::u32string>{U"ОПЕРАЦИЯ: ОПЛАТА", U"СУММА: 10.00"}));
    EXPECT_EQ(Joined(LinesOf(picture, Face::Error)), kLong);
    ExpectFilled(picture, Face::Error);
    // A status window offers nothing to press.
    EXPECT_TRUE(Targets(picture).empty());
}

TEST(DisplayGeometry, TheKeypadShowsOnlyWhileTheTerminalWaitsForAKey) {
    // A display of 16 columns of 15 and 4 rows of 28; while a key is awaited, the keypad of 15
    // keys is laid out below it.
    const Picture waiting = ArrangeDisplay(16 * 15, 4 * 28, true, Made());
    ExpectWhole(waiting);
    EXPECT_EQ(Targets(waiting), (std::set<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Backspace",
                                                      "Enter", "Escape", "Up", "Down"}));
    for (const Piece& piece : waiting.pieces) EXPECT_GE(piece.box.y, 4 * 28 + Padding()) << "under the display";
    const Picture showing = ArrangeDisplay(16 * 15, 4 * 28, false, Made());
    // Without the keypad there are no pieces, and the height is the display plus one padding above
    // and below.
    EXPECT_TRUE(showing.pieces.empty());
    EXPECT_EQ(showing.h, 4 * 28 + 2 * Padding());
}

}  // namespace
}  // namespace fltkdialogs
