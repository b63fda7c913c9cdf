// The simulator against a scripted cash register over real loopback TCP and
// a real pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "CashRegister.h"
#include "TempDir.h"
#include "termsim/Simulator.h"
#include "termsim/Tlv.h"

using namespace termsim;
using namespace termsim_test;
using namespace std::string_literals;

namespace {

// Three-second limits on each step's wait and on waiting for the connection keep a broken run from
// hanging the test; tests that probe those limits override them.
Options TestOptions() {
    Options o;
    o.timeoutMs = 3000;
    o.acceptTimeoutMs = 3000;
    return o;
}

// Path of a shipped scenario by base name; for example, "end-of-day" gives
// SCENARIO_DIR/end-of-day.sim.
std::string Shipped(const std::string& name) { return std::string(SCENARIO_DIR) + "/" + name + ".sim"; }

// Dials the simulator's listening endpoint over TCP; each caller calls Start first.
CashRegister Connect(const Simulator& sim) {
    return CashRegister(Stream::Tcp(sim.endpoint().host, sim.endpoint().port));
}

// Picks the opening input for Run. Names starting with "purchase", plus "refund" and "reversal",
// get kPurchaseStart; any other name, such as "end-of-day", gets the other fixed input.
std::string StartFor(const std::string& scenario) {
    // Purchases, refunds and reversals carry an amount; the other operations do not.
    const bool amount = scenario.rfind("purchase", 0) == 0 || scenario == "refund" || scenario == "reversal";
    return amount ? kPurchaseStart : "9\x1B" "99\x1B\x1B\x1B\x1B";
}

}  // namespace

// Parameterised by shipped scenario name; each instance runs one file end to end.
class ShippedScenario : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedScenario, RunsAsWrittenAgainstTheCashRegister) {
    Simulator sim(Scenario::Load(Shipped(GetParam())), TestOptions());
    sim.Start();
    CashRegister kkm = Connect(sim);
    // Run drives the cash register side on this thread while the simulator plays its script in the
    // background after Start; Wait then collects the result.
    kkm.Run(StartFor(GetParam()));
    const Result r = sim.Wait();
    EXPECT_TRUE(r.ok) << r.message << "\n" << sim.record().Print();
    // runs counts the connections served, exactly one here.
    EXPECT_EQ(r.runs, 1);
    // Every command the terminal sent reached the cash register, and every
    // answer reached the terminal.
    EXPECT_EQ(sim.record().Frames(RecordEntry::Kind::Sent), kkm.commands);
    // The simulator receives one more frame than the register sent commands: the opening frame
    // from Run plus one answer per command.
    EXPECT_EQ(sim.record().Frames(RecordEntry::Kind::Received).size(), kkm.commands.size() + 1);
    // Every scenario except interrupted reaches the register's end. interrupted must stop right
    // after the STATUS command, with the line closed.
    EXPECT_EQ(kkm.ended, GetParam() != "interrupted");
    if (GetParam() == "interrupted") {
        EXPECT_EQ(kkm.commands.back(), "STATUS:Reading card");
        EXPECT_TRUE(kkm.link().closed()) << "the line dropped";
    }
}

