// What the till hears about an operation is what the terminal did, as the
// last-operation mark proves it: approved only what the terminal ended;
// an operation it never began failed, with nothing to reverse; one it began
// and did not end (the line dropped, the terminal fell silent, whatever code
// came back) cancelled on the terminal before anything else, and reported
// failed (reversed) or unknown (for a person). The terminal's own record
// says whether a cancellation was due and ran.
#include "GatewayFixture.h"
#include "gateway/Journal.h"

namespace gatewaytest {
namespace {

// The cancellation of the terminal's last operation (operation 2 of ops.ini),
// approved or declined.
const std::string kCancellation = "expect 2\\e2\\e\\e\\e\\e\nsend BEGINTR:\nexpect OK\n" + testsupport::kStoreZeroAndEnd;
const std::string kCancellationDeclined =
    "expect 2\\e2\\e\\e\\e\\e\nsend BEGINTR:\nexpect OK\nsend STORERC:16\nexpect OK\nsend ENDTR\nexpect OK\n";

const std::string kBegin = kStart + "send BEGINTR:\nexpect OK\n";
const std::string kApprove = "send STORERC:0\nexpect OK\n";
const std::string kEnd = "send ENDTR\nexpect OK\n";

// The engine gives up on a silent terminal after this long.
constexpr int kIdleMs = 1500;

// The operations on the terminal's lines, in order: a frame that answers
// none of the terminal's commands is a start message.
struct TerminalOperation {
    int type = 0;         // 1 purchase, 2 cancellation of the last operation
    bool begun = false;   // "BEGINTR:" answered
    bool ended = false;   // "ENDTR" answered
};
std::vector<TerminalOperation> Ledger(const std::vector<termsim::RecordEntry>& entries) {
    std::vector<TerminalOperation> ops;
    std::string asked;
    for (const auto& entry : entries) {
        using Kind = termsim::RecordEntry::Kind;
        if (entry.kind == Kind::Note && entry.bytes.rfind("connection ", 0) == 0) {
            asked.clear();
        } else if (entry.kind == Kind::Sent) {
            asked = entry.bytes;
        } else if (entry.kind == Kind::Received && entry.bytes != "NAK") {
            if (asked.empty()) {
                ops.push_back({std::atoi(entry.bytes.c_str())});
            } else if (!ops.empty()) {
                if (asked == "BEGINTR:" && entry.bytes == "OK") ops.back().begun = true;
                if (asked == "ENDTR" && entry.bytes == "OK") ops.back().ended = true;
                asked.clear();
            }
        }
    }
    return ops;
}

// The count of one result label in the metrics.
int Counted(const std::string& metrics, const std::string& label) {
    const std::string line = "orvan_operations_total{result=\"" + label + "\"} ";
    const auto at = metrics.find(line);
    return at == std::string::npos ? -1 : std::atoi(metrics.c_str() + at + line.size());
}

TEST_F(GatewayTest, TheTillHearsWhatTheTerminalDidWithTheOperation) {
    struct Case {
        const char* what;
        std::string terminal;  // the operation as the terminal plays it
        std::string next;      // what it answers on its next line ("" for nothing)
        const char* state;
        bool approved;
        const char* action;    // settlement.action; "" for no settlement
        const char* metric;
    };
    const Case cases[] = {
        {"approved and ended", kBegin + kApprove + kEnd, "", "done", true, "", "approved"},
        {"declined and ended", kBegin + "send STORERC:16\nexpect OK\n" + kEnd, "", "done", false, "", "declined"},
        {"the line drops before the terminal begins", kStart + "drop\n", "", "failed", false, "none", "error"},
        {"the line drops right after BEGINTR:", kBegin + "drop\n", kCancellation, "failed", false, "cancel",
         "reversed"},
        {"the line drops after an approving STORERC:", kBegin + kApprove + "drop\n", kCancellation, "failed", false,
         "cancel", "reversed"},
        {"the terminal falls silent after an approving STORERC:", kBegin + kApprove + "timeout 30s\nclosed\n",
         kCancellation, "failed", false, "cancel", "reversed"},
        {"the cancellation that settles it is declined", kBegin + kApprove + "drop\n", kCancellationDeclined,
         "unknown", false, "cancel", "unknown"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Terminals(c.terminal, c.next.empty() ? "silent 1ms\n" : c.next, kIdleMs);
        StartGateway("journal = " + install_.Root() / ("journal" + std::to_string(n++) + ".sqlite") + "\n");
        const std::string id = StartOperation("till-1");
        const Json view = WaitDone(id);
        EXPECT_EQ(view["state"], c.state) << view.dump();
        EXPECT_EQ(view["result"]["approved"], c.approved) << view.dump();
        if (*c.action) {
            EXPECT_EQ(view["settlement"]["action"], c.action) << view.dump();
        } else {
            EXPECT_FALSE(view.contains("settlement")) << view.dump();
        }
        if (std::string(c.action) == "cancel") {
            EXPECT_EQ(view["settlement"]["cancellation"]["code"], c.state == std::string("failed") ? 0 : 16);
        }
        // The stream ends with the same word.
        const auto events = Events(id);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().type, "done");
        EXPECT_EQ(events.back().data["state"], c.state);
        EXPECT_EQ(events.back().data["result"]["approved"], c.approved);
        const std::string metrics = Metrics();
        for (const char* label : {"approved", "declined", "error", "reversed", "unknown"})
            EXPECT_EQ(Counted(metrics, label), label == std::string(c.metric) ? 1 : 0) << label << "\n" << metrics;
        StopGateway();

        // The terminal's record: a cancellation ran, and ended, exactly when
        // the operation began and did not end.
        sim_->Stop();
        next_->Stop();
        const auto operation = Ledger(sim_->record().Entries());
        const auto after = Ledger(next_->record().Entries());
        ASSERT_EQ(operation.size(), 1u) << sim_->record().Print();
        const bool due = operation[0].begun && !operation[0].ended;
        ASSERT_EQ(after.size(), due ? 1u : 0u) << next_->record().Print();
        if (due) {
            EXPECT_EQ(after[0].type, 2);
            EXPECT_TRUE(after[0].begun && after[0].ended) << next_->record().Print();
        }
        EXPECT_EQ(std::string(c.state) == "done", operation[0].ended);
    }
}

// Stopped while the terminal is silent after an approving "STORERC:", the
// gateway says nothing untrue: the operation stays running in the journal,
// never done or approved, and the next start cancels it on the terminal.
TEST_F(GatewayTest, StoppedWhileTheTerminalIsSilentAfterApprovingTheNextStartSettlesIt) {
    Terminal(kBegin + kApprove + "timeout 30s\nclosed\n", kIdleMs);
    StartGateway();
    const std::string id = StartOperation("stopped");
    ASSERT_TRUE(WaitUntil([&] { return sim_.AnswerTo("STORERC:") == "OK"; }, 20000));
    StopGateway(SIGTERM);
    sim_->Stop();
    {
        gateway::Journal journal(install_.Root() / "journal.sqlite");
        const auto record = journal.Get(id);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->state, gateway::state::Running);
        const Json result = Json::parse(record->result);
        EXPECT_EQ(result["approved"], false) << record->result;
        EXPECT_EQ(result["code"], 998) << record->result;
    }

