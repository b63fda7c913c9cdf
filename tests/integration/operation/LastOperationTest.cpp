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
// The answer YesNo gives to every question; SetUp resets the count and the text but not this
// value, so each test that depends on a particular answer sets it before Run.
int g_answer = 0;
// The text of the latest question, kept so a test can compare its exact wording; a null text is
// stored as an empty string.
std::string g_question;
// Installed as the yesno callback of the dialogs record; it ignores its other arguments and
// answers each call with g_answer.
int YesNo(const char* text, const char*, unsigned int, void*) {
    ++g_questions;
    g_question = text ? text : "";
    return g_answer;
}

// Operation plus the caller's dialogs: every test through this fixture has a yes/no callback
// registered with the API object, so the guard can ask the operator.
class LastOperation : public Operation {
protected:
    void SetUp() override {
        Operation::SetUp();
        g_questions = 0;
        g_question.clear();
        // The record carries its own size, which is set before its address is handed over.
        record_.size = sizeof record_;
        record_.yesno = &YesNo;
        // The record's address goes to the API as the decimal text of its integer value, after
        // Operation::SetUp has created api_. record_ is a fixture member, so the address stays
        // valid for every Run in the test.
        api_->Set("DialogsCBs", std::to_string(reinterpret_cast<std::uintptr_t>(&record_)).c_str(), -1, -1);
    }
    std::string LastOpFile() const { return install_.WorkDir() + "lastop.stb"; }

    // Value-initialised so every callback except yesno stays null.
    DialogsCBs record_{};
};

// A purchase the terminal declines with code 5, so Run returns 5. Purchase's default amount of
// 1000 is matched here as 10.00, in currency 643.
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
    // "-" writes no file at all, while "" writes an empty one; the two are distinct cases.
    std::string mark;   // content of the last-operation file ("-" for none)
    std::string extra;  // zudorur.ini lines
    int answer;         // the operator's answer
    // How many times the operator is expected to be asked.
    int questions;
    // Whether the cancellation is played before the purchase, and whether cancel_rc.txt must exist
    // afterwards.
    bool cancels;
};
// Names the case by its description in test output instead of printing its bytes.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.what; }


class Guard : public LastOperation, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(Guard, CancelsAnUnfinishedOperationFirst) {
    const auto& c = GetParam();
    g_answer = c.answer;
    // Same path as LastOpFile, relative to the installation root, written before the operation
    // starts.
    if (c.mark != "-") install_.Root().write("work/lastop.stb", c.mark);
    auto& sim = Simulate(c.cancels ? kCancelThenPurchase : kPurchaseOnly);
    // Operator present, so dialogs are on unless the case's own lines add NODIALOGS.
    Configure(sim.endpoint().port, "CANCEL_RC_FILE=cancel_rc.txt\nCANCEL_CH_FILE=cancel_ch.txt\n" + c.extra, true);
    Purchase();
    // Set to a value that is checked again after Run, to show that the cancellation's CANCELRRN
    // tag does not reach the caller.
    api_->Set("rrn", "CALLER", -1, -1);

