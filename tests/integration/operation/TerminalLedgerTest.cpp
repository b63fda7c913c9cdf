// The terminal mode of termsim against the real library: operation after
// operation as a cash register runs them (the guard's cancellation of a
// cut-off operation and the next operation on one line), and the terminal's
// ledger of the money it moved afterwards.
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "OperationFixture.h"
#include "orvan/DialogsApi.h"
#include "platform/TcpClient.h"
#include "protocol/Frame.h"
#include "termsim/Terminal.h"

namespace operation {
namespace {

int YesNo(const char*, const char*, unsigned int, void*) { return 1; }

// One run of the cash register.
struct Step {
    int operation;             // 0: a till that dies before it answers "BEGINTR:" (below)
    const char* amount = "";   // as the caller sets it, in minor units
    int result = 0;            // what Run returns
    int reverses = 0;          // reversal: the RRN of this operation of the ledger; -1 one nobody has
};

struct LedgerCase {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> ledger;  // Describe() of each entry
    std::vector<int> stillCharged;
    int checks = 0;
};
void PrintTo(const LedgerCase& c, std::ostream* os) { *os << c.what; }

// "2@1 cancel approved begun code=0 ended target=1": seq, connection, kind,
// amount, answer and what the terminal did.
std::string Describe(const termsim::LedgerEntry& e) {
    std::string s = std::to_string(e.seq) + "@" + std::to_string(e.connection) + " " + e.kind;
    if (!e.amount.empty()) s += " " + e.amount;
    s += " " + e.answer;
    if (e.begun) s += " begun";
    if (e.storedCode) s += " code=" + std::to_string(*e.storedCode);
    if (e.ended) s += " ended";
    if (e.charged) s += " charged";
    if (e.reversedBy) s += " reversed-by=" + std::to_string(*e.reversedBy);
    if (e.voided) s += " voided";
    if (e.target) s += " target=" + std::to_string(*e.target);
    if (!e.finished) s += " unfinished";
    return s;
}

class TerminalLedger : public Operation, public ::testing::WithParamInterface<LedgerCase> {
protected:
    void SetUp() override {
        Operation::SetUp();
        install_.Ini("ops.ini", "1=1,1,Purchase\n2=2,2,Cancel\n3=3,3,Refund\n4=4,4,Reversal\n");
        install_.Ini("rc_conv.ini", "");
        record_.size = sizeof record_;
        record_.yesno = &YesNo;
    }

    void Run(termsim::Terminal& terminal, const Step& step) {
        if (step.operation == 0) {
            // The engine marked the purchase begun and was killed before its
            // "OK" reached the terminal: for the terminal it never began.
            platform::TcpClient till;
            ASSERT_TRUE(till.Connect({*platform::ParseIpv4("127.0.0.1"), terminal.endpoint().port}, 5000));
            const std::string start = frame::Make("1\x1B" "1\x1B" "643\x1B" "20.00\x1B\x1B");
            ASSERT_TRUE(till.SendAll(start.data(), start.size(), 5000));
            frame::Reader reader;
            std::optional<std::string> command;
            char buffer[256];
            for (long n = 1; !(command = reader.Next()) && n > 0;) {
                n = till.Receive(buffer, sizeof buffer, 5000);
                if (n > 0) reader.Feed(std::string_view(buffer, std::size_t(n)));
            }
            EXPECT_EQ(command, "BEGINTR:");
            install_.Root().write("work/lastop.stb", "\x01");
            return;
        }
        api_->Clear();
        api_->Set("DialogsCBs", std::to_string(reinterpret_cast<std::uintptr_t>(&record_)).c_str(), -1, -1);
        if (*step.amount) Purchase(step.amount);
        if (step.reverses) {
            const termsim::Ledger ledger = terminal.ledger();
            const auto* reversed = ledger.Find(step.reverses);
            api_->Set("rrn", reversed ? reversed->rrn.c_str() : "000000000000", -1, -1);
        }
        EXPECT_EQ(step.operation == 9 ? api_->Run("TEST_PING", "1", -1) : api_->Run(step.operation), step.result)
            << "operation " << step.operation << " of " << step.amount << "\n"
            << terminal.record().Print();
    }

