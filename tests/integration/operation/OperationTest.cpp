// A cash register's seat: libzelvan.so loaded with dlopen, one API object,
// Set / Run / Get, against the simulated terminal.
#include <unistd.h>

#include "OperationFixture.h"
#include "orvan/DialogsApi.h"

#include <chrono>
#include <future>
#include <new>
#include <thread>
#include <vector>
#include <stdexcept>

namespace operation {
namespace {

// Each test follows the same order: Simulate starts the scripted terminal, Configure takes its
// port (so the script must exist first), Purchase prepares the operation, Run(1) drives the
// exchange, and the result fields, exchange files and log are read afterwards.
TEST_F(Operation, ApprovedPurchaseNormalisesResultTagsAndLeavesFiles) {
    // The match line is the exact start message the engine must send, with \e standing for ESC;
    // the same bytes are looked for in the log below.
    auto& sim = Simulate(R"(
match 1\e1\e643\e10.00\e\e
send BEGINTR:
expect OK
send-tags SETTAGS:
  pan               hex    411111DDDDDD1111FF
  loyalty_track2    hex    1234D5678F
  track1_data       text   B4111^HOLDER/CARD ^2512
  auth_code         text   123456
  auth_code_source  text   1
  date              text   000000
  time              text   101530
  loyalty_code      hex    39300000
  rrn               text   000012345678
end
expect OK
)" + testsupport::kStoreZeroAndEnd);
    Configure(sim.endpoint().port);
    Purchase();
    // Run's return value and response_code agree: 0 here and "000" below.
    EXPECT_EQ(api_->Run(1), 0);
    ExpectScenarioRan();

    // Each tag is read back normalised from the encoding the terminal sent. For example, auth_code
    // "123456" and auth_code_source "1" join with a space as "123456 1", a date of zeros becomes
    // today's date, and text tags such as time and rrn come back unchanged.
    EXPECT_EQ(Get("response_code"), "000");
    EXPECT_EQ(Get("text_message"), "Approved");
    EXPECT_EQ(Get("pan"), "411111******1111");
    EXPECT_EQ(Get("loyalty_track2"), "1234=5678");
    // received_text_message is cut out of track1_data. From "B4111^HOLDER/CARD ^2512" only the
    // part between the carets survives, without its trailing space.
    EXPECT_EQ(Get("received_text_message"), "HOLDER/CARD");
    EXPECT_EQ(Get("auth_code"), "123456 1");
    EXPECT_EQ(Get("date"), Today());
    EXPECT_EQ(Get("time"), "101530");
    EXPECT_EQ(Get("loyalty_code"), "12345");
    EXPECT_EQ(Get("rrn"), "000012345678");

    // rc.txt holds the response code alone. cheq.txt holds the response-code line, then the text.
    // The ResponseCodes cases show Line's two numbers are the returned code, then the stored one.
    EXPECT_EQ(install_.Exchange("rc.txt"), "000\n");
    EXPECT_EQ(install_.Exchange("cheq.txt"), Line(ri::Texts::ResponseCodeLine.c_str(), 0, 0) + "\nApproved\n");
    const std::string log = install_.OperationLogs();
    // The literal is split after each "\x1b" because a hex escape would otherwise swallow the
    // following digit: "\x1b1" would be one character.
    EXPECT_NE(log.find("SEND -> 1\x1b" "1\x1b" "643\x1b" "10.00\x1b\x1b"), std::string::npos);
    EXPECT_NE(log.find("RECV <- ENDTR"), std::string::npos);
    // The header names this build's date.
    EXPECT_NE(log.find(" Build date:\n"), std::string::npos) << log;
    // ORVAN_BUILD_DATE must expand to a string literal, since it is joined to the neighbouring
    // literals at compile time.
    EXPECT_NE(log.find(" " ORVAN_BUILD_DATE "\n"), std::string::npos) << log;
}

// Whether the operation logs end with text within a few seconds: the engine
// writes its held lines as it starts to wait, just after its answer went out.
bool LogsEndWith(const testsupport::Installation& install, const std::string& text) {
    // Polls every 10 ms for up to 10 s. The do-while reads the log at least once even if the
    // deadline has passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        const std::string log = install.OperationLogs();
        // The size check comes first, so that log.size() - text.size() cannot wrap around on a
        // short log.
        if (log.size() >= text.size() && log.compare(log.size() - text.size(), text.size(), text) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// While the engine waits for the terminal, the operation log already holds
// every line up to its last frame: a crash during the wait loses none. The
// terminal, played here, looks before it sends the next command.
TEST_F(Operation, TheLogHoldsEveryLineWhileTheEngineWaitsForTheTerminal) {
    // A hand-played peer replaces the script, so that the log can be inspected between frames
    // while the engine waits.
    testsupport::LoopbackPeer terminal;
    Configure(terminal.port());
    Purchase();
    // The terminal plays on its own thread because Run blocks the test thread until the exchange
    // ends.
    auto played = std::async(std::launch::async, [&] {
        std::vector<std::string> seen;
        // A missing connection returns a marker instead of hanging, so the mismatch shows in the
        // comparison at the end.
        if (!terminal.Accept(10000)) return std::vector<std::string>{"<no connection>"};
        // The start message is read and dropped. The check that follows requires its SEND line to
        // already be the last line in the log.
        terminal.ReadFrame(10000);
        seen.push_back(LogsEndWith(install_, "SEND -> 1\x1b" "1\x1b" "643\x1b" "10.00\x1b\x1b\n") ? "start" : "-");
        for (const std::string command : {"BEGINTR:", "STORERC:0", "ENDTR"}) {
            terminal.WriteFrame(command);
            const std::string answer = terminal.ReadFrame();
            // ENDTR's answer is recorded without a log check and ends the loop. The expected list
            // is therefore "start" followed by three answers.
            if (command == "ENDTR") {
                seen.push_back(answer);
                break;
            }
            // An answer counts as logged only when "SEND -> OK" is the log's last line and the
            // RECV line of the command that caused it is present. Otherwise the answer is tagged,
            // which breaks the expected vector.
            const bool shown = LogsEndWith(install_, "SEND -> OK\n") &&
                               install_.OperationLogs().find("RECV <- " + command + "\n") != std::string::npos;
            seen.push_back(answer + (shown ? "" : " (not in the log)"));
        }
        return seen;
    });
    EXPECT_EQ(api_->Run(1), 0);
    EXPECT_EQ(played.get(), (std::vector<std::string>{"start", "OK", "OK", "OK"}));
}

// One row of the table: the code the terminal stores, what Run returns, the three-digit
// response_code, the text and the full cheq.txt.
struct CodeCase {
    const char* what;
    const char* extra;  // zudorur.ini lines
    int stored;         // STORERC
    int returned;
    const char* responseCode;
    std::string text;
    std::string receipt;
};
// Gives gtest the row's name in failure messages.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.what; }


class ResponseCodes : public Operation, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ResponseCodes, AreConvertedExplainedAndPrinted) {
    const auto& c = GetParam();
    // The script is built from the row; stored 5 gives "send STORERC:5".
    auto& sim = Simulate("match *\nsend STORERC:" + std::to_string(c.stored) + "\nexpect OK\nsend ENDTR\nexpect OK\n");
    Configure(sim.endpoint().port, c.extra);
    Purchase();
    EXPECT_EQ(api_->Run(1), c.returned) << c.what;
    ExpectScenarioRan();
    EXPECT_EQ(Get("response_code"), c.responseCode) << c.what;
    EXPECT_EQ(Get("text_message"), c.text) << c.what;
    EXPECT_EQ(install_.Exchange("rc.txt"), std::string(c.responseCode) + "\n") << c.what;
    EXPECT_EQ(install_.Exchange("cheq.txt"), c.receipt) << c.what;
}

// The "converted" row stores 3 yet returns 0 "Approved", while the receipt line still carries both
// 0 and 3. With USEORIGINALRC=1 the text is looked up by 3, which has none, so kNoCode appears.
// The unknown code 77 passes through unchanged and adds the error title. DEFAULT_RC_STRING
// replaces kNoCode.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseCodes,
    ::testing::Values(
        CodeCase{"declined", "", 5, 5, "005", "Declined", Line(ri::Texts::ResponseCodeLine.c_str(), 5, 5) + "\nDeclined\n"},
        CodeCase{"converted", "", 3, 0, "000", "Approved", Line(ri::Texts::ResponseCodeLine.c_str(), 0, 3) + "\nApproved\n"},
        CodeCase{"original code explains", "USEORIGINALRC=1\n", 3, 0, "000", kNoCode,
                 Line(ri::Texts::ResponseCodeLine.c_str(), 0, 3) + "\n" + kNoCode + "\n"},
        CodeCase{"unknown code", "", 77, 77, "077", kNoCode,
                 ri::Texts::ErrorTitle.str() + "\n" + Line(ri::Texts::ErrorCodeLine.c_str(), 77, 77) + "\n" + kNoCode + "\n"},
        CodeCase{"own default text", "DEFAULT_RC_STRING=no text\n", 77, 77, "077", "no text",
                 ri::Texts::ErrorTitle.str() + "\n" + Line(ri::Texts::ErrorCodeLine.c_str(), 77, 77) + "\nno text\n"}));

// The op_type "1" entry, which matches the purchase, supplies qr_pay_sys_type to the tags the
// terminal asks for. The op_type "3" entry plays no part.
TEST_F(Operation, TerminalReadsTagsBackWithPresetsFromParamsJson) {
    install_.Root().write("params.json", R"([{"op_type":"3"},{"op_type":"1","qr_pay_sys_type":"QRT","qr_pay_sys_name":"sbp"}])");
    auto& sim = Simulate(R"(
match *
send GETTAGS:
expect-tags
  result_amount    digits 000000001000
  auth_code        text   123456
  auth_code_source text   1
  loyalty_code     hex    39300000
  qr_pay_sys_type  text   QRT
end
send ENDTR
expect OK
)");
    Configure(sim.endpoint().port);
    Purchase();
    // The caller's values are sent back in the terminal's encodings, the reverse of the first
    // test: "123456 1" splits into auth_code and auth_code_source, and loyalty_code goes out as
    // hex.
    api_->Set("auth_code", "123456 1", -1, -1);
    api_->Set("loyalty_code", "12345", -1, -1);
    // 999, since no code is ever stored in this script.
    EXPECT_EQ(api_->Run(1), 999);
    ExpectScenarioRan();
    EXPECT_EQ(Get("qr_pay_sys_name"), "");  // only the type is taken over
}

TEST_F(Operation, UnansweredStartMessageGetsTenNaksAndReturnsTheNoAnswerCode) {
    // The script requires exactly ten NAKs from the engine for the unanswered start message before
    // the line closes.
    auto& sim = Simulate("nak expect\nmatch *\nrepeat 10\nexpect NAK\nend\nclosed\n");
    Configure(sim.endpoint().port);
    Purchase();
    EXPECT_EQ(api_->Run(1), 999);
    ExpectScenarioRan();
    EXPECT_EQ(Get("response_code"), "999");
    EXPECT_EQ(install_.Exchange("rc.txt"), "999\n");
}

TEST_F(Operation, SilencePastTheIdleLimitEndsTheOperation) {
    auto& sim = Simulate("match *\nsend BEGINTR:\nexpect OK\nclosed\n");
    // The engine gives up after 1500 ms of silence following BEGINTR and logs the silent-terminal
    // line.
    Configure(sim.endpoint().port, "PPAD_IDLE_TO=1500\n");
    Purchase();
    EXPECT_EQ(api_->Run(1), 999);
    ExpectScenarioRan();
    EXPECT_NE(install_.OperationLogs().find(ri::Texts::PinPadSilentLog.str()), std::string::npos);
}

TEST_F(Operation, TerminalThatHangsUpEndsTheOperationWithoutWaitingOutTheIdleLimit) {
    auto& sim = Simulate("match *\nsend BEGINTR:\nexpect OK\ndrop\n");
    Configure(sim.endpoint().port, "PPAD_IDLE_TO=600000\n");  // ten minutes
    Purchase();
    // Run is put on a future so that wait_for can bound it. If the assertion fails, the future's
    // destructor still waits for Run to end.
    auto run = std::async(std::launch::async, [this] { return api_->Run(1); });
    // A bound on liveness, not a speed target: without the hang-up rule the
    // run would sit here for the whole idle limit.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(run.get(), 999);
    ExpectScenarioRan();
    EXPECT_NE(install_.OperationLogs().find(ri::Texts::PinPadSilentLog.str()), std::string::npos);
}

TEST_F(Operation, CommandsOutsideTheTableAndCardRequest) {
    // Commands not in the table get ER. CARDREQ gets no answer within 200 ms. The TIMESYNC answer
    // must match a day-month-year date, ESC, then hours:minutes.
    auto& sim = Simulate(R"(
match *
send HELLO
expect ER
send HELLO:1
expect ER
send ENDTR:
expect ER
send CARDREQ:1234
silent 200ms
send TIMESYNC:
match [0-3][0-9][01][0-9]20[0-9][0-9]\e[0-2][0-9]:[0-5][0-9]
send ENDTR
expect OK
)");
    Configure(sim.endpoint().port);
    Purchase();
    EXPECT_EQ(api_->Run(1), 999);
    ExpectScenarioRan();
}

TEST_F(Operation, StopReachesTheTerminalAtIsaliveAndPing) {
    termsim::Options options;
    // The terminal's marker frames tell the test when to ask for the stop;
    // the listener runs before the simulator takes the next step.
    options.onRecord = [this](const termsim::RecordEntry& entry) {
        // The listener runs on the simulator's side while the test thread is inside Run, so Stop
        // arrives mid-operation.
        if (entry.kind == termsim::RecordEntry::Kind::Sent && entry.bytes == "MARK:stop") api_->Stop();
    };
    // A stop is delivered once: the next ISALIVE answers "ISALIVE:0" and the one after it gets ER
    // again. The second stop reaches the next PING as CANCEL, and the PING after that is answered
    // OK.
    auto& sim = Simulate(R"(
match *
send ISALIVE
expect ER
send PING:
expect OK
send MARK:stop
expect ER
send ISALIVE
expect ISALIVE:0
send ISALIVE
expect ER
send MARK:stop
expect ER
send PING:
expect CANCEL
send PING:
expect OK
send ENDTR
expect OK
)",
                         options);
    Configure(sim.endpoint().port);
    Purchase();
    EXPECT_EQ(api_->Run(1), 999);
    ExpectScenarioRan();
    // With no run in progress, Stop returns 0.
    EXPECT_EQ(api_->Stop(), 0);  // nothing runs any more
}

TEST_F(Operation, UnsupportedOperationConnectsButSendsNothing) {
    auto& sim = Simulate("closed\n");
    Configure(sim.endpoint().port);
    // Operation 7 is not in the table: the engine connects, sends no frame and returns -1.
    EXPECT_EQ(api_->Run(7), -1);
    ExpectScenarioRan();
    EXPECT_TRUE(sim.record().Frames(termsim::RecordEntry::Kind::Received).empty());
}

TEST_F(Operation, BadConfigurationEndsWithMinusOneWithoutCrashing) {
    struct Case {
        const char* what;
        std::string zudorur;
        bool withOps;
    };
    for (const auto& c : {Case{"wrong port", "PORT=COM10\nOPERATION_INI_FILE=ops.ini\nNODIALOGS\n", true},
                          Case{"no operations table named", "PORT=ETH\nNODIALOGS\n", true},
                          Case{"operations table missing", "PORT=ETH\nOPERATION_INI_FILE=missing.ini\nNODIALOGS\n", true},
                          Case{"no zudorur.ini at all", "", true},
                          Case{"garbage tables", "\x01\x02garbage\n=\n==\n[x\nPORT=COM10\nOPERATION_INI_FILE=ops.ini\n", false}}) {
        // The cases share one fixture in order. An empty text removes zudorur.ini, and the next
        // case writes it again.
        if (c.zudorur.empty())
            std::filesystem::remove(install_.IniDir() + "zudorur.ini");
        else
            install_.Ini("zudorur.ini", c.zudorur);
        // Only the last case replaces the fixture's operations table with an unreadable one.
        if (!c.withOps) install_.Ini("ops.ini", "\xff\xfe\n1\n=\nx=y\n1234567890=1,1,x\n");
        EXPECT_EQ(api_->Run(1), -1) << c.what;
    }
}

TEST_F(Operation, ExchangeFolderThatCannotBeWrittenDoesNotStopTheOperation) {
    auto& sim = Simulate("match *\n" + testsupport::kStoreZeroAndEnd);
    // No folder can be created under /proc, so both writes fail. Run and Get still report the
    // code.
    Configure(sim.endpoint().port, "RESULT_FILE=/proc/no-such-folder/rc.txt\nCHEQ_FILE=/proc/no-such-folder/cheq.txt\n");
    Purchase();
    EXPECT_EQ(api_->Run(1), 0);
    ExpectScenarioRan();
    EXPECT_EQ(Get("response_code"), "000");
}

TEST_F(Operation, GreetingOfTheNetworkService) {
    termsim::Options options;
    options.greeting = "KASSA-1";
    auto& sim = Simulate("match *\nsend ENDTR\nexpect OK\n", options);
    // The same text is given to the simulator as its greeting and to the engine as VELTA_ID.
    Configure(sim.endpoint().port, "VELTA_ID=KASSA-1\n");
    Purchase();
    EXPECT_EQ(api_->Run(1), 999);
    ExpectScenarioRan();
}

// TEST_PING returns 0 when the check message is answered, -2 when the line opens but closes
// unanswered (TIMEOUT shortens the wait), -1 when nothing listens, and -3 with PORT=COM10.
TEST_F(Operation, TestPingResults) {
    {
        auto& sim = Simulate(R"(match 9\e6\e\e\e\e
send ENDTR
expect OK
)");
        Configure(sim.endpoint().port);
        EXPECT_EQ(api_->Run("TEST_PING", "1", -1), 0);
        ExpectScenarioRan();
    }
    {
        auto& sim = Simulate("match *\nclosed\n");
        Configure(sim.endpoint().port, "TIMEOUT=200\n");
        EXPECT_EQ(api_->Run("TEST_PING", "1", -1), -2);
        ExpectScenarioRan();
    }
    Configure(ClosedPort());
    EXPECT_EQ(api_->Run("TEST_PING", "1", -1), -1);
    install_.Ini("zudorur.ini", "PORT=COM10\n");
    EXPECT_EQ(api_->Run("TEST_PING", "1", -1), -3);
}

TEST_F(Operation, SettingsUpdateIsSentAsItsOwnMessage) {
    auto& sim = Simulate(R"(match 9\e9\eHOST\e10.0.0.1:443\e\e
send ENDTR
expect OK
)");
    Configure(sim.endpoint().port);
    EXPECT_EQ(api_->Run("SETTINGS", "HOST:10.0.0.1:443", -1), 0);
    ExpectScenarioRan();
}

TEST_F(Operation, PurchaseOverTheSerialLine) {
    // The pid in the device name keeps parallel runs apart.
    if (geteuid() != 0) GTEST_SKIP() << "a serial name under /dev needs root";
    termsim::Options options;
    options.pty = "/dev/ttyORVANTEST" + std::to_string(getpid());
    Simulate(R"(match 1\e1\e643\e10.00\e\e
)" + testsupport::kStoreZeroAndEnd, options);
    // zudorur.ini is written by hand because Configure takes a TCP port.
    install_.Ini("zudorur.ini", "PORT=" + options.pty + "\nSPEED=115200\nTIMEOUT=300\nOPERATION_INI_FILE=ops.ini\n"
                                                        "USEAPPLOG=1\nNODIALOGS\nRESULT_FILE=rc.txt\n");
    Purchase();
    EXPECT_EQ(api_->Run(1), 0);
    ExpectScenarioRan();
    EXPECT_EQ(install_.Exchange("rc.txt"), "000\n");
}

// ---- Shipped scenarios, end to end ------------------------------------------

std::string Shipped(const std::string& name) {
    return TempDir::read(std::string(SCENARIO_DIR) + "/" + name + ".sim");
}

// 960 lines of 64 bytes: the 60 KB text of the large-frames scenario.
std::string SixtyKilobytes() {
    // Each line is 63 characters plus a newline, so 960 × 64 = 61,440 bytes.
    std::string text;
    for (int i = 0; i < 960; ++i) text += "0123456789-ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\n";
    return text;
}

TEST_F(Operation, FileTransferScenarioStoresAndFetchesFiles) {
    auto& sim = Simulate(Shipped("file-transfer"));
    Configure(sim.endpoint().port);
    Purchase();
    EXPECT_EQ(api_->Run(1), 0);
    ExpectScenarioRan();
    // The length 13 is required because the literal holds a NUL byte, at which a char-pointer
    // constructor would stop. "\x1B" is split from "END" so that E is not read as a hex digit.
    EXPECT_EQ(install_.Work("termsim-params.bin"), std::string("KEY=1\0\x01\x02\x1B\xFF" "END", 13));
    EXPECT_EQ(install_.Work("termsim-report.txt"), "line 1\nline 2\n");
}

// A receipt of 60 KB, a stored file of 60 KB and a fetched one, each one
// frame, with TIMEOUT at 300 ms: frames arrive whole while their bytes keep
// coming, on TCP and on the serial line.
TEST_F(Operation, LargeFramesScenarioOverBothLines) {
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial line" : "TCP");
        // Skipping on the serial pass keeps the TCP results already checked.
        if (serial && geteuid() != 0) GTEST_SKIP() << "a serial name under /dev needs root";
        termsim::Options options;
        if (serial) options.pty = "/dev/ttyORVANTEST" + std::to_string(getpid());
        auto& sim = Simulate(Shipped("large-frames"), options);
        if (serial)
            install_.Ini("zudorur.ini", "PORT=" + options.pty + "\nSPEED=115200\nTIMEOUT=300\n"
                                        "OPERATION_INI_FILE=ops.ini\nUSEAPPLOG=1\nNODIALOGS\nCHEQ_FILE=cheq.txt\n");
        else
            Configure(sim.endpoint().port);
        Purchase();
        EXPECT_EQ(api_->Run(1), 0);
        ExpectScenarioRan();
        EXPECT_EQ(install_.Work("termsim-large.txt"), SixtyKilobytes());
        // The receipt holds other lines besides the text, so a substring is searched for instead
        // of comparing for equality.
        EXPECT_NE(install_.Exchange("cheq.txt").find(SixtyKilobytes()), std::string::npos);
    }
}

