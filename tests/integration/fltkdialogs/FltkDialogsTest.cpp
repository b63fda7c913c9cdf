// libdialogs-fltk.so under Xvfb: the driver plays calls, the test presses
// keys on the windows and clicks them as the cashier would (XTEST; a touch
// screen gives the same pointer events) and keeps screenshots of every kind
// of window for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "DialogsOperation.h"
#include "DialogViews.h"
#include "DialogsRun.h"
#include "Geometry.h"
#include "VirtualDisplay.h"
#include "dialogslib/OperatorText.h"
#include "ri/Cp1251.h"

namespace dialogstest {
namespace {

namespace xdo = testsupport::xdo;
using dialogslib::DialogView;
using dialogslib::Key;
using namespace testsupport::views;

// The windows' arrangement worked out here, with any font: the texts of the
// tests are short enough that the window keeps its least width and breaks no
// line, so the library's own arrangement is the same.
fltkdialogs::Measure AnyFont() {
    fltkdialogs::Measure measure;
    // Widths are counted in characters, so the arrangement depends only on the lengths of the
    // texts; Press relies on it matching the real window, which the short texts of these tests
    // keep true.
    measure.width = [](std::u32string_view text, fltkdialogs::Face) { return static_cast<int>(text.size()); };
    measure.screenW = 1024;  // VirtualDisplay's screen
    measure.screenH = 768;
    return measure;
}

// Keys match when kind, character and choice all agree: Key::Pick(0) and Key::Pick(1) differ only
// by choice, and Key::Char(U'2') and Key::Char(U'5') only by character.
bool SameKey(const Key& a, const Key& b) {
    return a.kind == b.kind && a.character == b.character && a.choice == b.choice;
}

// A press on a window: a target by the key it stands for (worked out with
// the menu's marker where marked says), or a key of X.
struct Touch {
    // Empty for a touch made with Typed: then xkey is sent as a key of X and nothing is arranged
    // or pressed.
    std::optional<Key> key;
    std::string xkey;
    // The menu marker's index set on the view before it is arranged, so that a long menu's arrows
    // are looked for where they stand with the marker there.
    std::size_t marked = 0;
    bool slideOff = false;  // the finger slides off before it lets go
};
// On and SlideOff press a target for a key; Typed sends a key of X instead of pressing anything.
Touch On(Key key, std::size_t marked = 0) { return {key, {}, marked, false}; }
Touch SlideOff(Key key) { return {key, {}, 0, true}; }
Touch Typed(std::string xkey) { return {std::nullopt, std::move(xkey), 0, false}; }

// Waits until the window has the picture's size (exact: the same size; else
// at least as large, the picture centred across the window and at its
// bottom: the display's keypad sits under a display of any size); the size.
xdo::Size Arranged(unsigned long window, const fltkdialogs::Picture& picture, bool exact) {
    xdo::Size size;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        size = xdo::SizeOf(window);
        // With exact set, both sides must match. Otherwise a window of 320x260 passes for a
        // picture of 300x200, because the display may grow around its keypad.
        return exact ? size.w == picture.w && size.h == picture.h : size.w >= picture.w && size.h >= picture.h;
    }, 10000)) << "window " << size.w << "x" << size.h << ", arranged " << picture.w << "x" << picture.h;
    // On a timeout the last size read is still returned after the failure is recorded, so the
    // press is still tried and reports its own failure.
    return size;
}

// Presses the target of the picture that stands for the touch's key.
void Press(unsigned long window, const fltkdialogs::Picture& picture, xdo::Size size, const Touch& touch) {
    // Centres the picture across the window and puts it at the bottom. For a window of 320x260 and
    // a picture of 300x200, dx is 10 and dy is 60; for an exact size both are 0.
    const int dx = (size.w - picture.w) / 2;
    const int dy = size.h - picture.h;
    for (const auto& piece : picture.pieces) {
        // Pieces without a key, such as texts, are skipped; only the first piece for the key is
        // pressed.
        if (!piece.key || !SameKey(*piece.key, *touch.key)) continue;
        // Presses the middle of the piece's box, shifted by the picture's offset in the window.
        const int x = dx + piece.box.x + piece.box.w / 2;
        const int y = dy + piece.box.y + piece.box.h / 2;
        // The yes/no step expects a slid-off touch to give no answer, so the next touch on the
        // same window still decides it.
        if (touch.slideOff) xdo::Slide(window, x, y, 2, 2);
        else xdo::Click(window, x, y);
        return;
    }
    // Reached when the arrangement has no piece for that key, for example a menu arrow that is not
    // shown at that marker position.
    ADD_FAILURE() << "no target for the key";
}

