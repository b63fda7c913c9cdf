// libdialogs.so loaded by the real engine through DialogsPath, with the
// shipped scenarios of the terminal simulator: answered by the cashier on a
// terminal, and answered at once for an absent operator without one.
#include <gtest/gtest.h>

#include "DialogsOperation.h"
#include "Tmux.h"

namespace dialogstest {
namespace {

using testsupport::DialogsOperation;

// The amount entry answered with an amount, or aborted with Escape (which
// the terminal takes as "ER" and goes on).
struct AmountCase {
    // Used as the case's name both by PrintTo and by the suite's name generator, so it must be a
    // valid gtest name fragment made of letters, digits and underscores.
    const char* name;
    std::vector<std::string> keys;  // typed text first (empty: none), then tmux key names
    // The reply expected to the AMOUNTENTRY: request, compared byte for byte with what AnswerTo
    // reads back.
    const char* answer;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const AmountCase& c, std::ostream* os) { *os << c.name; }

class TtyPurchase : public ::testing::TestWithParam<AmountCase> {};

// Walks a whole purchase: pick a menu item, confirm, enter or abort the tip amount, then dismiss
// the card notice. It then checks the reply the engine recorded for each request.
TEST_P(TtyPurchase, PurchaseDialogsAreAnsweredOnTheTerminal) {
    DialogsOperation operation(DIALOGS_LIBRARY, "purchase-dialogs");
    testsupport::Tmux terminal(operation.Root(), operation.Command(), {"LANG=C.UTF-8", operation.RegistryEnv()});
    ASSERT_TRUE(terminal.WaitFor("3. Credit")) << terminal.Screen();
    // Down from the first item selects the second, which is why the MENU: answer below is 1.
    terminal.Keys({"Down", "Enter"});
    ASSERT_TRUE(terminal.WaitFor("Confirm the amount?")) << terminal.Screen();
    terminal.Keys({"y"});
    ASSERT_TRUE(terminal.WaitFor("Tip amount")) << terminal.Screen();
    const std::vector<std::string>& keys = GetParam().keys;
    // The first entry is text to type; the Aborted case leaves it empty, so nothing is typed
    // before Escape.
    if (!keys.front().empty()) terminal.Type(keys.front());
    // The remaining entries are tmux key names: Enter accepts the typed 150, and Escape aborts the
    // entry.
    terminal.Keys(std::vector<std::string>(keys.begin() + 1, keys.end()));
    ASSERT_TRUE(terminal.WaitFor("Do not remove the card")) << terminal.Screen();
    terminal.Keys({"Enter"});
    // Asserted rather than expected, because the results read below exist only once the operation
    // has ended.
    ASSERT_TRUE(operation.Finished()) << terminal.Screen();
    // The terminal's settings after the operation must equal those it had before.
    EXPECT_EQ(operation.Result("termios"), "same");
    const termsim::Result result = operation.Wait();
    EXPECT_TRUE(result.ok) << result.message << "\n" << operation.Record();
    EXPECT_EQ(operation.Rc(), "0");
    EXPECT_EQ(operation.AnswerTo("MENU:"), "1");  // the second item, counted from 0
    EXPECT_EQ(operation.AnswerTo("YESNO:"), "1");
    EXPECT_EQ(operation.AnswerTo("AMOUNTENTRY:"), GetParam().answer);
}

// The answer literal is split because \x1B150 would be read as one longer hex escape; the two
// pieces join into ESC followed by 150.
INSTANTIATE_TEST_SUITE_P(AmountEntry, TtyPurchase,
                         ::testing::Values(AmountCase{"Typed", {"150", "Enter"}, "0\x1B" "150"},
                                           AmountCase{"Aborted", {"", "Escape"}, "ER"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A menu item can be chosen by its printed number: pressing 3 picks the third entry, whose
// zero-based answer is 2.
TEST(TtyOperation, AdminMenuIsAnsweredByDigit) {
    DialogsOperation operation(DIALOGS_LIBRARY, "admin-menu");
    testsupport::Tmux terminal(operation.Root(), operation.Command(), {"LANG=C.UTF-8", operation.RegistryEnv()});
    ASSERT_TRUE(terminal.WaitFor("3. Repeat last receipt")) << terminal.Screen();
    terminal.Keys({"3"});
    ASSERT_TRUE(operation.Finished()) << terminal.Screen();
    EXPECT_TRUE(operation.Wait().ok) << operation.Record();
    EXPECT_EQ(operation.Rc(), "0");
    EXPECT_EQ(operation.AnswerTo("MENU:"), "2");
}

TEST(TtyOperation, AnOperationThatEndsEarlyGivesTheTerminalBack) {
    DialogsOperation operation(DIALOGS_LIBRARY, "admin-menu");
    // Pointing the operation at an INI file that does not exist makes it end before any dialog
    // shows, with code -1.
    operation.Configure("OPERATION_INI_FILE=missing.ini\n");
    testsupport::Tmux terminal(operation.Root(), operation.Command(), {"LANG=C.UTF-8", operation.RegistryEnv()});
    ASSERT_TRUE(operation.Finished()) << terminal.Screen();
    EXPECT_EQ(operation.Rc(), "-1");
    // Even on this early exit the terminal settings are handed back unchanged.
    EXPECT_EQ(operation.Result("termios"), "same");
}

// Each pair is a request prefix and the reply expected when no operator is present.
struct AbsentCase {
    const char* scenario;
    std::vector<std::pair<std::string, std::string>> answers;  // command prefix, answer
};
void PrintTo(const AbsentCase& c, std::ostream* os) { *os << c.scenario; }

class TtyOperationWithoutTerminal : public ::testing::TestWithParam<AbsentCase> {};

TEST_P(TtyOperationWithoutTerminal, CompletesWithTheAbsentOperatorsAnswers) {
    DialogsOperation operation(DIALOGS_LIBRARY, GetParam().scenario);
    testsupport::ProgramOptions options;
    // A new session with output to a file leaves the program without the tmux terminal the other
    // tests give it, so each dialog is answered at once.
    options.newSession = true;
    options.output = operation.Root() / "till.out";
    testsupport::Program till(operation.Command(), options);
    ASSERT_TRUE(operation.Finished()) << operation.Record();
    EXPECT_TRUE(operation.Wait().ok) << operation.Record();
    EXPECT_EQ(operation.Rc(), "0");
    // Streaming the command names which request's reply differed.
    for (const auto& [command, answer] : GetParam().answers) EXPECT_EQ(operation.AnswerTo(command), answer) << command;
}

// Without an operator the menu and the amount entry both carry -1, the amount with 0 after the
// ESC, and the yes/no question answers 0.
INSTANTIATE_TEST_SUITE_P(Scenarios, TtyOperationWithoutTerminal,
                         ::testing::Values(AbsentCase{"purchase-dialogs",
                                                      {{"MENU:", "-1"}, {"YESNO:", "0"}, {"AMOUNTENTRY:", "-1\x1B" "0"}}},
                                           AbsentCase{"admin-menu", {{"MENU:", "-1"}}}));

}  // namespace
}  // namespace dialogstest