// The last argument names each instance after its scenario, changing '-' to '_' because gtest
// accepts only letters, digits and underscores in test names.
INSTANTIATE_TEST_SUITE_P(Termsim, ShippedScenario,
                         ::testing::Values("purchase-approved", "purchase-declined", "purchase-online",
                                           "purchase-dialogs", "interrupted", "end-of-day", "admin-menu",
                                           "file-transfer", "large-frames", "bench-status", "refund", "reversal",
                                           "cancel", "report", "short-report"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

TEST(TermsimSimulator, ApprovedPurchaseCarriesResultTagsAndReceipt) {
    Simulator sim(Scenario::Load(Shipped("purchase-approved")), TestOptions());
    sim.Start();
    CashRegister kkm = Connect(sim);
    kkm.Run("01\x1B" "1\x1B" "840\x1B" "99.99\x1B\x1B;4111=2512");
    ASSERT_TRUE(sim.Wait().ok);
    std::string settags, print;
    // A later SETTAGS or PRINT command replaces an earlier one. Their prefixes, 8 and 6 characters
    // long, are cut off to leave only the payloads.
    for (const auto& c : kkm.commands) {
        if (c.rfind("SETTAGS:", 0) == 0) settags = c.substr(8);
        if (c.rfind("PRINT:", 0) == 0) print = c.substr(6);
    }
    // at throws for a missing id, so an absent tag fails the test just as a wrong value does.
    const auto tags = ParseTlv(settags);
    EXPECT_EQ(tags.at(0x5A), "\x41\x11\x11\xDD\xDD\xDD\x11\x11");
    EXPECT_EQ(tags.at(0x89), "A1B2C3");
    EXPECT_EQ(tags.at(0x1F03), "000012345678");
    EXPECT_EQ(tags.at(0x9F02), "\x00\x00\x00\x00\x10\x00"s);
    EXPECT_NE(print.find("APPROVED"), std::string::npos);
    EXPECT_NE(std::find(kkm.commands.begin(), kkm.commands.end(), "STORERC:0"), kkm.commands.end());
}

TEST(TermsimSimulator, AFailingExpectationNamesTheStepAndBothSides) {
    Simulator sim(Scenario::Load(Shipped("purchase-approved")), TestOptions());
    sim.Start();
    CashRegister kkm = Connect(sim);
    // override answers "ER" to BEGINTR: and returns nullopt for everything else, leaving the
    // register's own answer in place.
    kkm.override = [](const std::string& c) -> std::optional<std::string> {
        if (c == "BEGINTR:") return "ER";
        return std::nullopt;
    };
    kkm.Run(kPurchaseStart, 1000);
    const Result r = sim.Wait();
    EXPECT_FALSE(r.ok);
    // A failed run maps to exit code 1. Its message gives the file, the line, the step as written
    // and both the expected and the received frames.
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_NE(r.message.find("purchase-approved.sim:9: step \"expect OK\": expected \"OK\", received \"ER\""),
              std::string::npos)
        << r.message;
    // The printed record marks the failure too.
    EXPECT_NE(sim.record().Print().find("FAILED: "), std::string::npos);
}

// Each case pairs a script with an override for the register and a fragment the failure message
// must contain; a null answer keeps the register's own replies.
TEST(TermsimSimulator, FailuresInsideRepeatsAndPatternsAndTimeouts) {
    const struct { std::string scenario; std::function<std::optional<std::string>(const std::string&)> answer;
                   std::string message; } cases[] = {
        {"match *\nsend A\nexpect OK\nrepeat 3\n  send B\n  expect OK\nend\n",
         [n = 0](const std::string& c) mutable -> std::optional<std::string> {
             return c == "B" && ++n == 2 ? std::optional<std::string>("NO") : std::nullopt;
         },
         "t.sim:6: step \"expect OK\" (pass 2 of 3): expected \"OK\", received \"NO\""},
        {"match *\nsend MENU:T\\eA\nmatch [0-9]*\n",
         [](const std::string&) -> std::optional<std::string> { return "ER\x1B"; },
         "t.sim:3: step \"match [0-9]*\": expected a frame matching \"[0-9]*\", received \"ER\\e\""},
        {"timeout 200ms\nexpect OK\n", nullptr,
         "t.sim:2: step \"expect OK\": expected \"OK\", received \"1\\e1\\e643\\e10.00\\e\\e\""},
        {"match *\nsend GETTAGS:\nexpect-tags\n  rrn text 0001\n  auth_code text 123456\nend\n", nullptr,
         "t.sim:3: step \"expect-tags\": in \"OK\"; rrn (1F03) missing; auth_code (89) missing"},
        {"match *\nsend GETTAGS:\nexpect-tags TAGS:\n  rrn text 0001\nend\n", nullptr,
         "expected a tag block after \"TAGS:\", received \"OK\""},
    };
    for (const auto& c : cases) {
        Simulator sim(Scenario::Parse(c.scenario, "t.sim"), TestOptions());
        sim.Start();
        CashRegister kkm = Connect(sim);
        if (c.answer) kkm.override = c.answer;
        // Run goes on its own thread and is joined only after Wait, so the register and the
        // simulator proceed side by side even when a step fails mid-exchange.
        std::thread client([&] { kkm.Run(kPurchaseStart, 500); });
        const Result r = sim.Wait();
        client.join();
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message << "\n" << sim.record().Print();
    }
}

TEST(TermsimSimulator, TagExpectationsReadTheAnswerBlock) {
    // The override answers in the reverse order of the expectation, so tags are matched by id, not
    // by position. result_amount given as digits must equal the packed 9F02 value.
    Simulator sim(Scenario::Parse("match *\nsend GETTAGS:\nexpect-tags\n  rrn text 0001\n  "
                                  "result_amount digits 000000001000\nend\n"),
                  TestOptions());
    sim.Start();
    CashRegister kkm = Connect(sim);
    kkm.override = [](const std::string& c) -> std::optional<std::string> {
        if (c == "GETTAGS:") return EncodeTlv(0x9F02, PackBcd("000000001000")) + EncodeTlv(0x1F03, "0001");
        return std::nullopt;
    };
    kkm.Run(kPurchaseStart, 500);
    const Result r = sim.Wait();
    EXPECT_TRUE(r.ok) << r.message;
}

// By default, a NAK frame arriving while another frame is expected is skipped; after "nak expect",
// expect NAK consumes it. The record keeps every frame received, skipped NAKs included.
TEST(TermsimSimulator, NakFramesAreSkippedUnlessExpected) {
    Simulator sim(Scenario::Parse("expect START\nsilent 100ms\nsend A\nexpect OK\nnak expect\nsend B\nexpect NAK\n"
                                  "expect OK\n"),
                  TestOptions());
    sim.Start();
    Stream kkm = Stream::Tcp(sim.endpoint().host, sim.endpoint().port);
    kkm.SendFrame("START");
    kkm.SendFrame("NAK");  // during the silence: not counted as speaking
    ASSERT_EQ(kkm.NextFrame(), "A");
    kkm.SendFrame("NAK");
    kkm.SendFrame("OK");
    ASSERT_EQ(kkm.NextFrame(), "B");
    kkm.SendFrame("NAK");
    kkm.SendFrame("OK");
    const Result r = sim.Wait();
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(sim.record().Frames(RecordEntry::Kind::Received),
              (std::vector<std::string>{"START", "NAK", "NAK", "OK", "NAK", "OK"}));
}

TEST(TermsimSimulator, SilenceIsBrokenByARealFrame) {
    Simulator sim(Scenario::Parse("silent 2s\n", "s.sim"), TestOptions());
    sim.Start();
    Stream kkm = Stream::Tcp(sim.endpoint().host, sim.endpoint().port);
    kkm.SendFrame("HELLO");
    const Result r = sim.Wait();
    EXPECT_FALSE(r.ok);
    // The message gives the silence length as written in the script, 2s.
    EXPECT_NE(r.message.find("expected silence for 2s, received \"HELLO\""), std::string::npos) << r.message;
}

TEST(TermsimSimulator, BytesOutsideFramesAndUnfinishedFramesAreReported) {
    Simulator sim(Scenario::Parse("timeout 300ms\nexpect A\nexpect B\n", "u.sim"), TestOptions());
    sim.Start();
    Stream kkm = Stream::Tcp(sim.endpoint().host, sim.endpoint().port);
    // Two stray bytes precede a complete frame A, which satisfies expect A. The five trailing
    // bytes begin a frame that never completes, so expect B fails after the scenario's 300ms and
    // the message counts those bytes.
    kkm.Write("\x02\x03" + frame::Make("A") + "\x01\x00\x05" "AB"s);
    const Result r = sim.Wait();
    EXPECT_NE(r.message.find("u.sim:3: step \"expect B\": expected \"B\", received only 5 byte(s) of an "
                             "unfinished frame within 300ms"),
              std::string::npos)
        << r.message;
    // The dropped leading bytes appear only as a note in the record; expect A still passed on the
    // frame after them.
    EXPECT_NE(sim.record().Print().find("note  2 byte(s) before a frame start dropped"), std::string::npos)
        << sim.record().Print();
}

TEST(TermsimSimulator, ClosedAndDroppedLines) {
    {
        // closed passes when the register closes the line after X.
        Simulator sim(Scenario::Parse("expect X\nclosed\n"), TestOptions());
        sim.Start();
        Stream kkm = Stream::Tcp(sim.endpoint().host, sim.endpoint().port);
        kkm.SendFrame("X");
        kkm.Close();
        EXPECT_TRUE(sim.Wait().ok);
    }
    {
        // Without a closed step, the same close fails the pending expect with its own wording.
        Simulator sim(Scenario::Parse("expect X\nexpect Y\n", "c.sim"), TestOptions());
        sim.Start();
        Stream kkm = Stream::Tcp(sim.endpoint().host, sim.endpoint().port);
        kkm.SendFrame("X");
        kkm.Close();
        const Result r = sim.Wait();
        EXPECT_NE(r.message.find("expected \"Y\", the other side closed the line"), std::string::npos) << r.message;
    }
}

TEST(TermsimSimulator, GreetingIsAcceptedOrRefused) {
    // The script names KKM-7 as the identifier the register must write, unframed, before its first
    // frame.
    const Scenario scenario = Scenario::Parse("greeting KKM-7\nexpect START\nsend ENDTR\nexpect OK\n", "g.sim");
    {
        Simulator sim(scenario, TestOptions());
        sim.Start();
        Stream kkm = Stream::Tcp(sim.endpoint().host, sim.endpoint().port);
        kkm.Write("KKM-7");
        // A matching identifier is answered with the single byte 05, and the script then runs
        // normally.
        EXPECT_EQ(kkm.ReadSome(3000), "\x05");
        kkm.SendFrame("START");
        EXPECT_EQ(kkm.NextFrame(), "ENDTR");
        kkm.SendFrame("OK");
        const Result r = sim.Wait();
        EXPECT_TRUE(r.ok) << r.message;
    }
    {
        Options o = TestOptions();
        o.greeting = "OTHER";  // the option wins over the scenario's identifier
        Simulator sim(scenario, o);
        sim.Start();
        Stream kkm = Stream::Tcp(sim.endpoint().host, sim.endpoint().port);
        kkm.Write("KKM-7");
        // A mismatch is answered with 15, after which no frame arrives and the line is closed; the
        // message shows both identifiers.
        EXPECT_EQ(kkm.ReadSome(3000), "\x15");
        EXPECT_FALSE(kkm.NextFrame(3000));
        EXPECT_TRUE(kkm.closed());
        const Result r = sim.Wait();
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("greeting: expected the identifier \"OTHER\", received \"KKM-7\""),
                  std::string::npos)
            << r.message;
    }
    {
        // A cash register without an identifier starts with its frame.
        Simulator sim(scenario, TestOptions());
        // A register that sends a frame instead of an identifier is refused the same way, with 15,
        // and the run fails.
        sim.Start();
        Stream kkm = Stream::Tcp(sim.endpoint().host, sim.endpoint().port);
        kkm.SendFrame("START");
        EXPECT_EQ(kkm.ReadSome(3000), "\x15");
        EXPECT_FALSE(sim.Wait().ok);
    }
}

TEST(TermsimSimulator, BankHostEchoesThroughTheDeviceChannel) {
    Simulator sim(Scenario::Parse(R"(expect START
send DEVICEOPEN:SOCKET
expect OK:2
send CONNECT:2:${BANK_ADDR}:${BANK_PORT}
expect OK
send WRITE:2:ping\x00\x01
expect OK
bank-received ping\x00\x01
send READ:2:100
expect 2:ping\x00\x01
bank-reply pong
send WRITE:2:again
expect OK
send READ:2:100
expect 2:pong
send DISCONNECT:2
expect OK
)"),
                  TestOptions());
    sim.Start();
    ASSERT_TRUE(sim.bankEndpoint());
    EXPECT_EQ(sim.bankEndpoint()->host, "127.0.0.1");
    CashRegister kkm = Connect(sim);
    kkm.Run("START", 1000);
    const Result r = sim.Wait();
    EXPECT_TRUE(r.ok) << r.message << "\n" << sim.record().Print();
    // The record shows bank traffic with "bank<" for what the bank received and "bank>" for what
    // it sent, with control bytes escaped.
    const std::string printed = sim.record().Print();
    EXPECT_NE(printed.find("bank< ping\\x00\\x01"), std::string::npos) << printed;
    EXPECT_NE(printed.find("bank> pong"), std::string::npos) << printed;
}

TEST(TermsimSimulator, ServesSeveralConnectionsInTurn) {
    Options o = TestOptions();
    // loop = 3 serves three connections one after another. Each CashRegister connects only after
    // the previous one ended, and runs reports all three.
    o.loop = 3;
    Simulator sim(Scenario::Load(Shipped("end-of-day")), o);
    sim.Start();
    for (int i = 0; i < 3; ++i) {
        CashRegister kkm = Connect(sim);
        kkm.Run(StartFor("end-of-day"));
        EXPECT_TRUE(kkm.ended);
    }
    const Result r = sim.Wait();
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.runs, 3);
}