    Terminal(kCancellation);
    StartGateway();
    const Json view = Read(id);
    EXPECT_EQ(view["state"], "failed") << view.dump();
    EXPECT_EQ(view["result"]["approved"], false);
    EXPECT_EQ(view["settlement"]["action"], "cancel");
    EXPECT_EQ(view["settlement"]["open"], true);
    EXPECT_EQ(view["settlement"]["cancellation"]["code"], 0);
    sim_.ExpectRanAsWritten();
    EXPECT_EQ(Counted(Metrics(), "reversed"), 1);
}

// Without the last-operation mark nothing proves what the terminal did: a
// configuration that switches it off is refused at start (and by
// --check-config) with the setting and the file, and an operation is not
// started while it is off.
TEST_F(GatewayTest, AnInstallationWithoutTheLastOperationMarkIsRefused) {
    const std::string file = install_.Root().write("gateway.conf", Config());
    for (const char* setting : {"NODIALOGS", "NO_CHECK_LAST_OP"}) {
        install_.Ini("zudorur.ini", Settings(1, kIdleMs, std::string(setting) + "=1\n"));
        for (const bool check : {false, true}) {
            SCOPED_TRACE(std::string(setting) + (check ? " --check-config" : ""));
            std::vector<std::string> argv{GATEWAY_EXE, "--config", file};
            if (check) argv.push_back("--check-config");
            testsupport::Program gateway(argv);
            EXPECT_EQ(gateway.Wait(20000), 1);
            const auto lines = testsupport::Lines(gateway.Err());
            ASSERT_EQ(lines.size(), 1u) << gateway.Err();
            EXPECT_NE(lines[0].find(setting), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(install_.IniDir() + "zudorur.ini"), std::string::npos) << lines[0];
            EXPECT_EQ(gateway.Out(), "");
        }
    }

    // Switched off while the gateway runs: no operation starts.
    install_.Ini("zudorur.ini", Settings(1, kIdleMs));
    StartGateway();
    install_.Ini("zudorur.ini", Settings(1, kIdleMs, "NODIALOGS\n"));
    const Reply refused = Call("POST", "/v1/operations", R"({"operation":1,"amount":1000,"currency":"643"})", "off");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body["error"]["code"], "mark_off");
    EXPECT_NE(refused.body["error"]["message"].get<std::string>().find("NODIALOGS"), std::string::npos);
    EXPECT_TRUE(Call("GET", "/v1/operations").body["operations"].empty());
}

}  // namespace
}  // namespace gatewaytest
