// The termsim program as scripts call it: its first output line, its exit
// codes and its messages.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "CashRegister.h"
#include "Program.h"
#include "TempDir.h"

using namespace termsim_test;

namespace {

// A running termsim with its standard output and error on pipes.
class Program : public testsupport::Program {
public:
    // TERMSIM_EXE supplies the path of the built termsim executable.
    explicit Program(const std::vector<std::string>& args) : testsupport::Program(TERMSIM_EXE, args) {}
    // Waits for the exit (at most 10 s); the exit code.
    int Exit() { return Wait(10000); }
    const std::string& out() { return Out(); }
    const std::string& err() { return Err(); }
};

// "listening on 127.0.0.1:PORT" -> PORT
int PortOf(const std::string& line) {
    const std::string head = "listening on 127.0.0.1:";
    if (line.rfind(head, 0) != 0) return -1;
    return std::stoi(line.substr(head.size()));
}

}  // namespace

TEST(TermsimProgram, PlaysAShippedScenarioByName) {
    // Port 0 lets the system choose a free port, which the first output line reports; the second
    // line must name the bank host.
    Program p({"--listen", "127.0.0.1:0", "--accept-timeout", "5s", "purchase-online"});
    const int port = PortOf(p.Line());
    ASSERT_GT(port, 0);
    EXPECT_EQ(p.Line().rfind("bank host on 127.0.0.1:", 0), 0u);
    CashRegister kkm(Stream::Tcp("127.0.0.1", port));
    kkm.Run(kPurchaseStart);
    EXPECT_TRUE(kkm.ended);
    EXPECT_EQ(p.Exit(), 0) << p.err();
    EXPECT_NE(p.out().find(" send  BEGINTR:\n"), std::string::npos) << p.out();
    // The CashRegister answers DEVICEOPEN:SOCKET with "OK:2", which the program's log must show as
    // received.
    EXPECT_NE(p.out().find(" recv  OK:2\n"), std::string::npos) << p.out();
    EXPECT_NE(p.out().find("ok: 1 run(s) as written\n"), std::string::npos) << p.out();
}

TEST(TermsimProgram, ExitsWithOneWhenTheOtherSideAnswersOtherwise) {
    testsupport::TempDir dir;
    const std::string file = dir.write("s.sim", "# s\nexpect START\nsend BEGINTR:\nexpect OK\n");
    Program p({"--quiet", "--greeting", "KKM", file});
    const int port = PortOf(p.Line());
    ASSERT_GT(port, 0);
    Stream kkm = Stream::Tcp("127.0.0.1", port);
    // With --greeting, the test first sends the raw bytes "KKM" and must get the single byte 0x05
    // back before any frame.
    kkm.Write("KKM");
    ASSERT_EQ(kkm.ReadSome(5000), "\x05");
    kkm.SendFrame("START");
    ASSERT_EQ(kkm.NextFrame(), "BEGINTR:");
    // Answering "ER" where "OK" is expected fails the run with exit code 1; under --quiet,
    // standard error holds only the failure line.
    kkm.SendFrame("ER");
    EXPECT_EQ(p.Exit(), 1);
    EXPECT_EQ(p.err(), "termsim: FAILED: " + file + ":4: step \"expect OK\": expected \"OK\", received \"ER\"\n");
}

TEST(TermsimProgram, ExitsWithTwoForBadOptionsAndBadScenarios) {
    testsupport::TempDir dir;
    const std::string bad = dir.write("bad.sim", "send A\n\nexpect\\q\nrepeat two\n");
    const std::string good = dir.write("good.sim", "send A\n");
    // Every case must exit with code 2, and its message is checked only as a substring of standard
    // error. Pointing --pty at an existing regular file is refused because that file is not a
    // symbolic link.
    const struct { std::vector<std::string> args; std::string message; } cases[] = {
        {{bad}, bad + ":3: unknown step \"expect\\q\""},
        {{dir / "missing.sim"}, "cannot read the scenario file"},
        {{}, "no scenario given"},
        {{"--frobnicate", good}, "unknown option --frobnicate"},
        {{"--listen", "localhost", good}, "is not ADDR:PORT"},
        {{"--listen", "127.0.0.1:70000", good}, "is not a port number"},
        {{"--loop", "-1", good}, "--loop needs a number of 0 or more"},
        {{"--timeout", "5", good}, "\"ms\" or \"s\""},
        {{"--set", "=x", good}, "--set needs NAME=VALUE"},
        {{"--listen", "127.0.0.1:0", "--pty", "-", good}, "exclude each other"},
        {{"--pty", dir / "bad.sim", good}, "not a symbolic link"},
        {{good, good}, "only one scenario"},
        {{"--terminal", good}, "--terminal plays no scenario"},
        {{"--terminal", "--loop", "2"}, "go with a scenario, not with --terminal"},
        {{"--ledger", dir / "ledger.json", good}, "--ledger and --pace go with --terminal"},
        {{"--terminal", "--ledger", dir / "no/ledger.json"}, "cannot write the ledger"},
    };
    for (const auto& c : cases) {
        Program p(c.args);
        EXPECT_EQ(p.Exit(), 2) << c.message;
        EXPECT_NE(p.err().find(c.message), std::string::npos) << p.err();
    }
}

