// The terminal mode against the scripted cash register over real loopback
// TCP and a real pseudo-terminal: what it answers, and its ledger in process
// and in its file. The same terminal against the real library is in
// tests/integration/operation/TerminalLedgerTest.cpp.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CashRegister.h"
#include "TempDir.h"
#include "termsim/Terminal.h"
#include "termsim/Tlv.h"

using namespace termsim;
using namespace termsim_test;

namespace {

Options TestOptions() {
    Options o;
    o.timeoutMs = 3000;
    return o;
}

std::string Purchase(const std::string& amount) { return "1\x1B" "1\x1B" "643\x1B" + amount + "\x1B\x1B;4111=2512"; }

}  // namespace

TEST(TermsimStartMessage, ReadsTypeCodeCurrencyAndAmount) {
    const struct {
        std::string payload;
        bool start;
        int type;
        std::string amount;
    } cases[] = {
        {Purchase("10.00"), true, 1, "10.00"},
        {"2\x1B" "2\x1B\x1B\x1B\x1B", true, 2, ""},          // the guard's cancellation
        {"9\x1B" "6\x1B\x1B\x1B\x1B", true, 9, ""},          // are you there
        {"9\x1B" "9\x1BHOST\x1B" "1.2.3.4\x1B\x1B", true, 9, "1.2.3.4"},  // settings
        {"NAK", false, 0, ""},
        {"OK", false, 0, ""},
        {"1\x1B" "1\x1B" "643\x1B" "10.00", false, 0, ""},   // too few fields
        {"A\x1B" "1\x1B\x1B\x1B\x1B", false, 0, ""},         // no type number
    };
    for (const auto& c : cases) {
        const auto m = StartMessage::Parse(c.payload);
        ASSERT_EQ(m.has_value(), c.start) << c.payload;
        if (!m) continue;
        EXPECT_EQ(m->type, c.type) << c.payload;
        EXPECT_EQ(m->amount, c.amount) << c.payload;
    }
}