const Key kEnter = Key::Of(Key::Kind::Enter);
const Key kEscape = Key::Of(Key::Kind::Escape);

class FltkDialogs : public ::testing::Test {
protected:
    // The output file receives the driver's result lines, and run_ reads them from there.
    testsupport::ProgramOptions Options(const std::string& output) const {
        testsupport::ProgramOptions options;
        options.env = {"LANG=C.UTF-8"};
        options.newSession = true;
        options.output = output;
        return options;
    }
    // The script always runs between an init line and a close line, so Finish can expect the
    // driver to exit.
    void Start(const std::string& script) {
        driver_ = std::make_unique<testsupport::Program>(
            run_.Command(DIALOGS_FLTK_LIBRARY, Line({"init"}) + script + Line({"close"})), Options(dir_ / "out"));
    }
    void Finish() {
        // Finished and the exit line come from the driver's output through run_, so a driver that
        // hangs fails here and prints its raw output.
        ASSERT_TRUE(run_.Finished()) << run_.Raw();
        EXPECT_EQ(run_.Get("exit"), "0") << run_.Raw();
    }

    // The display comes first and is destroyed last, so the windows' server outlives the driver;
    // run_ must follow dir_, because it is built from it.
    testsupport::VirtualDisplay display_;
    TempDir dir_;
    DialogsRun run_{dir_};
    std::unique_ptr<testsupport::Program> driver_;
};

struct Step {
    const char* windowClass;
    std::string typed;              // typed first, as it stands
    std::vector<std::string> keys;  // then these keys
    const char* verb;               // the result line it gives
    // Which result line of that verb is meant, counted from 0 in script order: the two yesno lines
    // are 0 and 1.
    int nth;
    std::string result;
};

TEST_F(FltkDialogs, EveryKindOfWindowIsAnsweredByKeysAndCloses) {
    Start(Line({"warning", "60000", "Do not remove the card"}) + Line({"yesno", "60000", "CONFIRM", "Sure?"}) +
          Line({"yesno", "60000", "CONFIRM", "Really?"}) +
          Line({"menu", "60000", "Account", "Cheque", "Savings", "Credit"}) +
          Line({"menu", "60000", "Account", "Cheque", "Savings"}) + Line({"edit", "60000", "Tip amount", "0"}) +
          Line({"safeedit", "60000", "PIN", "", "1", "Four digits", ""}) +
          Line({"edit", "60000", "Comment", "keep"}) + Line({"open"}) +
          Line({"print", "0", "0", "0", "INSERT CARD"}) + Line({"key", "60000"}));
    // Each step answers the next window in the order of the script. For example, Down, Down,
    // Return from the first of three menu items gives 3; BackSpace after typing 1234 leaves 123;
    // Escape on the Comment edit gives -2 and flag 1 and returns the initial text "keep".
    const Step steps[] = {
        {"orvan-warning", "", {"Return"}, "warning", 0, "0\tflag=0"},
        {"orvan-yesno", "", {"Right", "Return"}, "yesno", 0, "0\tflag=0"},
        {"orvan-yesno", "", {"y"}, "yesno", 1, "1\tflag=0"},
        {"orvan-menu", "", {"Down", "Down", "Return"}, "menu", 0, "3\tflag=0"},
        {"orvan-menu", "", {"2"}, "menu", 1, "2\tflag=0"},
        {"orvan-entry", "1234", {"BackSpace", "Return"}, "edit", 0, "0\tflag=0\t" + Hex("123")},
        {"orvan-entry", "4321", {"Return"}, "safeedit", 0, "0\tflag=0\t" + Hex("4321")},
        {"orvan-entry", "x", {"Escape"}, "edit", 1, "-2\tflag=1\t" + Hex("keep")},
        {"orvan-display", "", {"Up"}, "key", 0, "38"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.verb) + " " + std::to_string(step.nth));
        // Waiting for the focus as well as the window makes sure the keys reach this window and
        // not the one before it.
        const unsigned long window = xdo::WaitForFocusedClass(step.windowClass);
        ASSERT_NE(window, 0u) << run_.Raw();
        if (!step.typed.empty()) xdo::Type(step.typed);
        xdo::Keys(step.keys);
        // Results come in asynchronously from the driver's output, so the test polls until the
        // line exists before comparing it.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !run_.Get(step.verb, step.nth).empty(); })) << run_.Raw();
        EXPECT_EQ(run_.Get(step.verb, step.nth), step.result);
        // The display window stays open after a key, so only dialogs are expected to close here.
        // The display and the status window must be gone only after close, which the last line
        // checks.
        if (std::string(step.windowClass) != "orvan-display") {
            EXPECT_TRUE(xdo::WaitGoneClass(step.windowClass, window)) << step.windowClass;
        }
    }
    Finish();
    for (const char* windowClass : {"orvan-display", "orvan-status"}) EXPECT_TRUE(xdo::WaitGoneClass(windowClass));
}

