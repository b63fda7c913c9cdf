// What a gateway killed in the middle of an operation leaves, settled at its
// next start: an operation the terminal began and did not end, one it ended
// before the result was journalled, and one it never began.
#include "GatewayFixture.h"
#include "gateway/Journal.h"
#include "gateway/Terminal.h"

namespace gatewaytest {
namespace {

// The cancellation of the terminal's last operation (operation 2 of ops.ini),
// approved.
const std::string kCancellation =
    "expect 2\\e2\\e\\e\\e\\e\nsend BEGINTR:\nexpect OK\n" + testsupport::kStoreZeroAndEnd;

TEST_F(GatewayTest, KilledWhileTheTerminalRunsTheOperationIsCancelledAtTheNextStart) {
    Terminal(kStart + "send BEGINTR:\nexpect OK\nsend MENU:Account\\eCheque\nmatch *\n");
    StartGateway();
    const std::string id = StartOperation("killed");
    WaitDialog(id, "menu");
    StopGateway(SIGKILL);
    sim_->Stop();

    Terminal(kCancellation);
    StartGateway();
    const Json view = Read(id);
    EXPECT_EQ(view["state"], "failed");
    EXPECT_EQ(view["settlement"]["action"], "cancel");
    EXPECT_EQ(view["settlement"]["open"], true);
    EXPECT_EQ(view["settlement"]["cancellation"]["code"], 0);
    sim_.ExpectRanAsWritten();
    // The client's retry hears the same settled operation; nothing runs again.
    const Reply repeat = Call("POST", "/v1/operations", R"({"operation":1,"amount":1000,"currency":"643"})", "killed");
    EXPECT_EQ(repeat.status, 200);
    EXPECT_EQ(repeat.body["state"], "failed");
}

// Operations left running in the journal, with the last-operation file as the
// terminal left it.
TEST_F(GatewayTest, OperationsLeftRunningAreSettledByHowFarTheTerminalGot) {
    struct Case {
        const char* what;
        bool stampChanged;       // the terminal marked the operation after it was journalled
        const char* scenario;    // what the terminal sees at the next start ("" for nothing)
        const char* state;
        const char* action;
    };
    const Case cases[] = {
        {"ended on the terminal, result not journalled", true, "cancel", "failed", "cancel"},
        {"never began on the terminal", false, "", "failed", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string journalFile = install_.Root() / (std::string(c.action) + ".sqlite");
        install_.Root().write("work/lastop.stb", std::string(1, '\0'));
        {
            gateway::Journal journal(journalFile);
            gateway::OperationRecord record;
            record.id = std::string("op_") + c.action;
            record.key = c.what;
            record.request = R"({"operation":1,"amount":1000})";
            record.createdMs = record.updatedMs = gateway::Journal::NowMs();
            record.terminalMark = "a stamp the file no longer has";
            if (!c.stampChanged) {
                // The stamp the gateway itself reads, as it was before the terminal was asked.
                gateway::Terminal terminal(testsupport::ZelvanLibraryPath(), "CP1251");
                record.terminalMark = terminal.LastOperationStamp();
            }
            ASSERT_TRUE(journal.Insert(record));
        }
        if (std::string(c.scenario) == "cancel")
            Terminal(kCancellation);
        else
            Terminal("silent 1ms\n");
        StartGateway("journal = " + journalFile + "\n");
        const Json view = Read(std::string("op_") + c.action);
        EXPECT_EQ(view["state"], c.state) << view.dump();
        EXPECT_EQ(view["settlement"]["action"], c.action) << view.dump();
        if (std::string(c.scenario) == "cancel") sim_.ExpectRanAsWritten();
        EXPECT_EQ(StartsSeen(), std::string(c.scenario) == "cancel" ? 1 : 0);
        StopGateway();
    }
}

}  // namespace
}  // namespace gatewaytest