    DialogsCBs record_{};
};

TEST_P(TerminalLedger, KeepsWhatTheTerminalDid) {
    const auto& c = GetParam();
    const std::string file = install_.Root() / "ledger.json";
    termsim::Options options;
    options.timeoutMs = 5000;
    termsim::Terminal terminal(options, {.paceMs = 0, .ledgerFile = file});
    terminal.Start();
    Configure(terminal.endpoint().port, "TIMEOUT=200\nPPAD_IDLE_TO=1500\nCANCEL_LAST_OP_AUTO=1\n", true);

    for (const Step& step : c.steps) {
        Run(terminal, step);
        ASSERT_TRUE(terminal.WaitSettled(10000)) << terminal.record().Print();
    }
    const termsim::Ledger ledger = terminal.ledger();
    std::vector<std::string> described;
    for (const auto& e : ledger.operations) described.push_back(Describe(e));
    EXPECT_EQ(described, c.ledger) << terminal.record().Print();
    EXPECT_EQ(ledger.StillCharged(), c.stillCharged);
    EXPECT_EQ(ledger.checks, c.checks);
    EXPECT_EQ(TempDir::read(file), ledger.Json());
}

// The amounts' minor digits choose the terminal's answer: .51 declined,
// .91 the line drops after "BEGINTR:", .92 it drops after the approval
// before "ENDTR", .93 and .94 the terminal falls silent after the result
// tags or after "STORERC:0". An approval cut off is reported 998 and the
// next run cancels it on the line of its purchase.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalLedger,
    ::testing::Values(
        LedgerCase{"approved purchase",
                   {{1, "1000", 0}},
                   {"1@1 purchase 10.00 approved begun code=0 ended charged"},
                   {1}},
        LedgerCase{"declined purchase", {{1, "1051", 51}}, {"1@1 purchase 10.51 declined begun code=51 ended"}, {}},
        LedgerCase{"check message", {{9, "", 0}}, {}, {}, 1},
        LedgerCase{"line drops after BEGINTR",
                   {{1, "1091", 999}, {1, "1000", 0}},
                   {"1@1 purchase 10.91 drop-after-begin begun voided",
                    "2@2 cancel approved begun code=0 ended target=1",
                    "3@2 purchase 10.00 approved begun code=0 ended charged"},
                   {3}},
        LedgerCase{"line drops before ENDTR",
                   {{1, "1092", 998}, {1, "1000", 0}},
                   {"1@1 purchase 10.92 drop-before-end begun code=0 charged reversed-by=2",
                    "2@2 cancel approved begun code=0 ended target=1",
                    "3@2 purchase 10.00 approved begun code=0 ended charged"},
                   {3}},
        LedgerCase{"silent after the result tags",
                   {{1, "1093", 998}, {1, "1000", 0}},
                   {"1@1 purchase 10.93 silent-before-end begun code=0 charged reversed-by=2",
                    "2@2 cancel approved begun code=0 ended target=1",
                    "3@2 purchase 10.00 approved begun code=0 ended charged"},
                   {3}},
        LedgerCase{"silent after STORERC",
                   {{1, "1094", 998}, {1, "1000", 0}},
                   {"1@1 purchase 10.94 silent-after-code begun code=0 charged reversed-by=2",
                    "2@2 cancel approved begun code=0 ended target=1",
                    "3@2 purchase 10.00 approved begun code=0 ended charged"},
                   {3}},
        LedgerCase{"nothing to cancel", {{2, "", 12}}, {"1@1 cancel nothing-to-cancel begun code=12 ended"}, {}},
        // The hazard of cancelling "the last operation": the terminal never
        // began the purchase the engine marked, so it cancels the one before.
        LedgerCase{"cancellation after a purchase that never began",
                   {{1, "1000", 0}, {0}, {1, "1500", 0}},
                   {"1@1 purchase 10.00 approved begun code=0 ended charged reversed-by=3",
                    "2@2 purchase 20.00 approved", "3@3 cancel approved begun code=0 ended target=1",
                    "4@3 purchase 15.00 approved begun code=0 ended charged"},
                   {4}},
        LedgerCase{"reversal by RRN, its repeat, an unknown RRN",
                   {{1, "1000", 0}, {4, "1000", 0, 1}, {4, "1000", 0, 1}, {4, "1000", 25, -1}},
                   {"1@1 purchase 10.00 approved begun code=0 ended charged reversed-by=2",
                    "2@2 reversal 10.00 approved begun code=0 ended target=1",
                    "3@3 reversal 10.00 already-reversed begun code=0 ended target=1",
                    "4@4 reversal 10.00 unknown-rrn begun code=25 ended"},
                   {}}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

}  // namespace
}  // namespace operation