TEST(TermsimProgram, HelpNamesEveryOption) {
    Program p({"--help"});
    EXPECT_EQ(p.Exit(), 0);
    // Each listed text must appear in the help output, which itself exits with code 0.
    for (const char* option : {"--listen ADDR:PORT", "--pty NAME", "--greeting ID", "--bank ADDR:PORT", "--loop N",
                               "--timeout", "--accept-timeout", "--set NAME=VALUE", "--quiet", "--check", "--from-log LOG",
                               "--trace TRACE", "--line-timeout", "--out SCENARIO", "--terminal", "--ledger FILE",
                               "--pace DURATION", "exit codes"})
        EXPECT_NE(p.out().find(option), std::string::npos) << option;
}

TEST(TermsimProgram, EndlessLoopEndsCleanlyOnTermination) {
    testsupport::TempDir dir;
    const std::string name = dir / "ttyKKM";
    // --loop 0 keeps replaying the scenario until the process is signalled; the first line names
    // the pty link and the /dev/pts device behind it.
    Program p({"--pty", name, "--loop", "0", "end-of-day"});
    const std::string first = p.Line();
    EXPECT_EQ(first.rfind("pty " + name + " on /dev/pts/", 0), 0u) << first;
    {
        // The register's Stream is destroyed at the block's end, releasing the serial device
        // before SIGTERM.
        CashRegister kkm(Stream::Serial(name));
        kkm.Run("9\x1B" "7\x1B\x1B\x1B\x1B");
        EXPECT_TRUE(kkm.ended);
    }
    // Stop once the run has seen its last answer.
    for (std::string line = p.Line(); line.find(" send  ENDTR") == std::string::npos; line = p.Line())
        ASSERT_FALSE(line.empty());
    EXPECT_NE(p.Line().find(" recv  OK"), std::string::npos);
    // SIGTERM comes only after the answer to ENDTR was printed, so one whole run is counted and
    // the exit code is still 0.
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Exit(), 0) << p.err();
    EXPECT_NE(p.out().find("ok: 1 run(s) as written"), std::string::npos) << p.out();
    // symlink_status examines the link itself, so even a dangling link left behind would fail this
    // check.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name)));
}

TEST(TermsimProgram, TerminalModeServesUntilTerminatedAndLeavesItsLedger) {
    testsupport::TempDir dir;
    const std::string ledger = dir / "ledger.json";
    Program p({"--terminal", "--quiet", "--pace", "1ms", "--ledger", ledger});
    const int port = PortOf(p.Line());
    ASSERT_GT(port, 0);
    for (const char* amount : {"10.00", "10.51"}) {
        // Each amount uses a new connection, so the summary reports two lines.
        CashRegister kkm(Stream::Tcp("127.0.0.1", port));
        kkm.Run(std::string("1\x1B" "1\x1B" "643\x1B") + amount + "\x1B\x1B");
        EXPECT_TRUE(kkm.ended);
    }
    // Stop once the ledger has the second operation ended.
    for (int i = 0; i < 500 && testsupport::TempDir::read(ledger).find("\"stored_code\": 51") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Exit(), 0) << p.err();
    // Of the two operations, one is still charged, and the ledger's still_charged array must hold
    // 1 with two operations recorded.
    EXPECT_NE(p.out().find("ok: 2 operation(s) on 2 line(s), 1 still charged\n"), std::string::npos) << p.out();
    const auto written = nlohmann::json::parse(testsupport::TempDir::read(ledger));
    EXPECT_EQ(written["still_charged"], nlohmann::json::array({1})) << written;
    EXPECT_EQ(written["operations"].size(), 2u) << written;
}

TEST(TermsimProgram, WritesTheReplayOfALogThatItsCheckAccepts) {
    testsupport::TempDir dir;
    // The log's file name without ".log" becomes the replay's name in the first comment line.
    const std::string log = dir.write("221214101530.log",
                                      "2022/12/14 10:15:30 START\n"
                                      "2022/12/14 10:15:30 SEND -> 1\x1b" "1\x1b" "643\x1b" "10.00\x1b\x1b\n"
                                      "2022/12/14 10:15:31 RECV <- ENDTR\n"
                                      "2022/12/14 10:15:31 SEND -> OK\n");
    const std::string scenario = dir / "shop.sim";
    Program made({"--from-log", log, "--out", scenario});
    EXPECT_EQ(made.Exit(), 0) << made.err();
    EXPECT_EQ(made.out(), "wrote " + scenario + " from " + log + "\n");
    const std::string text = testsupport::TempDir::read(scenario);
    EXPECT_EQ(text.rfind("# replay-221214101530: ", 0), 0u) << text;
    // The amount 10.00 becomes the wildcard "*" and escape bytes are written as \e. The line the
    // terminal sent (RECV) becomes a send step, and the register's SEND line becomes an expect.
    EXPECT_NE(text.find("\nmatch 1\\e1\\e643\\e*\\e\\e\nsend ENDTR\nexpect OK\n"), std::string::npos) << text;

    // --check must accept the scenario just written.
    Program check({"--check", scenario});
    EXPECT_EQ(check.Exit(), 0) << check.err();

    // Cut or garbled: the line is named, nothing is written.
    const std::string cut = dir.write("cut.log", "2022/12/14 10:15:30 SEND -> 1\n2022/12/1");
    Program refused({"--from-log", cut, "--out", dir / "cut.sim"});
    EXPECT_EQ(refused.Exit(), 2);
    EXPECT_EQ(refused.err(), "termsim: " + cut + ":2: the line is cut short: the file ends inside it\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "cut.sim"));
}