TEST(TermsimSimulator, StopEndsEveryWait) {
    Options o = TestOptions();
    // With acceptTimeoutMs at -1, Stop is what ends the wait for a connection; o carries this
    // value into every block below.
    o.acceptTimeoutMs = -1;
    {
        // With the default loop, stopping before anyone connects is a failure whose message
        // mentions "stopped".
        Simulator sim(Scenario::Parse("expect X\n"), o);
        sim.Start();
        sim.Stop();
        const Result r = sim.Wait();
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("stopped"), std::string::npos);
    }
    {
        o.loop = 0;  // serving until stopped: stopping between connections is the normal end
        Simulator sim(Scenario::Parse("expect X\n"), o);
        sim.Start();
        sim.Stop();
        EXPECT_TRUE(sim.Wait().ok);
    }
    {
        o.loop = 1;
        // Stopping while connected and in the middle of a step ends the run as a failure.
        o.timeoutMs = 60000;
        Simulator sim(Scenario::Parse("expect X\n"), o);
        sim.Start();
        Stream kkm = Stream::Tcp(sim.endpoint().host, sim.endpoint().port);
        sim.Stop();  // while the expect waits its minute
        EXPECT_FALSE(sim.Wait().ok);
    }
}

TEST(TermsimSimulator, NobodyConnectingIsReported) {
    Options o = TestOptions();
    // Only 100 ms is allowed for a connection; when nobody dials, the whole message is this fixed
    // sentence.
    o.acceptTimeoutMs = 100;
    Simulator sim(Scenario::Parse("expect X\n"), o);
    sim.Start();
    const Result r = sim.Wait();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "nobody connected within 100ms");
}