// One line: a check, an approved purchase, a declined one, the reversal of
// the first by its RRN, its repeat, and a reversal of an RRN nobody has;
// the file holds the ledger as documented.
TEST(TermsimTerminal, ServesOperationsOnOneLineAndKeepsTheLedgerInItsFile) {
    testsupport::TempDir dir;
    const std::string file = dir / "ledger.json";
    Terminal terminal(TestOptions(), {.ledgerFile = file});
    terminal.Start();
    EXPECT_EQ(nlohmann::json::parse(testsupport::TempDir::read(file))["operations"], nlohmann::json::array());

    CashRegister kkm(Stream::Tcp(terminal.endpoint().host, terminal.endpoint().port));
    kkm.Run("9\x1B" "6\x1B\x1B\x1B\x1B");
    EXPECT_EQ(kkm.commands, std::vector<std::string>{"ENDTR"});
    kkm.Run(Purchase("10.00"));
    kkm.Run(Purchase("10.51"));
    ASSERT_TRUE(terminal.WaitSettled(5000));
    const std::string rrn = terminal.ledger().operations.at(0).rrn;
    ASSERT_EQ(rrn.size(), 12u);
    EXPECT_NE(rrn, terminal.ledger().operations.at(1).rrn);

    std::string asked;
    kkm.override = [&asked](const std::string& command) -> std::optional<std::string> {
        if (command != "GETTAGS:") return std::nullopt;
        return EncodeTlv(0x9F02, PackBcd("000000001000")) + EncodeTlv(0x1F03, asked);
    };
    for (const std::string& reversed : {rrn, rrn, std::string("000000000000")}) {
        asked = reversed;
        kkm.commands.clear();
        kkm.Run("4\x1B" "4\x1B" "643\x1B" "10.00\x1B\x1B");
        EXPECT_TRUE(kkm.ended);
    }
    EXPECT_EQ(kkm.commands, (std::vector<std::string>{"BEGINTR:", "GETTAGS:", "STORERC:25", "ENDTR"}));
    ASSERT_TRUE(terminal.WaitSettled(5000));
    EXPECT_EQ(terminal.ledger().Json(), testsupport::TempDir::read(file));

    std::string expected = R"({
  "connections": 1, "checks": 1, "in_progress": null, "still_charged": [],
  "operations": [
    {"seq": 1, "connection": 1, "type": 1, "kind": "purchase", "code": "1", "amount": "10.00",
     "answer": "approved", "rrn": "RRN1", "target": null, "begun": true, "stored_code": 0, "ended": true,
     "finished": true, "charged": true, "reversed_by": 3, "cancelled_by": null, "voided": false},
    {"seq": 2, "connection": 1, "type": 1, "kind": "purchase", "code": "1", "amount": "10.51",
     "answer": "declined", "rrn": "RRN2", "target": null, "begun": true, "stored_code": 51, "ended": true,
     "finished": true, "charged": false, "reversed_by": null, "cancelled_by": null, "voided": false},
    {"seq": 3, "connection": 1, "type": 4, "kind": "reversal", "code": "4", "amount": "10.00",
     "answer": "approved", "rrn": "RRN1", "target": 1, "begun": true, "stored_code": 0, "ended": true,
     "finished": true, "charged": false, "reversed_by": null, "cancelled_by": null, "voided": false},
    {"seq": 4, "connection": 1, "type": 4, "kind": "reversal", "code": "4", "amount": "10.00",
     "answer": "already-reversed", "rrn": "RRN1", "target": 1, "begun": true, "stored_code": 0, "ended": true,
     "finished": true, "charged": false, "reversed_by": null, "cancelled_by": null, "voided": false},
    {"seq": 5, "connection": 1, "type": 4, "kind": "reversal", "code": "4", "amount": "10.00",
     "answer": "unknown-rrn", "rrn": "000000000000", "target": null, "begun": true, "stored_code": 25,
     "ended": true, "finished": true, "charged": false, "reversed_by": null, "cancelled_by": null,
     "voided": false}
  ]
})";
    for (const auto& [mark, value] : {std::pair{"RRN1", rrn}, std::pair{"RRN2", terminal.ledger().operations[1].rrn}})
        for (auto at = expected.find(mark); at != std::string::npos; at = expected.find(mark))
            expected.replace(at, 4, value);
    EXPECT_EQ(nlohmann::json::parse(testsupport::TempDir::read(file)), nlohmann::json::parse(expected))
        << testsupport::TempDir::read(file);

    // The receipt masks the card; no frame carries its number in clear.
    for (const auto& sent : terminal.record().Frames(RecordEntry::Kind::Sent))
        EXPECT_EQ(sent.find("4111111111111111"), std::string::npos) << sent;
}

// On a serial line nothing ends: after the line "drops" (.91) the terminal
// falls silent, and the next start message is the next operation.
TEST(TermsimTerminal, FallsSilentOnThePseudoTerminalAndServesTheNextOperation) {
    Options options = TestOptions();
    options.pty = "-";
    Terminal terminal(options, {.paceMs = 5, .ledgerFile = ""});
    terminal.Start();
    CashRegister kkm(Stream::Serial(terminal.ptyPath()));
    kkm.Run(Purchase("10.91"), 500);
    EXPECT_EQ(kkm.commands, std::vector<std::string>{"BEGINTR:"});
    EXPECT_FALSE(kkm.ended);
    kkm.commands.clear();
    kkm.Run(Purchase("10.00"));
    EXPECT_TRUE(kkm.ended);
    ASSERT_TRUE(terminal.WaitSettled(5000));
    const Ledger ledger = terminal.ledger();
    ASSERT_EQ(ledger.operations.size(), 2u) << terminal.record().Print();
    EXPECT_TRUE(ledger.operations[0].begun);
    EXPECT_FALSE(ledger.operations[0].charged);
    EXPECT_TRUE(ledger.operations[0].finished);
    EXPECT_TRUE(ledger.operations[1].ended);
    EXPECT_EQ(ledger.StillCharged(), std::vector<int>{2});
    EXPECT_EQ(ledger.connections, 1);
    terminal.Stop();
    EXPECT_TRUE(terminal.Wait().ok);
}
