// The direct dialog mode as a cash register drives it, through libzelvan.so
// and through libdorvix.so, against the simulated terminal.
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopbackPeer.h"
#include "ModeFixture.h"
#include "protocol/Frame.h"

namespace modes {
namespace {

using DlgDirectTest = ModeTest;

TEST_P(DlgDirectTest, ShippedScenarioRunsAsWritten) {
    Simulate(Shipped("direct-dialog"));
    ASSERT_EQ(Register().Set("TIMEOUT", "1000"), 0);
    for (const char* command : {"START", "CLEAR", "WRITE|0|0|Amount:", "READ|1|0|0|10|8", "READKEY|10",
                                "MENU|Select|Pay|Refund|Exit", "END"})
        EXPECT_EQ(Dlg(command), 0) << command;
    ExpectScenarioRan();
    EXPECT_EQ(Register().Get("DATA_INPUT"), "12345");
    EXPECT_EQ(Register().Get("KEY_INPUT"), "13");
    EXPECT_EQ(Register().Get("MENU_SELECT"), "2");
    EXPECT_EQ(Register().Get("TIMEOUT"), "1000") << "CLEAR's value went with the dialog";
    EXPECT_EQ(Dlg("CLEAR"), -1) << "the session ended with END";
}

// Every command with its message and the terminal's answers: right, wrong,
// empty, "ENDTR" in the middle, and messages to be waited past.
TEST_P(DlgDirectTest, EveryCommandSendsItsMessageAndReadsItsAnswer) {
    const std::vector<Step> steps = {
        {"START", "2\\e32\\e\\e", "send DL:START", 0},
        {"CLEAR", "DL:CLRSCR:0", "send DL:OK", 0},
        {"WRITE|0|Input:", "DL:WRLINE:0,0,0,Input:", "send DL:OK", 0},
        {"COL=5", "", "", 0},
        {"WRITE|2|x", "DL:WRLINE:0,2,5,x", "send DL:OK", 0},
        {"ROW|3", "", "", 0},
        {"LINE=Hello", "", "", 0},
        {"WRITE", "DL:WRLINE:0,3,5,Hello", "send DL:OK", 0},
        {"WRITE|1|", "DL:WRLINE:0,3,5,1", "send DL:ER", -1},
        {"WRITE|a|b|c|d", "", "", -1},
        {"WRITE|x", "DL:WRLINE:0,3,5,x", "send STATUS:busy\nexpect OK\nsend DL:OK", 0},
        {"READ|1|0|0|10|8", "DL:RDLINE:0,1,0,0,10,8", "send PING:7\nexpect OK\nsend DL:DATA:4711", 0},
        {"READ", "DL:RDLINE:0,3,5,0,10,8", "send DL:DATA:", -2},
        {"READ|12", "DL:RDLINE:0,3,5,0,10,12", "send DL:DATUM:1", -1},
        {"READ|7|4", "DL:RDLINE:0,7,5,4", "send ENDTR\nexpect OK", -2},
        {"READ|1|2|3", "", "", -1},
        {"READKEY|10", "DL:RDKEY:0,10", "send DL:DATA:27", 0},
        {"READKEY", "DL:RDKEY:0,10", "send DL:DATA:", -2},
        {"READKEY|1|2", "", "", -1},
        {"READKEY|3", "DL:RDKEY:0,3", "send DL:KEY:1", -1},
        {"MENU|Select Test|Input string|Show string|Another menu|Exit",
         "DL:MENU:\\eSelect Test\\eInput string\\eShow string\\eAnother menu\\eExit", "send DL:MSELECTION:3", 0},
        {"CAPTION=Pay by", "", "", 0},
        {"MENU", "DL:MENU:\\ePay by\\eCard\\eQR", "send DL:MSELECTION:", -2},
        {"MENU|Title", "", "", -1},
        {"MENU|T|A", "DL:MENU:\\eT\\eA", "send DL:WHAT:1", -1},
        {"HELLO", "", "", 0},
        {"CLEAR", "DL:CLRSCR:0", "send DL:NO", -1},
        {"CLEAR", "DL:CLRSCR:0", "send ENDTR\nexpect OK", -2},
        {"RESTART", "DL:END:", "send DL:OK\nexpect 2\\e32\\e\\e\nsend DL:NOPE", -1},
        {"RESTART", "DL:END:", "send ENDTR\nexpect OK\nexpect 2\\e32\\e\\e\nsend ENDTR\nexpect OK", -2},
        {"RESTART", "DL:END:", "send DL:OK\nexpect 2\\e32\\e\\e\nsend DL:START", 0},
        {"END", "DL:END:", "send DL:BYE", 0},
    };
    // What a command leaves in the tags, checked right after it. CLEAR resets
    // the screen state whatever the terminal answered.
    const std::multimap<std::string, std::pair<std::string, std::string>> stored = {
        {"READ|1|0|0|10|8", {"DATA_INPUT", "4711"}}, {"READKEY|10", {"KEY_INPUT", "27"}},
        {"MENU|Select Test|Input string|Show string|Another menu|Exit", {"MENU_SELECT", "3"}},
        {"CLEAR", {"ROW", "0"}}, {"CLEAR", {"COL", "0"}}, {"CLEAR", {"TIMEOUT", "10"}},
        {"CLEAR", {"MASK", "0"}}, {"CLEAR", {"LENGTH", "8"}},
    };
    EXPECT_EQ(Dlg("WRITE|x"), -1) << "no session before START";
    EXPECT_EQ(Register().LastError(), "no object");
    Simulate(ScenarioOf(steps));
    ASSERT_EQ(Register().Set("MENU", "Card\x1bQR"), 0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        EXPECT_EQ(Dlg(s.command), s.result);
        const auto [from, to] = stored.equal_range(s.command);
        for (auto it = from; it != to; ++it) EXPECT_EQ(Register().Get(it->second.first.c_str()), it->second.second);
    }
    ExpectScenarioRan();
    EXPECT_EQ(Register().Get("LINE"), "Hello");
    // The link's setting of the same name is left as the dialog found it,
    // for the operations that follow on this object.
    EXPECT_EQ(Register().Get("TIMEOUT"), "");

    EXPECT_EQ(Dlg("CLEAR"), -1);
    EXPECT_EQ(Register().LastError(), "no object");
}

// Bytes outside any frame are skipped; a frame cut short is no answer.
TEST_P(DlgDirectTest, GarbledBytesAreSkippedAndACutFrameIsNoAnswer) {
    testsupport::LoopbackPeer terminal;
    Configure(terminal.port());
    std::thread peer([&terminal] {
        if (!terminal.Accept()) return;
        terminal.ReadFrame();  // the start message
        terminal.Write(std::string("\x02\x7f\xff", 3) + frame::Make("") + frame::Make("DL:START"));
        terminal.ReadFrame();  // the write
        terminal.Write(std::string("\x01\x00\x10" "DL:O", 7));
        terminal.ReadFrame();  // the end
        terminal.Write(frame::Make("DL:OK"));
    });
    EXPECT_EQ(Dlg("START"), 0);
    EXPECT_EQ(Dlg("WRITE|x"), -1);
    EXPECT_EQ(Dlg("END"), 0);
    peer.join();
}

// A stop asked for from another thread while a command waits reaches the
// terminal as during an operation: "ISALIVE:0" and "CANCEL" once each. The
// next command starts without it.
TEST_P(DlgDirectTest, StopDuringAReadReachesTheTerminal) {
    termsim::Options options;
    Caller* stopper = &Register();
    options.onRecord = [stopper](const termsim::RecordEntry& e) {
        if (e.kind == termsim::RecordEntry::Kind::Received && e.bytes.starts_with("DL:RDLINE:")) stopper->Stop();
    };
    Simulate(R"(expect 2\e32\e\e
send DL:START
expect DL:RDLINE:0,0,0,0,10,8
send ISALIVE
expect ISALIVE:0
send ISALIVE
expect OK
send PING:1
expect OK
send DL:DATA:
expect DL:RDKEY:0,5
send PING:2
expect OK
send DL:DATA:1
expect DL:RDLINE:0,0,0,0,10,4
send PING:3
expect CANCEL
send PING:4
expect OK
send ENDTR
expect OK
)", options);
    EXPECT_EQ(Dlg("START"), 0);
    EXPECT_EQ(Dlg("READ|0|0|0|10|8"), -2);
    EXPECT_EQ(Dlg("READKEY|5"), 0);
    EXPECT_EQ(Dlg("READ|0|0|0|10|4"), -2);
    ExpectScenarioRan();
}

TEST_P(DlgDirectTest, CardNumbersStayOutOfTheLogs) {
    const std::string pan = "5500005555555559";
    Simulate("expect 2\\e32\\e\\e\nsend DL:START\n"
             "expect DL:WRLINE:0,0,0," + pan + "\nsend DL:OK\n"
             "expect DL:RDLINE:0,0,0,0,10,19\nsend DL:DATA:" + pan + "\n");
    EXPECT_EQ(Dlg("START"), 0);
    EXPECT_EQ(Dlg("pan=" + pan), 0);
    EXPECT_EQ(Dlg("WRITE|0|0|" + pan), 0);
    EXPECT_EQ(Dlg("READ|0|0|0|10|19"), 0);
    ExpectScenarioRan();
    EXPECT_EQ(Register().Get("DATA_INPUT"), pan);
    const std::string logs = install_.OperationLogs();
    EXPECT_NE(logs.find("DL:WRLINE:0,0,0,550000******5559"), std::string::npos) << logs;
    EXPECT_EQ(logs.find(pan), std::string::npos);
    const std::string traced = Traced();
    EXPECT_NE(traced.find("DlgDirectCommand: pan=550000******5559"), std::string::npos);
    EXPECT_EQ(traced.find(pan), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Doors, DlgDirectTest, ::testing::Values(Door::Object, Door::Dorvix), DoorName);

}  // namespace
}  // namespace modes