TEST(TermsimSimulator, PseudoTerminalServesTheSerialPathUnderAChosenName) {
    testsupport::TempDir dir;
    // The name lives in a temporary directory so no root rights are needed, unlike in the /dev
    // test below.
    const std::string name = dir / "ttyTERM0";
    Options o = TestOptions();
    o.pty = name;
    o.loop = 2;
    {
        Simulator sim(Scenario::Load(Shipped("purchase-declined")), o);
        sim.Start();
        // Start creates a pseudo-terminal under /dev/pts and a symlink at the chosen name pointing
        // to it.
        EXPECT_EQ(sim.ptyPath().rfind("/dev/pts/", 0), 0u);
        ASSERT_EQ(std::filesystem::read_symlink(name).string(), sim.ptyPath());
        // loop = 2 serves two operations through the same name.
        for (int run = 0; run < 2; ++run) {
            // The serial device is opened and closed for each operation.
            CashRegister kkm(Stream::Serial(name));
            kkm.Run(kPurchaseStart);
            EXPECT_TRUE(kkm.ended) << "run " << run;
        }
        const Result r = sim.Wait();
        EXPECT_TRUE(r.ok) << r.message << "\n" << sim.record().Print();
        EXPECT_EQ(r.runs, 2);
    }
    // Once the simulator has gone out of scope, the link is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name))) << "the name is removed";

    // An existing file is never replaced; a stale link is.
    testsupport::TempDir other;
    const std::string file = other.write("taken", "x");
    o.pty = file;
    EXPECT_THROW(Simulator(Scenario::Parse("expect X\n"), o).Start(), std::runtime_error);
    // The file's contents are read back to show nothing was written to it.
    EXPECT_EQ(testsupport::TempDir::read(file), "x");
    const std::string stale = other / "stale";
    // A dangling symlink is replaced by a link to the new pseudo-terminal.
    std::filesystem::create_symlink("/nonexistent", stale);
    o.pty = stale;
    // A short accept limit, since nobody connects to this simulator.
    o.acceptTimeoutMs = 50;
    Simulator sim(Scenario::Parse("expect X\n"), o);
    sim.Start();
    EXPECT_EQ(std::filesystem::read_symlink(stale).string(), sim.ptyPath());
}

// Runs only as root. The process id keeps the /dev name apart between concurrent test runs, and
// the name must be gone afterwards.
TEST(TermsimSimulator, PseudoTerminalNameUnderDevWhenRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "names under /dev need root";
    const std::string name = "/dev/ttyTERMSIM" + std::to_string(getpid());
    Options o = TestOptions();
    o.pty = name;
    {
        Simulator sim(Scenario::Parse("expect START\nsend ENDTR\nexpect OK\n"), o);
        sim.Start();
        CashRegister kkm(Stream::Serial(name));
        kkm.Run("START");
        EXPECT_TRUE(sim.Wait().ok);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name)));
}
