// The life of a mode session from "START" to "END", the same for both modes:
// no terminal, a second "START", a silent terminal, a terminal that hangs up.
#include <string>

#include "ModeFixture.h"

namespace modes {
namespace {

struct Mode {
    const char* word;
    const char* start;    // the start message, in the scenario's escapes
    const char* started;  // the terminal's answer to it
    const char* end;      // the end message
    const char* command;  // any command of the mode
    const char* carrier;  // a command that carries the text after it
    const char* sent;     // how the message of that command begins
};

const Mode kModes[] = {
    {"DLG_DIRECT", "2\\e32\\e\\e", "DL:START", "DL:END:", "CLEAR", "WRITE|", "DL:WRLINE:0,,,"},
    {"PROXY_MODE", "9\\e38\\e\\e", "PROXY:START", "PROXY:END", "DISCONNECT", "SEND|", "PROXY:SEND:"},
};

using SessionTest = ModeTest;

TEST_P(SessionTest, NoTerminalIsReportedAndEndsTheSession) {
    Configure(ClosedPort());
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.word);
        EXPECT_EQ(Register().RunCmd(m.word, "START"), -1);
        EXPECT_EQ(Register().LastError(), "Run: no connection");
        EXPECT_NE(Traced().find(std::string("[ERR] *** ") + m.word + ": Run: no connection"), std::string::npos);
        EXPECT_EQ(Register().RunCmd(m.word, m.command), -1);
        EXPECT_EQ(Register().LastError(), "no object");
    }
}

TEST_P(SessionTest, SecondStartEndsTheSession) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.word);
        Simulate(std::string("expect ") + m.start + "\nsend " + m.started + "\nclosed\n");
        EXPECT_EQ(Register().RunCmd(m.word, "START"), 0);
        EXPECT_EQ(Register().RunCmd(m.word, "START"), -1);
        EXPECT_EQ(Register().LastError(), "already start");
        ExpectScenarioRan();  // the line was closed with the session
        EXPECT_EQ(Register().RunCmd(m.word, m.command), -1);
        EXPECT_EQ(Register().LastError(), "no object");
    }
}

// Start and end wait a few seconds each; END ends the session all the same.
TEST_P(SessionTest, SilentTerminalGivesUpAfterTheWait) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.word);
        Simulate(std::string("expect ") + m.start + "\nsilent 2500ms\nexpect " + m.end + "\n");
        EXPECT_EQ(Register().RunCmd(m.word, "START"), -1);
        EXPECT_EQ(Register().RunCmd(m.word, "END"), -1);
        ExpectScenarioRan();
        EXPECT_EQ(Register().RunCmd(m.word, m.command), -1);
        EXPECT_EQ(Register().LastError(), "no object");
    }
}

TEST_P(SessionTest, TerminalThatHangsUpGivesAClearResult) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.word);
        Simulate(std::string("expect ") + m.start + "\nsend " + m.started + "\ndrop\n");
        EXPECT_EQ(Register().RunCmd(m.word, "START"), 0);
        ExpectScenarioRan();
        EXPECT_EQ(Register().RunCmd(m.word, "END"), -1);
        EXPECT_EQ(Register().RunCmd(m.word, m.command), -1);
        EXPECT_EQ(Register().LastError(), "no object");
    }
}

// A message that cannot go out (one that does not fit a frame) ends the
// session with the reason; nothing of it reaches the terminal.
TEST_P(SessionTest, MessageThatCannotBeSentEndsTheSession) {
    const std::string text(70000, 'x');
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.word);
        Simulate(std::string("expect ") + m.start + "\nsend " + m.started + "\nclosed\n");
        EXPECT_EQ(Register().RunCmd(m.word, "START"), 0);
        EXPECT_EQ(Register().RunCmd(m.word, m.carrier + text), -1);
        EXPECT_EQ(Register().LastError(), "Run: send message fail: " + (m.sent + text));
        ExpectScenarioRan();
        EXPECT_EQ(Register().RunCmd(m.word, m.command), -1);
        EXPECT_EQ(Register().LastError(), "no object");
    }
}

INSTANTIATE_TEST_SUITE_P(Doors, SessionTest, ::testing::Values(Door::Object, Door::Dorvix), DoorName);

}  // namespace
}  // namespace modes