// A dialog, or (without a view) the terminal's display waiting for a key,
// answered by presses.
struct PointerStep {
    const char* windowClass;
    // Empty for the terminal's display, which is arranged with ArrangeDisplay instead of from a
    // dialog view.
    std::optional<DialogView> view;
    std::vector<Touch> touches;
    const char* verb;
    int nth;
    std::string result;
};

// The driver line for a menu titled Account with the items "Item 1" to "Item N"; MenuItems builds
// the same texts for the view, so that the arranged picture matches the window.
std::vector<std::string> MenuLine(int items) {
    std::vector<std::string> line{"menu", "60000", "Account"};
    for (int i = 1; i <= items; ++i) line.push_back("Item " + std::to_string(i));
    return line;
}

std::vector<std::u32string> MenuItems(int items) {
    std::vector<std::u32string> lines;
    for (int i = 1; i <= items; ++i) lines.push_back(dialogslib::Decode("Item " + std::to_string(i)));
    return lines;
}

TEST_F(FltkDialogs, EveryKindOfWindowIsAnsweredByThePointer) {
    Start(Line({"warning", "60000", "Do not remove the card"}) + Line({"yesno", "60000", "CONFIRM", "Sure?"}) +
          Line({"yesno", "60000", "CONFIRM", "Really?"}) + Line(MenuLine(3)) + Line(MenuLine(3)) +
          Line(MenuLine(12)) + Line(MenuLine(12)) + Line({"edit", "60000", "Tip amount", "0"}) +
          Line({"safeedit", "60000", "PIN", "", "1", "Four digits", ""}) +
          Line({"edit", "60000", "Comment", "keep"}) + Line({"open"}) +
          Line({"print", "0", "0", "0", "INSERT CARD"}) + Line({"key", "60000"}) + Line({"key", "60000"}) +
          Line({"key", "60000"}));
    const auto menu3 = Menu(U"Account", MenuItems(3));
    const auto menu12 = Menu(U"Account", MenuItems(12));
    // Ten presses of the X key Down move the marker of the 12-item menu from index 0 to index 10,
    // where the on-screen arrows are then found.
    std::vector<Touch> tenDown(10, Typed("Down"));
    // Appends more to a copy of touches, so tenDown can be used as the start of both long-menu
    // steps.
    auto then = [](std::vector<Touch> touches, std::vector<Touch> more) {
        touches.insert(touches.end(), more.begin(), more.end());
        return touches;
    };
    // In the first long menu, Up at marker 10 moves to index 9, Up at marker 9 moves to index 8,
    // and Return answers 9. In the second, Down at marker 10 moves to index 11 and answers 12. On
    // the display, Enter, Up and '5' give 13, 38 and 53.
    const PointerStep steps[] = {
        {"orvan-warning", Warning(U"Do not remove the card"), {On(kEnter)}, "warning",
         0, "0\tflag=0"},
        // A finger that slides off the answer gives nothing.
        {"orvan-yesno", YesNo(U"CONFIRM", U"Sure?"), {SlideOff(Key::Pick(1)), On(Key::Pick(0))},
         "yesno", 0, "1\tflag=0"},
        {"orvan-yesno", YesNo(U"CONFIRM", U"Really?"), {On(Key::Pick(1))}, "yesno", 1,
         "0\tflag=0"},
        {"orvan-menu", menu3, {On(Key::Pick(2))}, "menu", 0, "3\tflag=0"},
        {"orvan-menu", menu3, {On(kEscape)}, "menu", 1, "-1\tflag=1"},
        // Longer than the screen: the arrows under it move the marker.
        {"orvan-menu", menu12, then(tenDown, {On(Key::Of(Key::Kind::Up), 10), On(Key::Of(Key::Kind::Up), 9),
                                              Typed("Return")}), "menu", 2, "9\tflag=0"},
        {"orvan-menu", menu12, then(tenDown, {On(Key::Of(Key::Kind::Down), 10), Typed("Return")}), "menu", 3,
         "12\tflag=0"},
        {"orvan-entry", Entry(U"Tip amount"),
         {On(Key::Char(U'2')), On(Key::Char(U'5')), On(Key::Of(Key::Kind::Backspace)), On(Key::Char(U'7')),
          On(kEnter)},
         "edit", 0, "0\tflag=0\t" + Hex("27")},
        {"orvan-entry", Entry(U"PIN", U"", {U"Four digits"}),
         {On(Key::Char(U'4')), On(Key::Char(U'3')), On(Key::Char(U'2')), On(Key::Char(U'1')), On(kEnter)},
         "safeedit", 0, "0\tflag=0\t" + Hex("4321")},
        {"orvan-entry", Entry(U"Comment"), {On(kEscape)}, "edit", 1, "-2\tflag=1\t" + Hex("keep")},
        {"orvan-display", std::nullopt, {On(kEnter)}, "key", 0, "13"},
        {"orvan-display", std::nullopt, {On(Key::Of(Key::Kind::Up))}, "key", 1, "38"},
        {"orvan-display", std::nullopt, {On(Key::Char(U'5'))}, "key", 2, "53"},
    };
    for (const PointerStep& step : steps) {
        // Used both as the trace name and in the screenshot's file name, for example yesno1.
        const std::string name = std::string(step.verb) + std::to_string(step.nth);
        SCOPED_TRACE(name);
        const unsigned long window = xdo::WaitForFocusedClass(step.windowClass);
        ASSERT_NE(window, 0u) << run_.Raw();
        // One screenshot per step, taken before the first press. A failed save returns an empty
        // path and is tried again before the next pointer touch.
        bool shot = false;
        for (const Touch& touch : step.touches) {
            if (!touch.key) {
                xdo::Keys({touch.xkey});
                continue;
            }
            fltkdialogs::Picture picture;
            // Each touch arranges the picture again with its own marker, because the arrows of a
            // long menu depend on where the marker is.
            if (step.view) {
                DialogView view = *step.view;
                view.marked = touch.marked;
                picture = fltkdialogs::ArrangeDialog(view, AnyFont());
            } else {
                picture = fltkdialogs::ArrangeDisplay(0, 0, true, AnyFont());
            }
            // Only dialogs have their exact arranged size; the display is checked only to be at
            // least as large.
            const xdo::Size size = Arranged(window, picture, step.view.has_value());
            if (!shot) shot = !testsupport::SaveScreenshot(0, "fltkdialogs/pointer-" + name).empty();
            Press(window, picture, size, touch);
        }
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !run_.Get(step.verb, step.nth).empty(); })) << run_.Raw();
        EXPECT_EQ(run_.Get(step.verb, step.nth), step.result);
        // Only dialogs close once they are answered; the display stays up for the next key.
        if (step.view) {
            EXPECT_TRUE(xdo::WaitGoneClass(step.windowClass, window)) << step.windowClass;
        }
    }
    Finish();
}