// ---- Nothing thrown reaches the cash register -------------------------------

// The caller's menu callback, throwing what the test asks for.
int g_throw = 0;
// A plain function pointer cannot capture state, so the global selects the throw: 0 gives
// bad_alloc, 1 gives runtime_error, and any other value throws an int.
int ThrowingMenu(const char*, const char**, unsigned short, unsigned int, void*) {
    if (g_throw == 0) throw std::bad_alloc();
    if (g_throw == 1) throw std::runtime_error("operator walked away");
    throw 42;
}

TEST_F(Operation, ExceptionsEndTheRunWithMinusOneAndTheirText) {
    struct Case {
        int kind;
        std::string text;
    };
    // Only size and menu are set; every other callback stays zero.
    DialogsCBs record{};
    record.size = sizeof record;
    record.menu = &ThrowingMenu;
    for (const Case& c : {Case{0, "Run: std::bad_alloc"}, Case{1, "Run: operator walked away"},
                          Case{2, "Run: unknown exception"}}) {
        SCOPED_TRACE(c.text);
        g_throw = c.kind;
        auto& sim = Simulate("match *\nsend MENU:Pay\eCard\eCash\nclosed\n");
        Configure(sim.endpoint().port, "", true);
        Purchase();
        // The record is passed as the decimal text of its address, so it must outlive Run.
        api_->Set("DialogsCBs", std::to_string(reinterpret_cast<std::uintptr_t>(&record)).c_str(), -1, -1);
        int result = 0;
        EXPECT_NO_THROW(result = api_->Run(1));
        EXPECT_EQ(result, -1);
        // The text is "Run: " followed by what(), or "unknown exception" for the thrown int.
        EXPECT_EQ(std::string(api_->GetLastError()), c.text);
        ExpectScenarioRan();
    }
}

}  // namespace
}  // namespace operation