    // Every case ends with the declined purchase, so the result is 5 whether or not a cancellation
    // ran first.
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

// Only the mark byte 0x01 triggers the guard. With it, an agreeing answer cancels after one
// question and CANCEL_LAST_OP_AUTO cancels with none; 0x00, 0x80, 0xFF, an empty file and a
// missing file never start a cancellation.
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

// An approval the terminal never saw through to "ENDTR" (the line dropped,
// the terminal fell silent) is cancelled by the guard before the next
// operation when it cancels without asking: the caller, the result files and
// the receipt then say "not completed" (998), never the approval the next
// start takes back. Where nothing cancels it unasked, the terminal's code
// stands as it delivered it.
struct CutOffCase {
    const char* what;
    const char* code;   // the terminal's STORERC
    const char* after;  // what the terminal does instead of "ENDTR"
    std::string extra;  // zudorur.ini lines
    // Expected from Run and, as three digits, in every result the test reads.
    int result;
};
void PrintTo(const CutOffCase& c, std::ostream* os) { *os << c.what; }

class CutOff : public LastOperation, public ::testing::WithParamInterface<CutOffCase> {};

TEST_P(CutOff, ApprovalCountsOnlyFromTheEndOfTheOperation) {
    const auto& c = GetParam();
    g_answer = 1;
    // Adds the text for 998, which the 998 cases expect in text_message.
    install_.Ini("rc_res.ini", "0=Approved\n5=Declined\n998=Not completed\n");
    // An approval with a receipt and result tags, after which the terminal does c.after in place
    // of sending ENDTR.
    auto& sim = Simulate(std::string(R"(
match 1\e1\e643\e10.00\e\e
send BEGINTR:
expect OK
send PRINT:SHOP 1\nAPPROVED
expect OK
send STORERC:)") + c.code + R"(
expect OK
send-tags SETTAGS:
  rrn        text 000012345678
  auth_code  text A1B2C3
end
expect OK
)" + c.after);
    // VAR_ENV_FILE names the env.txt file whose RESPONSE_CODE line is checked below.
    Configure(sim.endpoint().port, "PPAD_IDLE_TO=1500\nVAR_ENV_FILE=env.txt\n" + c.extra, true);
    Purchase();

    EXPECT_EQ(api_->Run(1), c.result);
    ExpectScenarioRan();
    // The code as three digits; the format uses only its first number, so 998 gives "998", 5 gives
    // "005" and 0 gives "000".
    const std::string code = Line("%03d", c.result, 0);
    EXPECT_EQ(Get("response_code"), code);
    EXPECT_EQ(install_.Exchange("rc.txt"), code + "\n");
    // output.dat begins with the code on its own line, which is exactly four characters.
    EXPECT_EQ(install_.Exchange("output.dat").substr(0, 4), code + "\n");
    EXPECT_NE(install_.Work("env.txt").find("RESPONSE_CODE=" + code + "\n"), std::string::npos);
    // Only a cancelled approval must hide the approval text and leave the mark at 0x01.
    if (c.result == 998) {
        EXPECT_EQ(Get("text_message"), "Not completed");
        EXPECT_EQ(install_.Work("env.txt").find("RESPONSE_MESSAGE=Approved"), std::string::npos);
        // The next start finds the operation open and cancels it.
        EXPECT_EQ(TempDir::read(LastOpFile()), "\x01");
    }
}

// With rc_conv.ini's 3=0 from Operation::SetUp, STORERC:3 counts as an approval and turns into 998
// like 0 does. A decline (5) stays 5, and without CANCEL_LAST_OP_AUTO, or with the guard off, the
// approval 0 stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutOff,
    ::testing::Values(
        CutOffCase{"line drops, cancelled unasked", "0", "drop\n", "CANCEL_LAST_OP_AUTO=1\n", 998},
        CutOffCase{"terminal silent, cancelled unasked", "0", "closed\n", "CANCEL_LAST_OP_AUTO=1\n", 998},
        CutOffCase{"converted approval", "3", "drop\n", "CANCEL_LAST_OP_AUTO=1\n", 998},
        CutOffCase{"declined, then the line drops", "5", "drop\n", "CANCEL_LAST_OP_AUTO=1\n", 5},
        CutOffCase{"operator asked at the next start", "0", "drop\n", "", 0},
        CutOffCase{"guard off", "0", "drop\n", "NO_CHECK_LAST_OP=1\nCANCEL_LAST_OP_AUTO=1\n", 0}));

// An approval that reaches ENDTR keeps its code and receipt, and the mark returns to a single zero
// byte.
TEST_F(LastOperation, ApprovalThatEndsIsReportedAtItsEnd) {
    auto& sim = Simulate(R"(
match 1\e1\e643\e10.00\e\e
send BEGINTR:
expect OK
send STORERC:0
expect OK
send PRINT:APPROVED
expect OK
send ENDTR
expect OK
)");
    Configure(sim.endpoint().port, "CANCEL_LAST_OP_AUTO=1\n", true);
    Purchase();
    EXPECT_EQ(api_->Run(1), 0);
    ExpectScenarioRan();
    EXPECT_EQ(Get("response_code"), "000");
    EXPECT_EQ(install_.Exchange("rc.txt"), "000\n");
    EXPECT_EQ(install_.Exchange("cheq.txt"), "APPROVED\n");
    EXPECT_EQ(TempDir::read(LastOpFile()), std::string(1, '\0'));
}

TEST_F(LastOperation, MarkFollowsBeginAndEndOfTheTerminalsOperation) {
    auto& sim = Simulate("match *\nsend BEGINTR:\nexpect OK\nsend ENDTR\nexpect OK\n");
    // The settings are written directly instead of through Configure, so there is no result file,
    // NODIALOGS or short timeout. The scenario stores no code, and Run returns 999.
    install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                    "\nOPERATION_INI_FILE=ops.ini\n");
    Purchase();
    EXPECT_EQ(api_->Run(1), 999);
    ExpectScenarioRan();
    EXPECT_EQ(TempDir::read(LastOpFile()), std::string(1, '\0'));
}