TEST_F(FltkDialogs, DialogsEndByTimeout) {
    // Each line waits 300 ms and nobody answers, so each result is the library's answer to a
    // timeout.
    Start(Line({"warning", "300", "Do not remove the card"}) + Line({"key", "300"}) +
          Line({"menu", "300", "Account", "Cheque"}) + Line({"yesno", "300", "CONFIRM", "Sure?"}));
    Finish();
    EXPECT_EQ(run_.Get("warning"), "0\tflag=0");
    EXPECT_EQ(run_.Get("key"), "0");
    // A menu that times out gives -1 with flag 0, while Escape in the pointer test gives -1 with
    // flag 1.
    EXPECT_EQ(run_.Get("menu"), "-1\tflag=0");
    EXPECT_EQ(run_.Get("yesno"), "0\tflag=0");
}

// Texts long enough to be broken, a long error under the status: each
// window saved as the cashier sees it.
TEST_F(FltkDialogs, ScreenshotsOfEveryKindOfWindow) {
    const std::string dir = testsupport::ArtifactsFolder() + "/fltkdialogs";
    // The texts are converted with ri::cp1251 before they go onto driver lines, the same as the
    // status, error and display lines below.
    constexpr auto question = ri::cp1251(
        "Предыдущая транзакция не была завершена, связь с банком прервана. Выполнить отмену операции "
        "до начала следующей? Иначе сумма может быть списана с карты покупателя дважды.");
    Start(Line({"status", ri::cp1251("ПРОВЕДЕНИЕ ТРАНЗАКЦИИ.").str()}) +
          Line({"error", ri::cp1251("Нет связи с банком: терминал не ответил за 30 секунд, проверьте кабель "
                                    "и настройки сети кассы, затем повторите операцию").str()}) +
          Line({"open"}) + Line({"print", "0", "0", "0", ri::cp1251("  ВСТАВЬТЕ КАРТУ").str()}) +
          Line({"print", "2", "0", "0", ri::cp1251("СУММА:").str()}) +
          Line({"print", "2", "8", "1", "10.00 RUB"}) + Line({"redraw"}) + Line({"key", "60000"}) +
          Line({"menu", "60000", ri::cp1251("Выберите счёт").str(), ri::cp1251("Чековый").str(),
                ri::cp1251("Сберегательный").str(), ri::cp1251("Кредитный").str()}) +
          Line({"yesno", "60000", ri::cp1251("ДА/НЕТ?").str(), question.str()}) +
          Line({"safeedit", "60000", ri::cp1251("Введите сумму чаевых").str(), "0", "2",
                ri::cp1251("Не больше 1000 рублей").str(), ""}) +
          Line({"warning", "60000", ri::cp1251("Не извлекайте карту до окончания операции").str()}));
    struct Shot {
        const char* windowClass;
        const char* file;
        std::vector<std::string> keys;
    };
    const Shot shots[] = {{"orvan-display", "display", {"Return"}}, {"orvan-menu", "menu", {"Down", "Return"}},
                          {"orvan-yesno", "yesno", {"n"}},         {"orvan-entry", "entry", {"2", "5", "Return"}},
                          {"orvan-warning", "warning", {"space"}}};
    // Each window is saved once it has the focus and is then answered by keys, which brings up the
    // next window of the script.
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        ASSERT_NE(xdo::WaitForFocusedClass(shot.windowClass), 0u) << run_.Raw();
        const std::string file = dir + "/" + shot.file + ".png";
        // Retried until the screen is saved; a window that has the focus may not be fully drawn
        // yet.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::SavePng(0, file); }));
        // More than 1000 bytes rules out an empty or almost empty file.
        EXPECT_GT(std::filesystem::file_size(file), 1000u);
        xdo::Keys(shot.keys);
    }
    Finish();
    // The keys above give these results: Return on the display gives 13, Down then Return gives
    // the second item, n gives 0, and 2, 5, Return gives 25.
    EXPECT_EQ(run_.Get("key"), "13");
    EXPECT_EQ(run_.Get("menu"), "2\tflag=0");
    EXPECT_EQ(run_.Get("yesno"), "0\tflag=0");
    EXPECT_EQ(run_.Get("safeedit"), "0\tflag=0\t" + Hex("25"));
    EXPECT_EQ(run_.Get("warning"), "0\tflag=0");
}

class FltkWithoutDisplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FltkWithoutDisplay, AbsentOperatorAnswersAtOnce) {
    TempDir dir;
    DialogsRun run(dir);
    testsupport::ProgramOptions options;
    options.newSession = true;
    options.output = dir / "out";
    // An empty parameter unsets DISPLAY; any other value is used as the DISPLAY that names the
    // server.
    if (*GetParam()) options.env = {std::string("DISPLAY=") + GetParam()};
    else options.unset = {"DISPLAY"};
    testsupport::Program driver(run.Command(DIALOGS_FLTK_LIBRARY, Line({"init"}) + kAbsentScript + Line({"close"})),
                                options);
    // With no window to show, the driver must finish by itself, and each call gives the answer
    // ExpectAbsentAnswers expects.
    ASSERT_TRUE(run.Finished()) << run.Raw();
    ExpectAbsentAnswers(run);
}

// No DISPLAY at all, and one that names no server.
INSTANTIATE_TEST_SUITE_P(Displays, FltkWithoutDisplay, ::testing::Values("", ":0.9999"));

// ---- with the real engine

// A purchase through the engine, its dialogs answered by keys and then by
// the pointer; the status window shows the operation and the amount on two
// lines.
TEST_F(FltkDialogs, PurchaseDialogsAreAnsweredInWindows) {
    const struct {
        const char* windowClass;
        DialogView view;
        std::vector<std::string> keys;  // keys of X, or
        std::vector<Key> targets;       // the targets pressed instead
    } steps[] = {
        {"orvan-menu", Menu(U"Account", {U"Cheque", U"Savings", U"Credit"}), {"3"}, {Key::Pick(2)}},
        {"orvan-yesno", YesNo(U"ДА/НЕТ?", U"Confirm the amount?"), {"n"}, {Key::Pick(1)}},
        {"orvan-entry", Entry(U"Tip amount", U"0"), {"2", "5", "Return"}, {Key::Char(U'2'), Key::Char(U'5'), kEnter}},
        {"orvan-warning", Warning(U"Do not remove the card"), {"space"}, {kEnter}},
    };
    // The same purchase is run twice, first answered by keys and then by the pointer, and it must
    // end with the same answers both times.
    for (const bool pointer : {false, true}) {
        SCOPED_TRACE(pointer ? "by the pointer" : "by keys");
        // Each pass has its own operation, and the till program writes its output under the
        // operation's root.
        testsupport::DialogsOperation operation(DIALOGS_FLTK_LIBRARY, "purchase-dialogs");
        testsupport::Program till(operation.Command(), Options(operation.Root() / "till.out"));
        for (const auto& step : steps) {
            SCOPED_TRACE(step.windowClass);
            const unsigned long window = xdo::WaitForFocusedClass(step.windowClass);
            ASSERT_NE(window, 0u) << operation.Record();
            if (!pointer) {
                xdo::Keys(step.keys);
                continue;
            }
            const fltkdialogs::Picture picture = fltkdialogs::ArrangeDialog(step.view, AnyFont());
            const xdo::Size size = Arranged(window, picture, true);
            // Skips the six characters of "orvan-", so the files are named purchase-menu,
            // purchase-yesno and so on.
            testsupport::SaveScreenshot(0, std::string("fltkdialogs/purchase-") + (step.windowClass + 6));
            for (const Key& key : step.targets) Press(window, picture, size, On(key));
        }
        ASSERT_TRUE(operation.Finished()) << operation.Record();
        EXPECT_TRUE(operation.Wait().ok) << operation.Record();
        EXPECT_EQ(operation.Rc(), "0");
        // The operation's record holds 2 for the third menu item, 0 for the No answer, and the
        // entry's result 0 and the amount 25 separated by an ESC byte.
        EXPECT_EQ(operation.AnswerTo("MENU:"), "2");
        EXPECT_EQ(operation.AnswerTo("YESNO:"), "0");
        EXPECT_EQ(operation.AnswerTo("AMOUNTENTRY:"), "0\x1B" "25");
    }
}

