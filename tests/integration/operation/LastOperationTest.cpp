// The guard against an operation that began on the terminal and never ended,
// and the terminal-id check, from the cash register's seat.
#include <cstdint>
#include <filesystem>

#include "OperationFixture.h"
#include "orvan/DialogsApi.h"

namespace operation {
namespace {

// The caller's yes/no dialog: counts the questions and gives one answer.
int g_questions = 0;
int g_answer = 0;
std::string g_question;
int YesNo(const char* text, const char*, unsigned int, void*) {
    ++g_questions;
    g_question = text ? text : "";
    return g_answer;
}

class LastOperation : public Operation {
protected:
    void SetUp() override {
        Operation::SetUp();
        g_questions = 0;
        g_question.clear();
        record_.size = sizeof record_;
        record_.yesno = &YesNo;
        api_->Set("DialogsCBs", std::to_string(reinterpret_cast<std::uintptr_t>(&record_)).c_str(), -1, -1);
    }
    std::string LastOpFile() const { return install_.WorkDir() + "lastop.stb"; }

    DialogsCBs record_{};
};

const std::string kPurchaseOnly = R"(
match 1\e1\e643\e10.00\e\e
send BEGINTR:
expect OK
send STORERC:5
expect OK
send ENDTR
expect OK
)";

// The cancellation (operation 2 with no currency, amount or card, carrying
// its own result tag), then the purchase, on the same line.
const std::string kCancelThenPurchase = R"(
match 2\e2\e\e\e\e
send-tags SETTAGS:
  rrn text CANCELRRN
end
expect OK
)" + testsupport::kStoreZeroAndEnd + kPurchaseOnly;

struct GuardCase {
    const char* what;
    std::string mark;   // content of the last-operation file ("-" for none)
    std::string extra;  // zudorur.ini lines
    int answer;         // the operator's answer
    int questions;
    bool cancels;
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.what; }


class Guard : public LastOperation, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(Guard, CancelsAnUnfinishedOperationFirst) {
    const auto& c = GetParam();
    g_answer = c.answer;
    if (c.mark != "-") install_.Root().write("work/lastop.stb", c.mark);
    auto& sim = Simulate(c.cancels ? kCancelThenPurchase : kPurchaseOnly);
    Configure(sim.endpoint().port, "CANCEL_RC_FILE=cancel_rc.txt\nCANCEL_CH_FILE=cancel_ch.txt\n" + c.extra, true);
    Purchase();
    api_->Set("rrn", "CALLER", -1, -1);

    EXPECT_EQ(api_->Run(1), 5) << c.what;
    ExpectScenarioRan();
    EXPECT_EQ(g_questions, c.questions) << c.what;
    EXPECT_EQ(Get("rrn"), "CALLER") << c.what;  // the cancellation never touches the caller's tags
    EXPECT_EQ(Get("response_code"), "005") << c.what;
    EXPECT_EQ(install_.Exchange("rc.txt"), "005\n") << c.what;
    EXPECT_EQ(std::filesystem::exists(install_.ExchangeDir() + "cancel_rc.txt"), c.cancels) << c.what;
    if (c.cancels) {
        EXPECT_EQ(install_.Exchange("cancel_rc.txt"), "000\n") << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Guard,
    ::testing::Values(
        GuardCase{"operator agrees", "\x01", "", 1, 1, true},
        GuardCase{"operator declines", "\x01", "", 0, 1, false},
        GuardCase{"automatic", "\x01", "CANCEL_LAST_OP_AUTO=1\n", 0, 0, true},
        GuardCase{"guard off", "\x01", "NO_CHECK_LAST_OP=1\nCANCEL_LAST_OP_AUTO=1\n", 1, 0, false},
        GuardCase{"no operator", "\x01", "NODIALOGS\nCANCEL_LAST_OP_AUTO=1\n", 1, 0, false},
        GuardCase{"last operation ended", std::string(1, '\0'), "CANCEL_LAST_OP_AUTO=1\n", 1, 0, false},
        GuardCase{"high byte", "\x80", "CANCEL_LAST_OP_AUTO=1\n", 1, 0, false},
        GuardCase{"0xFF", "\xff", "CANCEL_LAST_OP_AUTO=1\n", 1, 0, false},
        GuardCase{"empty file", "", "CANCEL_LAST_OP_AUTO=1\n", 1, 0, false},
        GuardCase{"no file", "-", "CANCEL_LAST_OP_AUTO=1\n", 1, 0, false}));

TEST_F(LastOperation, MarkFollowsBeginAndEndOfTheTerminalsOperation) {
    auto& sim = Simulate("match *\nsend BEGINTR:\nexpect OK\nsend ENDTR\nexpect OK\n");
    install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                    "\nOPERATION_INI_FILE=ops.ini\n");
    Purchase();
    EXPECT_EQ(api_->Run(1), 999);
    ExpectScenarioRan();
    EXPECT_EQ(TempDir::read(LastOpFile()), std::string(1, '\0'));
}