// Two runs against one API object: the first leaves the operation open, the second must cancel it
// first.
TEST_F(LastOperation, AnInterruptedOperationIsCancelledAtTheNextRun) {
    {
        // The line drops right after BEGINTR is acknowledged, leaving the mark at 0x01.
        auto& sim = Simulate("match *\nsend BEGINTR:\nexpect OK\ndrop\n");
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                        "\nOPERATION_INI_FILE=ops.ini\nTIMEOUT=200\nPPAD_IDLE_TO=1000\n"
                                        "CANCEL_LAST_OP_AUTO=1\nRESULT_FILE=rc.txt\n");
        Purchase();
        EXPECT_EQ(api_->Run(1), 999);
        ExpectScenarioRan();
        EXPECT_EQ(TempDir::read(LastOpFile()), "\x01");
    }
    // Purchase is not called again: the purchase in this scenario matches the amount and currency
    // set before the first run.
    auto& sim = Simulate(kCancelThenPurchase);
    install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                    "\nOPERATION_INI_FILE=ops.ini\nCANCEL_LAST_OP_AUTO=1\nRESULT_FILE=rc.txt\n");
    EXPECT_EQ(api_->Run(1), 5);
    ExpectScenarioRan();
    EXPECT_EQ(TempDir::read(LastOpFile()), std::string(1, '\0'));
}

// Without its mark an operation cut off later would never be cancelled: a
// mark that cannot be written ends the operation at "BEGINTR:", before the
// terminal goes on with it, and says why.
TEST_F(LastOperation, MarkThatCannotBeWrittenEndsTheOperation) {
    struct Case {
        const char* what;
        int operation;
        std::string scenario;
    };
    // The terminal expects the engine to answer BEGINTR with ER and then sees the line close.
    const std::string endsAtBegin = "send BEGINTR:\nexpect ER\nclosed\n";
    for (const Case& c : {Case{"purchase", 1, "match 1\\e1\\e643\\e10.00\\e\\e\n" + endsAtBegin},
                          Case{"cancellation asked by the caller", 2, "match 2\\e2\\e*\n" + endsAtBegin}}) {
        SCOPED_TRACE(c.what);
        // A directory at the mark's path means the file cannot be written there.
        std::filesystem::create_directories(LastOpFile());
        auto& sim = Simulate(c.scenario);
        Configure(sim.endpoint().port, "CANCEL_LAST_OP_AUTO=1\n", true);
        Purchase();

        // -1 here, with the reason in GetLastError and in the operation log, not a response code.
        EXPECT_EQ(api_->Run(c.operation), -1);
        ExpectScenarioRan();
        EXPECT_NE(std::string(api_->GetLastError()).find("BEGINTR: last operation file cannot be written: " +
                                                         LastOpFile()),
                  std::string::npos)
            << api_->GetLastError();
        EXPECT_NE(install_.OperationLogs().find("ERROR: last operation file cannot be written: " + LastOpFile()),
                  std::string::npos);
    }
}

// Run as operation 2 while the mark is 0x01: no cancellation is played ahead of it and nothing is
// asked.
TEST_F(LastOperation, CancellationItselfIsNotGuarded) {
    install_.Root().write("work/lastop.stb", "\x01");
    auto& sim = Simulate("match 2\\e2\\e\\e\\e\\e\nsend ENDTR\nexpect OK\n");
    install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                    "\nOPERATION_INI_FILE=ops.ini\nCANCEL_LAST_OP_AUTO=1\n");
    EXPECT_EQ(api_->Run(2), 999);
    ExpectScenarioRan();
    EXPECT_EQ(g_questions, 0);
}

// The operator declines, so only the purchase runs, and the question is the two texts joined by
// CRLF.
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


// Built on Operation, not LastOperation, so no dialogs record is registered; Configure leaves
// NODIALOGS in.
class TerminalId : public Operation, public ::testing::WithParamInterface<IdCase> {
protected:
    // Removes jl.txt before the base tear-down so a file written for one case does not reach later
    // tests.
    void TearDown() override {
        std::filesystem::remove(JlFile());
        Operation::TearDown();
    }
    // Beside the library: this program's own copy of it.
    static std::string JlFile() { return testsupport::LibraryFolder() + "jl.txt"; }

    void Check(const IdCase& c) {
        // The file is written only when the case provides its content.
        if (c.jl) std::ofstream(JlFile(), std::ios::binary) << c.jl;
        auto& sim = Simulate("match *\nsend ENDTR\nexpect OK\n");
        // USEJL=1 accompanies the file; use_jl is expected to be "1" exactly then.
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

// A one-character id or a digit index becomes a single byte index, for example "3" giving byte
// 0x03. A non-digit index is dropped, a longer index is kept, and an eight-character id clears the
// index.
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
    // "  7\r\n" in the file gives index byte 0x07 even though the caller set an id, and an
    // eight-character file id replaces the caller's id and index.
    for (const auto& c : {IdCase{"one digit", "  7\r\n", "99999999", nullptr, "", std::string(1, '\x07')},
                          IdCase{"file wins over the caller", "12345678", "87654321", "5", "12345678", ""}}) {
        SCOPED_TRACE(c.what);
        Check(c);
        // Both cases run in one fixture, so the simulator and the API's tags are reset before the
        // next Check.
        sim_.Reset();
        api_->Clear();
    }
}

}  // namespace
}  // namespace operation