TEST_F(FltkDialogs, AdminMenuIsAnsweredWithArrowsAndEnter) {
    testsupport::DialogsOperation operation(DIALOGS_FLTK_LIBRARY, "admin-menu");
    testsupport::Program till(operation.Command(), Options(operation.Root() / "till.out"));
    ASSERT_NE(xdo::WaitForFocusedClass("orvan-menu"), 0u) << operation.Record();
    xdo::Keys({"Down", "Return"});
    ASSERT_TRUE(operation.Finished()) << operation.Record();
    EXPECT_TRUE(operation.Wait().ok) << operation.Record();
    // Down then Return from the first item of the admin menu is recorded as 1.
    EXPECT_EQ(operation.AnswerTo("MENU:"), "1");
}

TEST(FltkOperationWithoutDisplay, CompletesWithTheAbsentOperatorsAnswers) {
    for (const char* scenario : {"purchase-dialogs", "admin-menu"}) {
        SCOPED_TRACE(scenario);
        testsupport::DialogsOperation operation(DIALOGS_FLTK_LIBRARY, scenario);
        testsupport::ProgramOptions options;
        options.newSession = true;
        // Without DISPLAY the library shows no window, and both scenarios must still end with rc
        // 0, with their menu answered -1.
        options.unset = {"DISPLAY"};
        options.output = operation.Root() / "till.out";
        testsupport::Program till(operation.Command(), options);
        ASSERT_TRUE(operation.Finished()) << operation.Record();
        EXPECT_TRUE(operation.Wait().ok) << operation.Record();
        EXPECT_EQ(operation.Rc(), "0");
        EXPECT_EQ(operation.AnswerTo("MENU:"), "-1");
    }
}

}  // namespace
}  // namespace dialogstest
