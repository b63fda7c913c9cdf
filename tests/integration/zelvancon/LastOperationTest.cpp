// An operation that began on the terminal and never ended ("lastop.stb"
// holds 1): the operator is asked on the terminal whether to cancel it first.
#include "Tmux.h"
#include "TillFixture.h"

namespace zelvancontest {
namespace {

using testsupport::Tmux;
using testsupport::WaitUntil;

const std::string kPurchaseStart = "1" + kEsc + "1" + kEsc + "643" + kEsc + "10.00" + kEsc + kEsc;
// Entry 2 of the operations file, with nothing else.
const std::string kCancellationStart = "1" + kEsc + "2" + kEsc + kEsc + kEsc + kEsc;

const std::string kFiles = "RESULT_FILE=rc.txt\nCHEQ_FILE=cheq.txt\nCANCEL_RC_FILE=can_rc.txt\nCANCEL_CH_FILE=can_ch.txt\n";

class LastOperation : public ::testing::Test {
protected:
    void SetUp() override {
        till_.Write("lastop.stb", "\x01");
        // Left by an earlier start that cancelled.
        till_.Write("can_rc.txt", "000\n");
        till_.Write("can_ch.txt", "old receipt\n");
        till_.Configure(kFiles);
    }
    // Runs the client on a terminal and answers the question with key.
    void Answer(const std::string& key) {
        Tmux terminal(till_.Dir(), till_.Command({"/o1", "/a1000", "/c643"}), {"LANG=C.UTF-8"});
        ASSERT_TRUE(terminal.WaitFor("Предыдущая транзакция не была завершена! Отменить?")) << terminal.Screen();
        terminal.Keys({key});
        ASSERT_TRUE(WaitUntil([&] { return !till_.ExitCode().empty(); })) << terminal.Screen();
        EXPECT_EQ(till_.ExitCode(), "0") << terminal.Screen();
    }

    Till till_;
};

TEST_F(LastOperation, AnsweredYesCancelsItBeforeTheOperation) {
    till_.Terminal(kOperation, Link::Tcp, 2, {{"RC", "0"}});
    Answer("y");
    ASSERT_TRUE(till_.Finish().ok);
    EXPECT_EQ(till_.Starts(), (std::vector<std::string>{kCancellationStart, kPurchaseStart}));
    // The cancellation's code and receipt in its own files, the operation's in its.
    EXPECT_EQ(till_.Read("can_rc.txt"), "000\n");
    EXPECT_EQ(till_.Read("can_ch.txt"), "SHOP 1\nVISA ************1111\nAPPROVED\n");
    EXPECT_EQ(till_.Read("rc.txt"), "000\n");
    EXPECT_EQ(till_.Read("cheq.txt"), "SHOP 1\nVISA ************1111\nAPPROVED\n");
    EXPECT_EQ(till_.VarEnv()["VELTA_AUTH_AMT"], "000000001000");
    EXPECT_EQ(till_.Read("lastop.stb"), std::string(1, '\0'));
}

TEST_F(LastOperation, AnsweredNoRunsOnlyTheOperation) {
    till_.Terminal(kOperation, Link::Tcp, 1, {{"RC", "0"}});
    Answer("n");
    ASSERT_TRUE(till_.Finish().ok);
    EXPECT_EQ(till_.Starts(), std::vector<std::string>{kPurchaseStart});
    // No cancellation ran in this start: its files are gone.
    EXPECT_FALSE(till_.Exists("can_rc.txt"));
    EXPECT_FALSE(till_.Exists("can_ch.txt"));
    EXPECT_EQ(till_.VarEnv()["RESPONSE_CODE"], "000");
}

// The cancellation itself is never preceded by another one: no question.
TEST_F(LastOperation, NotAskedForTheCancellation) {
    till_.Terminal("match *\nsend BEGINTR:\nexpect OK\n" + testsupport::kStoreZeroAndEnd);
    Tmux terminal(till_.Dir(), till_.Command({"/o2"}), {"LANG=C.UTF-8"});
    ASSERT_TRUE(WaitUntil([&] { return !till_.ExitCode().empty(); })) << terminal.Screen();
    EXPECT_EQ(till_.ExitCode(), "0") << terminal.Screen();
    ASSERT_TRUE(till_.Finish().ok);
    EXPECT_EQ(till_.Starts(), std::vector<std::string>{"1" + kEsc + "2" + kEsc + kEsc + "0.00" + kEsc + kEsc});
    EXPECT_EQ(till_.Read("lastop.stb"), std::string(1, '\0'));
}

// Without its mark an operation cut off later would never be cancelled: a
// mark that cannot be written ends the session at "BEGINTR:", before the
// terminal goes on, with the no-answer code; the log says why.
TEST(LastOperationMark, ThatCannotBeWrittenEndsTheSession) {
    Till till;
    std::filesystem::create_directories(till.Path("lastop.stb"));
    till.Terminal("match *\nsend BEGINTR:\nexpect ER\nclosed\n");
    till.Configure("USEAPPLOG\nRESULT_FILE=rc.txt\n");
    ASSERT_EQ(till.Run({"/o1", "/a1000", "/c643"}), 0) << till.Read("output.txt");
    ASSERT_TRUE(till.Finish().ok);
    EXPECT_EQ(till.Read("rc.txt"), "999\n");
    const auto logs = till.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs.begin()->second.find("ERROR: last operation file cannot be written: " + till.Path("lastop.stb")),
              std::string::npos)
        << logs.begin()->second;
}

struct Unasked {
    const char* name;
    std::string lines;
    std::string mark;  // "lastop.stb" after the run
};
void PrintTo(const Unasked& c, std::ostream* os) { *os << c.name; }

class LastOperationUnasked : public ::testing::TestWithParam<Unasked> {};

// Without dialogs the file is neither read nor written; without an operator
// the question is answered no at once. Either way only the operation runs.
TEST_P(LastOperationUnasked, RunsOnlyTheOperation) {
    Till till;
    till.Write("lastop.stb", "\x01");
    till.Configure(GetParam().lines);
    till.Terminal(kOperation);
    ASSERT_EQ(till.Run({"/o1", "/a1000", "/c643"}), 0);
    ASSERT_TRUE(till.Finish().ok);
    EXPECT_EQ(till.Starts(), std::vector<std::string>{kPurchaseStart});
    EXPECT_EQ(till.Read("lastop.stb"), GetParam().mark);
}

INSTANTIATE_TEST_SUITE_P(Cases, LastOperationUnasked,
                         ::testing::Values(Unasked{"NoDialogs", "NODIALOGS\n", "\x01"},
                                           Unasked{"NoOperator", "", std::string(1, '\0')}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvancontest
