// The proxy mode as a cash register drives it, through libzelvan.so and
// through libdorvix.so, against the simulated terminal.
#include <string>
#include <vector>

#include "ModeFixture.h"

namespace modes {
namespace {

using ProxyModeTest = ModeTest;

// The shipped proxy scenario, run end to end: each command must return 0, and afterwards the tags
// hold the received data and the access-point list, the list split by the escape byte.
TEST_P(ProxyModeTest, ShippedScenarioRunsAsWritten) {
    Simulate(Shipped("proxy-mode"));
    for (const char* command : {"START", "CONNECT|HomeAP", "SEND|0100 AUTH REQUEST", "RECV|512", "GETAPLIST",
                                "DISCONNECT", "END"})
        EXPECT_EQ(Proxy(command), 0) << command;
    ExpectScenarioRan();
    EXPECT_EQ(Register().Get("PROXY_RECV"), "0110 APPROVED");
    EXPECT_EQ(Register().Get("AP_LIST"), "Shop1\x1bShop2");
    // END removed the session object, so any later command is refused with -1.
    EXPECT_EQ(Proxy("CONNECT"), -1) << "the session ended with END";
}

// Every command with its message and the terminal's replies: right, wrong,
// without data, with a zero byte, "ENDTR" in the middle, and messages to be
// waited past.
TEST_P(ProxyModeTest, EveryCommandSendsItsMessageAndReadsItsReply) {
    // Rows with an empty message put nothing on the line: tag assignments such as "AP_NAME=Shop1"
    // and the unknown "HELLO" return 0, while a wrong count of '|' arguments returns -1. A command
    // without an argument takes it from its tag (AP_NAME, PROXY_SEND, RECV_SIZE). A refusal, empty
    // data or "ENDTR" gives -2; a reply of the wrong shape gives -1. "PING:" and "STATUS:" are
    // answered "OK" and waited past.
    const std::vector<Step> steps = {
        {"START", "9\\e38\\e\\e", "send PROXY:START", 0},
        {"CONNECT|HomeAP", "PROXY:CONNECT:HomeAP", "send PROXY:CONNECTED", 0},
        {"CONNECT|HomeAP", "PROXY:CONNECT:HomeAP", "send PROXY:FAIL", -2},
        {"AP_NAME=Shop1", "", "", 0},
        {"CONNECT", "PROXY:CONNECT:Shop1", "send PING:7\nexpect OK\nsend PROXY:CONNECTED\\0junk", 0},
        {"CONNECT|a|b", "", "", -1},
        {"SEND|hello", "PROXY:SEND:hello", "send STATUS:1\nexpect OK\nsend PROXY:OK", 0},
        {"PROXY_SEND=from the tag", "", "", 0},
        {"SEND", "PROXY:SEND:from the tag", "send PROXY:NO", -2},
        {"SEND|x", "PROXY:SEND:x", "send ENDTR\nexpect OK", -2},
        {"SEND|a|b", "", "", -1},
        {"RECV|512", "PROXY:RECV:512", "send PROXY:DATA:abc", 0},
        {"RECV|512", "PROXY:RECV:512", "send PROXY:DATA:", -2},
        {"RECV|512", "PROXY:RECV:512", "send PROXY:ERR", -1},
        {"RECV_SIZE=64", "", "", 0},
        {"RECV", "PROXY:RECV:64", "send PROXY:DATA:ab\\0cd", 0},
        {"RECV", "PROXY:RECV:64", "send PROXY:DATA:\\0xyz", -2},
        {"RECV|1|2", "", "", -1},
        {"GETAPLIST", "PROXY:GET_AP_LIST", "send PROXY:DATA:", -2},
        {"GETAPLIST", "PROXY:GET_AP_LIST", "send PROXY:LIST", -1},
        {"GETAPLIST", "PROXY:GET_AP_LIST", "send PROXY:DATA:AP1\\eAP2", 0},
        {"DISCONNECT", "PROXY:DISCONNECT", "send PROXY:BUSY", -2},
        {"DISCONNECT", "PROXY:DISCONNECT", "send PROXY:OK\\0x", 0},
        {"HELLO", "", "", 0},
        {"END", "PROXY:END", "send ENDTR\nexpect OK", 0},
    };
    // Before START there is no session object, so even a tag assignment fails, and the last error
    // reads "no object".
    EXPECT_EQ(Proxy("AP_NAME=Shop1"), -1) << "no session before START";
    EXPECT_EQ(Register().LastError(), "no object");
    // ScenarioOf drops rows whose message is empty, so the script holds only the exchanges that
    // reach the line, in table order.
    Simulate(ScenarioOf(steps));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        EXPECT_EQ(Proxy(s.command), s.result);
        // Checked at once, because the later "RECV" rows overwrite PROXY_RECV.
        if (std::string(s.command) == "RECV|512" && s.result == 0) {
            EXPECT_EQ(Register().Get("PROXY_RECV"), "abc");
        }
    }
    // Data that begin with a zero byte count as no data (-2), yet "ab\0cd" is kept whole, five
    // bytes.
    ExpectScenarioRan();
    // The data are kept whole, past a zero byte; the reply without data
    // left them alone.
    EXPECT_EQ(Register().Get("PROXY_RECV"), std::string("ab\0cd", 5));
    EXPECT_EQ(Register().Get("AP_LIST"), "AP1\x1b" "AP2");
    EXPECT_EQ(Register().Get("AP_NAME"), "Shop1");

    // END returned 0 even on "ENDTR", and the session is gone afterwards.
    EXPECT_EQ(Proxy("DISCONNECT"), -1);
    EXPECT_EQ(Register().LastError(), "no object");
}

// The start is answered "START" exactly; the session stays open whatever
// the answer, until END.
TEST_P(ProxyModeTest, StartWantsItsAnswer) {
    // Only the exact answer "PROXY:START" gives 0; a trailing zero byte makes it wrong (-1), and
    // "ENDTR" gives -2.
    const struct {
        const char* terminal;
        int result;
    } cases[] = {
        {"send PROXY:START", 0},
        {"send PROXY:STOP", -1},
        {"send PROXY:START\\0", -1},
        {"send ENDTR\nexpect OK", -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        // Each case plays a fresh script, and each script ends with the END exchange, so END must
        // succeed whatever START returned.
        Simulate(std::string("expect 9\\e38\\e\\e\n") + c.terminal + "\nexpect PROXY:END\nsend PROXY:OK\n");
        EXPECT_EQ(Proxy("START"), c.result);
        EXPECT_EQ(Proxy("END"), 0);
        ExpectScenarioRan();
    }
}

// Error answers return -2 and are traced with the text after "PROXY:"; a bad argument count is
// traced without anything going on the line.
TEST_P(ProxyModeTest, WrongRepliesAreTraced) {
    Simulate(R"(expect 9\e38\e\e
send PROXY:START
expect PROXY:CONNECT:X
send PROXY:NOT FOUND
expect PROXY:SEND:y
send PROXY:FULL
)");
    EXPECT_EQ(Proxy("START"), 0);
    EXPECT_EQ(Proxy("CONNECT|X"), -2);
    EXPECT_EQ(Proxy("SEND|y"), -2);
    // Nothing is sent here, which is why the script ends after the "FULL" reply.
    EXPECT_EQ(Proxy("RECV|1|2"), -1);
    ExpectScenarioRan();
    const std::string traced = Traced();
    for (const char* line : {"ProxyMode: Connect: error answer=[NOT FOUND]", "ProxyMode: Send: error answer=[FULL]",
                             "ProxyMode: Receive: invalid parameters count: 2"})
        EXPECT_NE(traced.find(std::string("[ERR] *** ") + line), std::string::npos) << line;
}




// A stop asked for from another thread while a command waits reaches the
// terminal at its next "PING:", once.
TEST_P(ProxyModeTest, StopDuringAWaitReachesTheTerminal) {
    termsim::Options options;
    Caller* stopper = &Register();
    // Called on the simulator's side as the receive frame arrives, so Stop comes from another
    // thread while RecV waits for its reply.
    options.onRecord = [stopper](const termsim::RecordEntry& e) {
        if (e.kind == termsim::RecordEntry::Kind::Received && e.bytes == "PROXY:RECV:100") stopper->Stop();
    };
    // The first "PING:" after the stop is answered "CANCEL" and the second plain "OK", so the stop
    // goes out once; the empty data then end the receive with -2.
    Simulate(R"(expect 9\e38\e\e
send PROXY:START
expect PROXY:RECV:100
send PING:1
expect CANCEL
send PING:2
expect OK
send PROXY:DATA:
expect PROXY:END
send PROXY:OK
)", options);
    EXPECT_EQ(Proxy("START"), 0);
    EXPECT_EQ(Proxy("RECV|100"), -2);
    EXPECT_EQ(Proxy("END"), 0);
    ExpectScenarioRan();
}

TEST_P(ProxyModeTest, CardNumbersStayOutOfTheLogs) {
    const std::string track = "4111111111111111=25121010000012300000";
    Simulate("expect 9\\e38\\e\\e\nsend PROXY:START\n"
             "expect PROXY:SEND:" + track + "\nsend PROXY:OK\n"
             "expect PROXY:RECV:64\nsend PROXY:DATA:" + track + "\n");
    EXPECT_EQ(Proxy("START"), 0);
    EXPECT_EQ(Proxy("PROXY_SEND=" + track), 0);
    EXPECT_EQ(Proxy("SEND"), 0);
    EXPECT_EQ(Proxy("RECV|64"), 0);
    ExpectScenarioRan();
    EXPECT_EQ(Register().Get("PROXY_RECV"), track);
    // Both the operation logs and the core library's trace must mask the track, showing only the
    // first six and last four digits of the card number and nothing after the '='.
    const std::string logs = install_.OperationLogs() + Traced();
    EXPECT_NE(logs.find("PROXY:SEND:411111******1111"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("4111111111111111"), std::string::npos);
    EXPECT_EQ(logs.find("=2512"), std::string::npos);
}

// Each test runs twice, once per door, named by DoorName.
INSTANTIATE_TEST_SUITE_P(Doors, ProxyModeTest, ::testing::Values(Door::Object, Door::Dorvix), DoorName);

}  // namespace
}  // namespace modes