TEST_F(LastOperation, AnInterruptedOperationIsCancelledAtTheNextRun) {
    {
        auto& sim = Simulate("match *\nsend BEGINTR:\nexpect OK\ndrop\n");
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                        "\nOPERATION_INI_FILE=ops.ini\nTIMEOUT=200\nPPAD_IDLE_TO=1000\n"
                                        "CANCEL_LAST_OP_AUTO=1\nRESULT_FILE=rc.txt\n");
        Purchase();
        EXPECT_EQ(api_->Run(1), 999);
        ExpectScenarioRan();
        EXPECT_EQ(TempDir::read(LastOpFile()), "\x01");
    }
    auto& sim = Simulate(kCancelThenPurchase);
    install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                    "\nOPERATION_INI_FILE=ops.ini\nCANCEL_LAST_OP_AUTO=1\nRESULT_FILE=rc.txt\n");
    EXPECT_EQ(api_->Run(1), 5);
    ExpectScenarioRan();
    EXPECT_EQ(TempDir::read(LastOpFile()), std::string(1, '\0'));
}

TEST_F(LastOperation, CancellationItselfIsNotGuarded) {
    install_.Root().write("work/lastop.stb", "\x01");
    auto& sim = Simulate("match 2\\e2\\e\\e\\e\\e\nsend ENDTR\nexpect OK\n");
    install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                    "\nOPERATION_INI_FILE=ops.ini\nCANCEL_LAST_OP_AUTO=1\n");
    EXPECT_EQ(api_->Run(2), 999);
    ExpectScenarioRan();
    EXPECT_EQ(g_questions, 0);
}

TEST_F(LastOperation, QuestionNamesTheUnfinishedOperation) {
    g_answer = 0;
    install_.Root().write("work/lastop.stb", "\x01");
    auto& sim = Simulate(kPurchaseOnly);
    install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                    "\nOPERATION_INI_FILE=ops.ini\n");
    Purchase();
    EXPECT_EQ(api_->Run(1), 5);
    ExpectScenarioRan();
    EXPECT_EQ(g_question, ri::Texts::UnfinishedOperation.str() + "\r\n" + ri::Texts::CancelItQuestion.str());
}

struct IdCase {
    const char* what;
    const char* jl;        // content of jl.txt beside the library (nullptr: none)
    const char* id;        // caller's terminal_id (nullptr: not set)
    const char* idx;       // caller's terminal_idx (nullptr: not set)
    std::string expectId;
    std::string expectIdx;
};
void PrintTo(const IdCase& c, std::ostream* os) { *os << c.what; }


class TerminalId : public Operation, public ::testing::WithParamInterface<IdCase> {
protected:
    void TearDown() override {
        std::filesystem::remove(JlFile());
        Operation::TearDown();
    }
    // Beside the library: this program's own copy of it.
    static std::string JlFile() { return testsupport::LibraryFolder() + "jl.txt"; }

    void Check(const IdCase& c) {
        if (c.jl) std::ofstream(JlFile(), std::ios::binary) << c.jl;
        auto& sim = Simulate("match *\nsend ENDTR\nexpect OK\n");
        Configure(sim.endpoint().port, c.jl ? "USEJL=1\n" : "");
        Purchase();
        if (c.id) api_->Set("terminal_id", c.id, -1, -1);
        if (c.idx) api_->Set("terminal_idx", c.idx, -1, -1);
        EXPECT_EQ(api_->Run(1), 999);
        ExpectScenarioRan();
        EXPECT_EQ(Get("terminal_id"), c.expectId);
        EXPECT_EQ(Get("terminal_idx"), c.expectIdx);
        EXPECT_EQ(Get("use_jl"), c.jl ? "1" : "");
    }
};

TEST_P(TerminalId, IsNormalisedBeforeTheOperation) {
    Check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalId,
    ::testing::Values(
        IdCase{"one-character id becomes the index", nullptr, "3", nullptr, "", std::string(1, '\x03')},
        IdCase{"index digit packed", nullptr, nullptr, "4", "", std::string(1, '\x04')},
        IdCase{"index not a digit", nullptr, nullptr, "x", "", ""},
        IdCase{"longer index kept", nullptr, nullptr, "12", "", "12"},
        IdCase{"long id drops the index", nullptr, "12345678", "5", "12345678", ""}));

// Cases with "jl.txt" beside the library.
TEST_F(TerminalId, FileBesideTheLibraryGivesTheId) {
    for (const auto& c : {IdCase{"one digit", "  7\r\n", "99999999", nullptr, "", std::string(1, '\x07')},
                          IdCase{"file wins over the caller", "12345678", "87654321", "5", "12345678", ""}}) {
        SCOPED_TRACE(c.what);
        Check(c);
        sim_.Reset();
        api_->Clear();
    }
}

}  // namespace
}  // namespace operation
