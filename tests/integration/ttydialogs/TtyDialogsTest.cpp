// libdialogs.so on a real terminal: the driver plays calls inside tmux, the
// test reads the screen and types as the cashier would.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DialogsRun.h"
#include "ElfSymbols.h"
#include "Tmux.h"
#include "ri/Cp1251.h"

namespace dialogstest {
namespace {

using testsupport::Tmux;

// Passed as each terminal's environment, and as the driver's in the test without a terminal, so
// the screen is read and typed in UTF-8; the Cyrillic and UTF-8 entry checks compare screen text
// as UTF-8 bytes.
constexpr const char* kUtf8 = "LANG=C.UTF-8";

// Each test owns a temporary folder, one driver run bound to it, and at most one tmux session.
// Finish prints tmux_'s screen when the run has not finished, so every test that calls Finish
// first sets tmux_, either through Start or directly.
class TtyDialogs : public ::testing::Test {
protected:
    // Plays script in a terminal; the library is started and closed around
    // it, after the lines of before.
    Tmux& Start(const std::string& script, const std::string& before = "") {
        // The lines of before come ahead of init, so a test can change the driver's state before
        // the library starts; the script always sits between init and close.
        tmux_ = std::make_unique<Tmux>(
            dir_, run_.Command(DIALOGS_LIBRARY, before + Line({"init"}) + script + Line({"close"})),
            std::vector<std::string>{kUtf8});
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
        // returning void and this one returns a reference.
        EXPECT_TRUE(tmux_->Started());
        return *tmux_;
    }
    // Waits for the end and checks what every run must leave: the terminal's
    // modes as they were, nothing on the program's own streams.
    void Finish() {
        // Fatal, so no later check reads the results of a run that is still going; on failure the
        // raw output and the screen show where it stopped.
        ASSERT_TRUE(run_.Finished()) << run_.Raw() << tmux_->Screen();
        EXPECT_EQ(run_.Get("termios"), "same") << run_.Raw();
        EXPECT_EQ(run_.Stdout(), "");
        EXPECT_EQ(run_.Stderr(), "");
    }

    // dir_ is declared before run_ because members are built in declaration order and run_ is
    // constructed from dir_.
    TempDir dir_;
    DialogsRun run_{dir_};
    std::unique_ptr<Tmux> tmux_;
};

struct KeysCase {
    const char* what;
    std::vector<std::string> keys;  // tmux key names
    // Menu and yes/no results read as value, tab, then flag=0 or flag=1; key requests give only
    // the code.
    std::string result;             // the call's result line after the verb
};
// Lets gtest name each parameterised case by its description instead of dumping the struct's
// bytes.
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.what; }

class Menu : public TtyDialogs, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(Menu, IsAnsweredFromTheKeyboard) {
    // The abort flag is set to 1 first, so a case ending in flag=0 shows the menu clears it when
    // an item is chosen, not merely that it was never set.
    auto& terminal = Start(Line({"flag", "1"}) + Line({"menu", "60000", "Account", "Cheque", "Savings", "Credit"}));
    // Waiting for the last of the three numbered items means the whole menu is drawn before any
    // key is sent.
    ASSERT_TRUE(terminal.WaitFor("3. Credit")) << terminal.Screen();
    EXPECT_NE(terminal.Screen().find("Account"), std::string::npos);
    terminal.Keys(GetParam().keys);
    Finish();
    EXPECT_EQ(run_.Get("menu"), GetParam().result);
}

// From item 1, Down twice lands on 3, and Up wraps to the last item, 3. Digit 7 exceeds the three
// items and is ignored, so the following 3 chooses. Escape and Ctrl-C both return -1 with the flag
// set.
INSTANTIATE_TEST_SUITE_P(
    Keys, Menu,
    ::testing::Values(KeysCase{"arrows and Enter", {"Down", "Down", "Enter"}, "3\tflag=0"},
                      KeysCase{"Up from the top wraps round", {"Up", "Enter"}, "3\tflag=0"},
                      KeysCase{"Enter takes the first", {"Enter"}, "1\tflag=0"},
                      KeysCase{"digit", {"2"}, "2\tflag=0"},
                      KeysCase{"digit beyond the items is ignored", {"7", "3"}, "3\tflag=0"},
                      KeysCase{"Escape gives up and sets the abort flag", {"Escape"}, "-1\tflag=1"},
                      KeysCase{"Ctrl-C gives up like Escape", {"C-c"}, "-1\tflag=1"}));

class YesNo : public TtyDialogs, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(YesNo, IsAnsweredFromTheKeyboard) {
    auto& terminal = Start(Line({"yesno", "60000", "CONFIRM", "Cancel the last operation?"}));
    ASSERT_TRUE(terminal.WaitFor("Cancel the last operation?")) << terminal.Screen();
    terminal.Keys(GetParam().keys);
    Finish();
    EXPECT_EQ(run_.Get("yesno"), GetParam().result);
}

// Yes is the default, so Enter gives 1 and Right moves to no. Escape returns 0 like no but sets
// the abort flag.
INSTANTIATE_TEST_SUITE_P(Keys, YesNo,
                         ::testing::Values(KeysCase{"Y", {"y"}, "1\tflag=0"}, KeysCase{"N", {"n"}, "0\tflag=0"},
                                           KeysCase{"1", {"1"}, "1\tflag=0"}, KeysCase{"0", {"0"}, "0\tflag=0"},
                                           KeysCase{"Enter takes yes", {"Enter"}, "1\tflag=0"},
                                           KeysCase{"Right then Enter takes no", {"Right", "Enter"}, "0\tflag=0"},
                                           KeysCase{"Escape", {"Escape"}, "0\tflag=1"}));

struct EntryCase {
    const char* what;
    std::string prompt;
    std::string typed;              // typed as it stands (UTF-8)
    std::vector<std::string> keys;  // then these keys
    std::string result;             // result and flag
    // Compared as hex so that Windows-1251 bytes and cut-off lengths show plainly on failure.
    std::string buffer;             // the bytes left in the buffer
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.what; }

class Entry : public TtyDialogs, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(Entry, EditsTheBufferWithinItsLimit) {
    const auto& c = GetParam();
    // The last argument is the initial text "0"; several cases expect exactly that byte back.
    auto& terminal = Start(Line({"edit", "60000", c.prompt, "0"}));
    // Typing starts only after the dialog's Backspace hint is on screen, so no keystroke reaches
    // the terminal before the field is ready.
    ASSERT_TRUE(terminal.WaitFor("Backspace")) << terminal.Screen();
    // An empty typed string is skipped, so those cases send only the named keys.
    if (!c.typed.empty()) terminal.Type(c.typed);
    terminal.Keys(c.keys);
    Finish();
    EXPECT_EQ(run_.Get("edit"), c.result + "\t" + Hex(c.buffer));
}

const std::string kAmount = "Tip amount";
const std::string kAmountUtf8 = "Сумма чаевых";
// Limit arithmetic: 120 typed bytes keep 99. At the limit, Backspace leaves 98 and y makes 99
// again. Escape returns -2 with the flag set, and the buffer still holds the initial "0", not the
// typed 55.
INSTANTIATE_TEST_SUITE_P(
    Keys, Entry,
    ::testing::Values(
        EntryCase{"typing replaces the initial text", kAmount, "150", {"Enter"}, "0\tflag=0", "150"},
        EntryCase{"Enter keeps the initial text", kAmount, "", {"Enter"}, "0\tflag=0", "0"},
        EntryCase{"Backspace removes the last character", kAmount, "1234", {"BSpace", "BSpace", "Enter"},
                  "0\tflag=0", "12"},
        EntryCase{"Backspace first edits the initial text", kAmount, "", {"BSpace", "7", "Enter"}, "0\tflag=0", "7"},
        EntryCase{"99 bytes at most", kAmount, std::string(120, 'x'), {"Enter"}, "0\tflag=0", std::string(99, 'x')},
        EntryCase{"Backspace at the limit makes room", kAmount, std::string(120, 'x'), {"BSpace", "y", "Enter"},
                  "0\tflag=0", std::string(98, 'x') + "y"},
        EntryCase{"Cyrillic goes back in Windows-1251", kAmount, "Да", {"Enter"}, "0\tflag=0",
                  ri::cp1251("Да").str()},
        EntryCase{"Escape keeps the buffer and sets the abort flag", kAmount, "55", {"Escape"}, "-2\tflag=1", "0"}));

TEST_F(TtyDialogs, UtfEightEntryStopsAtTheLastWholeLetterWithinTheLimit) {
    auto& terminal = Start(Line({"edit", "60000", kAmountUtf8, "0"}));
    ASSERT_TRUE(terminal.WaitFor("Backspace")) << terminal.Screen();
    std::string letters;
    // Each Ж takes two bytes in UTF-8, so 60 of them are 120 bytes, well past the limit of 99.
    for (int i = 0; i < 60; ++i) letters += "Ж";
    terminal.Type(letters);
    terminal.Keys({"Enter"});
    Finish();
    std::string expected;
    for (int i = 0; i < 49; ++i) expected += "Ж";  // 98 bytes; a 50th would need 100
    EXPECT_EQ(run_.Get("edit"), "0\tflag=0\t" + Hex(expected));
}

TEST_F(TtyDialogs, SafeEntryHidesTheTextAndTakesDigitsOnly) {
    // The initial text is empty, so the buffer holds only what is typed.
    auto& terminal = Start(Line({"safeedit", "60000", "PIN", "", "3", "Four digits", "Enter to confirm"}));
    ASSERT_TRUE(terminal.WaitFor("Enter to confirm")) << terminal.Screen();
    EXPECT_NE(terminal.Screen().find("Four digits"), std::string::npos);
    // The letter a is refused, so four digits reach the field. The screen must show four stars and
    // never the digits themselves.
    terminal.Type("12a34");
    ASSERT_TRUE(terminal.WaitFor("****")) << terminal.Screen();
    EXPECT_EQ(terminal.Screen().find("1234"), std::string::npos);
    terminal.Keys({"Enter"});
    Finish();
    EXPECT_EQ(run_.Get("safeedit"), "0\tflag=0\t" + Hex("1234"));
}

// Warning and key request are each given 300 ms. The menu only appears after both have returned
// without any key, which shows the timeout ends them; the key request then reports 0.
TEST_F(TtyDialogs, WarningAndKeyRequestEndByTimeout) {
    auto& terminal = Start(Line({"warning", "300", "Do not remove the card"}) + Line({"key", "300"}) +
                           Line({"menu", "60000", "Next", "Go on"}));
    ASSERT_TRUE(terminal.WaitFor("Go on")) << terminal.Screen();
    terminal.Keys({"Enter"});
    Finish();
    EXPECT_EQ(run_.Get("warning"), "0\tflag=0");
    EXPECT_EQ(run_.Get("key"), "0");
}

// Get with an index picks the nth result of the same verb. Space closes the first warning
// normally, and Escape closes the second with the abort flag set.
TEST_F(TtyDialogs, WarningClosesOnAKeyAndEscapeSetsTheAbortFlag) {
    auto& terminal = Start(Line({"warning", "60000", "Do not remove the card"}) +
                           Line({"warning", "60000", "Card removed too early"}));
    ASSERT_TRUE(terminal.WaitFor("Do not remove the card")) << terminal.Screen();
    terminal.Keys({"Space"});
    ASSERT_TRUE(terminal.WaitFor("Card removed too early")) << terminal.Screen();
    terminal.Keys({"Escape"});
    Finish();
    EXPECT_EQ(run_.Get("warning", 0), "0\tflag=0");
    EXPECT_EQ(run_.Get("warning", 1), "0\tflag=1");
}

class KeyRequest : public TtyDialogs, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(KeyRequest, ReportsVirtualKeyCodes) {
    auto& terminal = Start(Line({"open"}) + Line({"print", "0", "0", "0", "INSERT CARD"}) +
                           Line({"print", "1", "2", "1", "AMOUNT 10.00"}) + Line({"redraw"}) + Line({"key", "60000"}));
    // Keys are sent only once the last printed line is on screen, after the redraw, so the key
    // request is the call waiting for input.
    ASSERT_TRUE(terminal.WaitFor("AMOUNT 10.00")) << terminal.Screen();
    terminal.Keys(GetParam().keys);
    Finish();
    EXPECT_EQ(run_.Get("key"), GetParam().result);
}

// The codes are Windows virtual-key numbers: Enter 13, Escape 27, Backspace 8, Up 38, Down 40. The
// letter a reports 65, the code of capital A, and the digit 7 reports 55. F5 has no code, so the
// request waits on and returns Enter's 13.
INSTANTIATE_TEST_SUITE_P(Keys, KeyRequest,
                         ::testing::Values(KeysCase{"Enter", {"Enter"}, "13"}, KeysCase{"Escape", {"Escape"}, "27"},
                                           KeysCase{"Backspace", {"BSpace"}, "8"}, KeysCase{"Up", {"Up"}, "38"},
                                           KeysCase{"Down", {"Down"}, "40"}, KeysCase{"letter", {"a"}, "65"},
                                           KeysCase{"digit", {"7"}, "55"},
                                           KeysCase{"keys without a code are passed over", {"F5", "Enter"}, "13"}));

// Texts go in as Windows-1251 bytes, while the screen is searched in UTF-8. The second menu item
// is passed unconverted, and the wait requires it to be drawn as written.
TEST_F(TtyDialogs, CyrillicInTheOperatorsCharacterSetIsShownAsCyrillic) {
    const std::string status = ri::cp1251("ПРОВЕДЕНИЕ ТРАНЗАКЦИИ.").str();
    const std::string error = ri::cp1251("ОШИБКА! Нет ответа от пин-пада").str();
    const std::string title = ri::cp1251("Выберите счёт").str();
    const std::string display = ri::cp1251("ВСТАВЬТЕ КАРТУ").str();
    auto& terminal = Start(Line({"status", status}) + Line({"error", error}) + Line({"open"}) +
                           Line({"print", "0", "0", "0", display}) +
                           Line({"menu", "60000", title, ri::cp1251("Чековый").str(), "Сберегательный"}));
    ASSERT_TRUE(terminal.WaitFor("2. Сберегательный")) << terminal.Screen();
    const std::string screen = terminal.Screen();
    for (const char* shown : {"ПРОВЕДЕНИЕ ТРАНЗАКЦИИ.", "ОШИБКА! Нет ответа от пин-пада", "Выберите счёт",
                              "1. Чековый", "ВСТАВЬТЕ КАРТУ"})
        EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;
    terminal.Keys({"1"});
    Finish();
    EXPECT_EQ(run_.Get("menu"), "1\tflag=0");
}

TEST_F(TtyDialogs, TheTerminalsScreenComesBackAfterClose) {
    auto& terminal = Start(Line({"status", "Working"}) + Line({"menu", "60000", "Account", "Cheque"}));
    ASSERT_TRUE(terminal.WaitFor("1. Cheque")) << terminal.Screen();
    terminal.Keys({"Enter"});
    Finish();
    // Polled, because the terminal's earlier screen may return a moment after the driver has
    // finished.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return terminal.Screen().find("Working") == std::string::npos; }))
        << terminal.Screen();
}

TEST_F(TtyDialogs, ASignalWhileADialogIsShownLeavesTheTerminalAsItWas) {
    auto& terminal = Start(Line({"menu", "60000", "Account", "Cheque", "Savings"}));
    ASSERT_TRUE(terminal.WaitFor("2. Savings")) << terminal.Screen();
    // SIGTERM reaches the driver while the menu waits; the run records signal 15 and no menu
    // result, and Finish still requires the terminal modes unchanged.
    ASSERT_EQ(kill(run_.ChildPid(), SIGTERM), 0);
    Finish();
    EXPECT_EQ(run_.Get("signal"), "15");
    EXPECT_EQ(run_.Get("menu"), "");
}

TEST_F(TtyDialogs, AProcessThatEndsWithoutCloseLeavesTheTerminalAsItWas) {
    auto& terminal = Start(Line({"status", "Working"}) + Line({"exit"}));
    Finish();
    EXPECT_EQ(run_.Get("exit-without-close"), "-");
    EXPECT_EQ(run_.Get("exit"), "0");
    EXPECT_EQ(run_.Get("close"), "");
    (void)terminal;
}

TEST_F(TtyDialogs, WithoutAControllingTerminalTheAbsentOperatorAnswersAtOnce) {
    testsupport::ProgramOptions options;
    options.newSession = true;
    options.env = {kUtf8, "TERM=xterm"};
    // The driver runs in a new session without tmux, so it has no controlling terminal. Finish is
    // not used because tmux_ stays empty.
    testsupport::Program driver(run_.Command(DIALOGS_LIBRARY, Line({"init"}) + kAbsentScript + Line({"close"})),
                                options);
    ASSERT_TRUE(run_.Finished()) << run_.Raw();
    EXPECT_EQ(run_.Get("termios"), "none");
    ExpectAbsentAnswers(run_);
    EXPECT_EQ(run_.Stderr(), "");
}

TEST_F(TtyDialogs, WithAnUnknownTerminalTypeTheAbsentOperatorAnswersAtOnce) {
    std::vector<std::string> command = run_.Command(DIALOGS_LIBRARY, Line({"init"}) + kAbsentScript + Line({"close"}));
    command.insert(command.begin(), {"/usr/bin/env", "TERM=no-such-terminal"});
    // Set directly rather than through Start so that env can put the unknown TERM in front of the
    // driver command; Finish can still show this session's screen.
    tmux_ = std::make_unique<Tmux>(dir_, command, std::vector<std::string>{kUtf8});
    Finish();
    ExpectAbsentAnswers(run_);
}

TEST_F(TtyDialogs, InTheTerminalsBackgroundTheAbsentOperatorAnswersAtOnce) {
    // The background line runs before init through Start's before parameter, and nothing reading
    // Working may reach the screen.
    auto& terminal = Start(kAbsentScript, Line({"background"}));
    Finish();
    ExpectAbsentAnswers(run_);
    EXPECT_EQ(terminal.Screen().find("Working"), std::string::npos);
}

TEST(DialogsLibraries, ExportTheSeventeenFunctionsAndNothingElse) {
    const std::set<std::string> expected = {
        "dllInit", "dllClose", "StatusREP", "ErrorREP", "WarningDialog", "dllYesNo", "dllStartMenu",
        "dllInfoWin", "dllEditString", "dllSafeEditString", "dllOpenI344Wnd", "dllCloseI344Wnd",
        "dllI344RedrawWindow", "dllI344KeyReq", "dllI344PrintLine", "SetCallbackFunc", "ConsoleOut"};
    for (const char* library : {DIALOGS_LIBRARY, DIALOGS_FLTK_LIBRARY}) {
        std::set<std::string> exported;
        for (const auto& name : testsupport::ExportedSymbols(library))
            if (name.rfind('_', 0) != 0) exported.insert(name);
        EXPECT_EQ(exported, expected) << library;
    }
}

}  // namespace
}  // namespace dialogstest
