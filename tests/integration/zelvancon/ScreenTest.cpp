// The client's text-mode dialogs on a real terminal: the operation's summary,
// the terminal's dialog requests answered by the cashier, the information
// lines of INFO_DIALOG, the card balance.
#include "Tmux.h"
#include "TillFixture.h"

namespace zelvancontest {
namespace {

using testsupport::Tmux;
using testsupport::WaitUntil;

// The terminal's script sends a menu, a yes/no question and an amount entry; the cashier answers
// each with keys, and the exact answers are checked through AnswerTo once the run is over.
TEST(Screen, TheCashierAnswersTheTerminalsDialogs) {
    Till till;
    // INFO_DIALOG puts the terminal's INFO line on the screen in place of the operation summary.
    till.Configure("INFO_DIALOG\n");
    till.Terminal(R"(
match *
send MENU:Account\eCheque\eSavings\eCredit
match [-0-9]*
send YESNO:Confirm the amount?
match [-0-9]*
send AMOUNTENTRY:Tip amount\e0
match [-0-9]*\e*
send INFO:9|Card accepted
expect OK
send ZIRUVA_BALANCE:1234.56\e643
expect OK
send ENDTR
expect OK
)");
    Tmux terminal(till.Dir(), till.Command({"/o1", "/a1000", "/c643", "/t4111111111111111=2812101"}), {"LANG=C.UTF-8"});
    // Waiting for the last menu item means the whole menu is drawn before the screen is read.
    ASSERT_TRUE(terminal.WaitFor("3. Credit")) << terminal.Screen();
    // The summary of the operation stays on the message line, card number masked.
    EXPECT_NE(terminal.Screen().find("ОПЕРАЦИЯ: ОПЛАТА"), std::string::npos) << terminal.Screen();
    EXPECT_EQ(terminal.Screen().find("4111111111111111"), std::string::npos) << terminal.Screen();
    // Down then Enter picks the item after the highlighted one, recorded as "1".
    terminal.Keys({"Down", "Enter"});
    ASSERT_TRUE(terminal.WaitFor("Confirm the amount?")) << terminal.Screen();
    terminal.Keys({"y"});
    ASSERT_TRUE(terminal.WaitFor("Tip amount")) << terminal.Screen();
    terminal.Type("150");
    terminal.Keys({"Enter"});
    // The balance's currency code 643 is shown as "RUR".
    ASSERT_TRUE(terminal.WaitFor("Баланс карты: 1234.56")) << terminal.Screen();
    EXPECT_NE(terminal.Screen().find("Валюта: RUR"), std::string::npos) << terminal.Screen();
    EXPECT_NE(terminal.Screen().find("9|Card accepted"), std::string::npos) << terminal.Screen();
    // Enter dismisses the balance, so the script can go on to ENDTR and the client can exit.
    terminal.Keys({"Enter"});
    // ExitCode stays empty until the shell wrapper writes "exit.txt" after the client ends.
    ASSERT_TRUE(WaitUntil([&] { return !till.ExitCode().empty(); })) << terminal.Screen();
    EXPECT_EQ(till.ExitCode(), "0");
    ASSERT_TRUE(till.Finish().ok);
    EXPECT_EQ(till.AnswerTo("MENU:"), "1");  // the second item, counted from 0
    EXPECT_EQ(till.AnswerTo("YESNO:"), "1");
    // The answer keeps the field before the escape and adds the typed amount after it.
    EXPECT_EQ(till.AnswerTo("AMOUNTENTRY:"), "0" + kEsc + "150");
}

struct InfoCase {
    const char* name;
    std::string lines;
    std::string shown;     // on the screen while the terminal's menu is up
    std::string notShown;
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class ScreenInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ScreenInfo, ShowsWhatTheConfigurationSays) {
    const InfoCase& c = GetParam();
    Till till;
    till.Configure(c.lines);
    // The "\\e" in this ordinary literal reaches the scenario as backslash-e, the same as in the
    // raw strings.
    till.Terminal("match *\nsend INFO:31|Insert the card\nexpect OK\nsend MENU:Pick\\eOne\\eTwo\nmatch *\nsend ENDTR\nexpect OK\n");
    Tmux terminal(till.Dir(), till.Command({"/o1", "/a1000", "/c643"}), {"LANG=C.UTF-8"});
    ASSERT_TRUE(terminal.WaitFor("2. Two")) << terminal.Screen();
    const std::string screen = terminal.Screen();
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    EXPECT_EQ(screen.find(c.notShown), std::string::npos) << screen;
    // A digit picks a menu item directly, without moving the highlight.
    terminal.Keys({"1"});
    ASSERT_TRUE(WaitUntil([&] { return !till.ExitCode().empty(); })) << terminal.Screen();
    EXPECT_EQ(till.ExitCode(), "0") << terminal.Screen();
    EXPECT_TRUE(till.Finish().ok);
}

// Each case shows one text and hides the other: the default summary, INFO_MESSAGE's own text, or
// the terminal's INFO line.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScreenInfo,
    ::testing::Values(InfoCase{"Summary", "", "ОПЕРАЦИЯ: ОПЛАТА", "Insert the card"},
                      InfoCase{"InfoMessage", "INFO_MESSAGE=Please wait\n", "Please wait", "ОПЕРАЦИЯ"},
                      InfoCase{"InfoDialog", "INFO_DIALOG\n", "31|Insert the card", "ОПЕРАЦИЯ"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvancontest
