// termprobe as an installer runs it: a real process on a pseudo-terminal,
// against the simulated terminal, through libdorvix.so or a library with
// only the record calls. What is checked is what the installer and the
// programs around termprobe see: the console, the exit code, the result
// files, what reached the terminal, and the terminal's settings afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "FileModes.h"
#include "Installation.h"
#include "LoopbackPeer.h"
#include "Probe.h"
#include "Program.h"
#include "ScriptedTerminal.h"
#include "ZelvanLibrary.h"
#include "platform/RegistryStore.h"
#include "termsim/Simulator.h"
#include "termsim/Tlv.h"

namespace {

using probetest::Probe;

using testsupport::Lines;

std::vector<std::string> Repeated(const std::vector<std::string>& block, int times) {
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), block.begin(), block.end());
    return all;
}

class Termprobe : public ::testing::Test {
protected:
    void SetUp() override {
        install_.Root().write("zelvan.ini", "[Settings]\nConsole=0\n");
        install_.Ini("ops.ini", "1=1,1,Purchase\n7=7,7,End of day\n");
        install_.Ini("rc_conv.ini", "");
        install_.Ini("rc_res.ini", "0=Approved\n");
        Library(Dorvix());
    }

    // This program's copies of the libraries, each with the copy of
    // libzelvan.so beside it.
    static std::string Dorvix() { return testsupport::CopyBesideZelvan(DORVIX_LIBRARY); }
    static std::string FullRecords() { return testsupport::CopyBesideZelvan(FULL_RECORDS_LIBRARY); }
    static std::string ShortRecords() { return testsupport::CopyBesideZelvan(SHORT_RECORDS_LIBRARY); }

    void Library(const std::string& path) {
        platform::RegistryStore(install_.Root() / "registry.ini").SetString(Registry::Key, "LocationPath", path);
    }

    // The simulated terminal playing scenario; zudorur.ini points at it.
    termsim::Simulator& Simulate(const std::string& scenario, termsim::Options options = {},
                                 const std::string& settings = "NODIALOGS\n") {
        options.acceptTimeoutMs = 60000;
        auto& sim = sim_.Play(scenario, options);
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) +
                                        "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\n" +
                                        settings);
        return sim;
    }
    void ExpectScenarioRan() { sim_.ExpectRanAsWritten(); }

    std::unique_ptr<Probe> Start(const std::vector<std::string>& arguments) {
        return std::make_unique<Probe>(arguments, install_.Root().path().string());
    }
    std::vector<std::string> File(const std::string& name) const { return Lines(install_.Exchange(name)); }

    testsupport::Installation install_;
    testsupport::ScopedEnv root_{"ORVAN_ROOT", install_.Root().dir()};
    testsupport::ScriptedTerminal sim_;
};

// An approved purchase of 10.00; the terminal sends the card number whole.
const std::string kPurchase = R"(
match 1\e1\e643\e10.00\e\e*
send BEGINTR:
expect OK
send-tags SETTAGS:
  pan               hex     4111111111111111
  expiry            digits  2812
  auth_code         text    123456
  auth_code_source  text    1
  rrn               text    000012345678
  terminal_id       text    00112233
  card_type         text    VISA
  result_amount     digits  000000001000
  receipt_number    hex     2A00
  loyalty_code      hex     31D40000
end
expect OK
)" + testsupport::kStoreZeroAndEnd;

const std::string kPrompt = "\n*** Press any key for STOP ***\n\n";

// ---------------------------------------------------------------- command line

TEST_F(Termprobe, CommandLinesWithoutAnOperationEndBeforeAnyLibrary) {
    const std::string help = "\ntermprobe for Velta " TERMPROBE_VERSION "\n\nUsage:\n";
    // The installation is read before the options.
    const std::string from = "DLL from: " + Dorvix() + "\n";
    const struct Case {
        std::vector<std::string> arguments;
        int exitCode;  // -2 and -1 as the shell sees them
        std::string out;  // the beginning of standard output
        std::string err;
    } cases[] = {
        {{}, 254, help, ""},
        // Detached from the console once the options are read: nothing more shows.
        {{"/hide", "/o"}, 255, from, ""},
        {{"/?"}, 255, from + help, ""},
        {{"/help", "/o1", "/a100"}, 255, from + help, ""},
        {{"/o"}, 255, from + "ERROR: no command\n", ""},
        {{"/oabc", "/a100"}, 255, from + "ERROR: no command\n", ""},
        // Without "/" or "--" an argument is no option.
        {{"o1", "-o1", "/", "/a100"}, 255, from + "ERROR: no command\n", ""},
        {{"/y5", "/a1"}, 255, from + "ERROR: no command\n", "WARNING: unknown option ignored: /y5\n"},
        // Only a regular file the terminal can print, only so many runs.
        {{"/o1", "--print-file=/dev/zero"}, 1, from + "ERROR: --print-file=/dev/zero: not a regular file\n", ""},
        {{"/o1", "--print-file=" + install_.Root().dir()}, 1,
         from + "ERROR: --print-file=" + install_.Root().dir() + ": not a regular file\n", ""},
        {{"/o1", "--print-file=" + install_.Root().dir() + "none.txt"}, 1,
         from + "ERROR: --print-file=" + install_.Root().dir() + "none.txt: No such file or directory\n", ""},
        {{"/o1", "--print-file=" + install_.Root().write("big.txt", std::string(65536, 'x'))}, 1,
         from + "ERROR: --print-file=" + install_.Root().dir() + "big.txt: larger than 65535 bytes\n", ""},
        {{"/o1", "--repeat=99999999999"}, 1, from + "ERROR: --repeat=99999999999: at most 10000 runs\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
        auto p = Start(c.arguments);
        EXPECT_EQ(p->Exit(), c.exitCode);
        EXPECT_EQ(p->out().compare(0, c.out.size(), c.out), 0) << p->out();
        if (c.arguments.size() > 1 && c.arguments[0] == "/hide") {
            EXPECT_EQ(p->out(), c.out);
        }
        EXPECT_EQ(p->out().find("Use function"), std::string::npos);
        EXPECT_EQ(p->err(), c.err);
        EXPECT_TRUE(p->TerminalAsBefore());
    }
}

// A start that ends before the terminal's answer (a number that is none, a
// library that cannot be loaded) says why on standard error and leaves the
// no-answer code where the cash register reads the answer, never the
// answer an earlier start left there.
TEST_F(Termprobe, AStartThatEndsShortLeavesItsOwnAnswer) {
    const std::string missing = install_.Root() / "absent/libdorvix.so";
    const struct Case {
        std::vector<std::string> arguments;
        std::string library;
        int exitCode;
        std::string err;  // its beginning
        std::string text;  // TEXT_MSG of output.dat
    } cases[] = {
        {{"/o1", "/aabc", "/c643"}, Dorvix(), 255, "ERROR: /a: \"abc\" is no number\n", "/a: \"abc\" is no number"},
        {{"/o1", "/a1000", "/c6x3"}, Dorvix(), 255, "ERROR: /c: \"6x3\" is no number\n", "/c: \"6x3\" is no number"},
        {{"/o1", "/a10.00", "/c643"}, Dorvix(), 255, "ERROR: /a: \"10.00\" is no number\n",
         "/a: \"10.00\" is no number"},
        {{"/o1", "/a1000", "/c643"}, missing, 0, "ERROR: Unable to load library!\n", "Unable to load library!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments[2] + " " + c.library);
        Library(c.library);
        install_.Root().write("exchange/output.dat", "000\n4111111111111111\n");
        install_.Root().write("exchange/output_ex.txt", "stale\n");
        auto p = Start(c.arguments);
        EXPECT_EQ(p->Exit(), c.exitCode);
        EXPECT_EQ(p->err().compare(0, c.err.size(), c.err), 0) << p->err();
        const std::vector<std::string> answer = File("output.dat");
        ASSERT_EQ(answer.size(), 25u);
        EXPECT_EQ(answer[0], "999");
        EXPECT_EQ(answer[18], c.text);
        EXPECT_FALSE(std::filesystem::exists(install_.ExchangeDir() + "output_ex.txt"));
    }
}

// --check asks the terminal of the installation's settings whether it is
// there: one line and an exit code a script can test.
TEST_F(Termprobe, CheckSaysWhetherTheTerminalAnswers) {
    Simulate("match 9\\e6\\e\\e\\e\\e\nsend ENDTR\nexpect OK\n");
    auto there = Start({"--check"});
    EXPECT_EQ(there->Exit(), 0) << there->err();
    EXPECT_TRUE(there->out().starts_with("reachable: answer 0, ")) << there->out();
    EXPECT_TRUE(there->out().ends_with(" ms\r\n") || there->out().ends_with(" ms\n")) << there->out();
    ExpectScenarioRan();

    install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(testsupport::ClosedPort()) +
                                    "\nNODIALOGS\n");
    auto absent = Start({"--check"});
    EXPECT_EQ(absent->Exit(), 1) << absent->err();
    EXPECT_TRUE(absent->out().starts_with("not reachable: answer -1, ")) << absent->out();

    Library(install_.Root() / "absent/libdorvix.so");
    auto noLibrary = Start({"--check"});
    EXPECT_EQ(noLibrary->Exit(), 2);
    EXPECT_EQ(noLibrary->out(), "");
}

// A user without root tries the serial path: termsim makes a
// pseudo-terminal and a link to it in a folder of the user's, and PORT names
// the link, as the README's serial example does.
TEST(SerialPath, APlainUserPaysThroughAPseudoTerminalLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs both programs as the user nobody: needs root";
    testsupport::Installation install;
    const std::string root = install.Root().dir();
    for (const std::string folder : {"", "ini", "work", "exchange"})
        std::filesystem::permissions(root + folder, std::filesystem::perms::all);
    std::filesystem::permissions(root + "registry.ini", std::filesystem::perms(0644));
    platform::RegistryStore(root + "registry.ini").SetString(Registry::Key, "LocationPath", DORVIX_LIBRARY);
    install.Ini("ops.ini", "1=1,1,Purchase\n");
    const std::string link = root + "ttyTERMINAL";
    install.Ini("zudorur.ini", "PORT=" + link + "\nSPEED=115200\nTIMEOUT=300\nOPERATION_INI_FILE=ops.ini\n"
                               "NODIALOGS\nRESULT_FILE=rc.txt\n");
    install.Root().write("zelvan.ini", "[Settings]\nConsole=0\n");

    testsupport::ProgramOptions asNobody;
    asNobody.unprivileged = true;
    asNobody.directory = root;
    testsupport::Program terminal({TERMSIM_EXE, "--pty", link, "--accept-timeout", "30s", "--quiet",
                                   std::string(SHIPPED_SCENARIOS) + "/purchase-approved.sim"},
                                  asNobody);
    const std::string first = terminal.Line(20000);
    ASSERT_EQ(first.rfind("pty " + link + " on /dev/pts/", 0), 0u) << first << terminal.Err();

    testsupport::Program probe({TERMPROBE_EXE, "/o1", "/a1000", "/c643"}, asNobody);
    EXPECT_EQ(probe.Wait(60000), 0) << probe.Err();
    EXPECT_EQ(terminal.Wait(60000), 0) << terminal.Out() << terminal.Err();
    EXPECT_EQ(Lines(install.Exchange("output.dat")).front(), "000") << probe.Out() << probe.Err();
}

TEST_F(Termprobe, HelpListsEveryOptionInTableOrder) {
    auto p = Start({"/?"});
    ASSERT_EQ(p->Exit(), 255);
    const std::string& out = p->out();
    const std::string usage =
        "Usage:\n"
        "termprobe [/?] [/help] [/hide] [/console] [/veltaid] [/mcc] [/o] [/a]\n"
        "          [/c] [/h] [/d] [/t] [/i] [/e] [/v] [/r] [/f] [/b] [/x] [/qx]\n"
        "          [/q] [/B] [/pd] [/pt] [/p] [--payment-data=]\n"
        "          [--dialog-direct] [--repeat=] [--port=] [--origin-oper-type=]\n"
        "          [--print-file=] [/z] [/l] [/debug] [--sws-action-type=] [--sws-hash=]\n"
        "          [--sws-adata=] [--nspk-basket=] [--nspk-ec-amount=]\n"
        "\nDescription:\n"
        "/?        - Show help information message\n";
    EXPECT_NE(out.find(usage), std::string::npos) << out;
    for (const char* line : {
             "/d        - (comission_discount_amount) Comission or discount amount\n",
             "/pd       - (payments_tag29_data) Payments Data\n",
             "--payment-data=- (payment_data) Payment Data (tag 1F 80 1E for SPDH Fid \"9\" Subfid \"i\")\n",
             "/debug    - Use extend logging\n",
             "--nspk-ec-amount=- (nspk_ec_amount) NSPK amount for electronic certificates payment\n"
             "\nExample of usage:\n"
             "- invoke administrative menu (ops.ini code 99):\n"
             "    termprobe /o99\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    const std::string end = "    termprobe /o1 /a221 /c643 /t;1000023000000034=06062011021300000641?\n\n\n";
    ASSERT_GT(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

TEST_F(Termprobe, ALibraryThatCannotBeUsedEndsWithItsMessage) {
    const std::string missing = install_.Root() / "absent/libdorvix.so";
    const struct Case {
        std::string library;
        std::string out;
        std::string err;
    } cases[] = {
        {missing, "DLL from: " + missing + "\n", "ERROR: Unable to load library!\n"},
        // libzelvan.so exports only its factory.
        {testsupport::ZelvanLibraryPath(), "DLL from: " + testsupport::ZelvanLibraryPath() + "\nNo velta interfaces found...\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        Library(c.library);
        auto p = Start({"/o1", "/a1000", "/c643"});
        EXPECT_EQ(p->Exit(), 0);
        EXPECT_EQ(p->out(), c.out);
        EXPECT_EQ(p->err().compare(0, c.err.size(), c.err), 0) << p->err();
        EXPECT_TRUE(p->TerminalAsBefore());
    }
}

// ---------------------------------------------------------------- runs and files

// The three interfaces, each found in a library that exports only it (the
// shipped libdorvix.so exports all three and is taken as "Zelvan").
TEST_F(Termprobe, EachInterfaceRunsThePurchaseAndWritesTheFiles) {
    const std::string pan = "411111******1111";
    const std::vector<std::string> zelvan = {"000", pan, "2812", "1000", "643", "", "00112233", "000012345678",
                                             "123456 1", "VISA", "", "", "", "", "", "", "", "", "Approved", "",
                                             "42", "54321", "", "", ""};
    const std::vector<std::string> full = {"000", pan, "2812", "000000001000", "643", "", "00112233",
                                           "000012345678", "123456 1", "VISA", "", "", "", "", "", "", "", "",
                                           "Approved", "", "42", "54321"};
    const std::vector<std::string> shortRecord(full.begin(), full.begin() + 20);
    const struct Case {
        std::string library;
        const char* mode;
        bool stopWatch;  // the library exports Stop
        std::vector<std::string> values;
        std::string amount;
        std::vector<std::string> extra;  // labelled values after TEXT_MSG
        std::map<std::string, std::string> fields;  // field file rows beyond the common ones
    } cases[] = {
        {Dorvix(), "Zelvan", true, zelvan, "1000", {"RECEIPT_NUMBER=42", "LOYALTY_CODE=54321"},
         {{"receipt_number =", "42"}, {"loyalty_code =", "54321"}}},
        {FullRecords(), "ProcessOwFull", true, full, "000000001000",
         {"RECEIPT_NUMBER=42", "LOYALTY_CODE=54321"}, {{"loyalty_code =", "54321"}}},
        {ShortRecords(), "ProcessOw", false, shortRecord, "000000001000", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Library(c.library);
        Simulate(kPurchase);
        auto p = Start({"/o1", "/a1000", "/c643", "/debug", "/t;4111111111111111=2512101?"});
        ASSERT_EQ(p->Exit(), 0) << p->out() << p->err();
        ExpectScenarioRan();
        EXPECT_EQ(p->out(), std::string("DLL from: ") + c.library + "\nUse function: " + c.mode + "\n" +
                                (c.stopWatch ? kPrompt : ""));
        EXPECT_EQ(p->err(), "");
        EXPECT_TRUE(p->TerminalAsBefore());

        EXPECT_EQ(File("output.dat"), c.values);
        std::vector<std::string> labelled = {"RC=000", "PAN=" + pan, "EXPIRE=2812", "AMOUNT=" + c.amount,
                                             "CURRENCY=643", "TID=00112233", "RRN=000012345678",
                                             "AUTH_CODE=123456 1", "CARD_TYPE=VISA", "TEXT_MSG=Approved"};
        labelled.insert(labelled.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(File("output_ex.dat"), labelled);

        std::map<std::string, std::string> values = {
            {"handle =", "0"}, {"operType =", "1"}, {"rfu =", ";411111******1111=*******?"},
            {"pan =", pan}, {"expiry =", "2812"}, {"amount =", c.amount}, {"currency =", "643"},
            {"terminalID =", "00112233"}, {"rrn =", "000012345678"}, {"authCode =", "123456 1"},
            {"responseCode =", "000"}, {"cardType =", "VISA"}};
        values.insert(c.fields.begin(), c.fields.end());
        std::vector<std::string> fields;
        for (const char* label :
             {"handle =", "operType =", "rfu =", "pan =", "expiry =", "pay_acc =", "additional_payment_data =",
              "amount =", "original_amount =", "currency =", "terminalID =", "rrn =", "authCode =",
              "responseCode =", "cardType =", "date =", "time =", "payment_data =", "data_to_print =",
              "home_operator =", "AID =", "ApplicationLabel =", "TVR =", "system_res =", "enc_data =",
              "TraceID =", "receipt_number =", "loyalty_code =", "Phone Number ="})
            fields.push_back(label + values[label]);
        EXPECT_EQ(File("output_ex.txt"), fields);
        EXPECT_FALSE(std::filesystem::exists(install_.ExchangeDir() + "output_ex.dmp"));
    }
}

// The values file holds payment data: even under a umask that takes
// nothing away it is made for its owner and group only.
TEST_F(Termprobe, WithoutDebugOnlyTheValuesAreWritten) {
    const testsupport::ScopedUmask permissive(0);
    Simulate(kPurchase);
    auto p = Start({"/o1", "/a1000", "/c643"});
    ASSERT_EQ(p->Exit(), 0);
    ExpectScenarioRan();
    EXPECT_EQ(File("output.dat").size(), 25u);
    EXPECT_EQ(testsupport::ModeOf(install_.ExchangeDir() + "output.dat"), 0660);
    for (const char* name : {"output_ex.dat", "output_ex.txt"})
        EXPECT_FALSE(std::filesystem::exists(install_.ExchangeDir() + name)) << name;
}

// Repeated runs add up: every run's values follow the earlier ones.
TEST_F(Termprobe, RepeatRunsTheOperationAgainAndKeepsEveryValue) {
    const struct Case {
        const char* repeat;
        int runs;
    } cases[] = {{"--repeat=3", 3}, {"--repeat=0", 1}, {"--repeat=x", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repeat);
        termsim::Options options;
        options.loop = c.runs;
        Simulate(kPurchase, options);
        std::filesystem::remove(install_.ExchangeDir() + "output.dat");
        auto p = Start({"/o1", "/a1000", "/c643", c.repeat});
        ASSERT_EQ(p->Exit(), 0);
        ExpectScenarioRan();
        EXPECT_EQ(sim_->Wait().runs, c.runs);
        const std::vector<std::string> values = File("output.dat");
        ASSERT_EQ(values.size(), 25u * c.runs);
        EXPECT_EQ(values, Repeated(std::vector<std::string>(values.begin(), values.begin() + 25), c.runs));
    }
}

// The register's identifier goes with every record call and names the files,
// once, however many runs there are.
TEST_F(Termprobe, TheRegistersIdentifierNamesTheFilesOnce) {
    Library(FullRecords());
    termsim::Options options;
    options.greeting = "7";
    options.loop = 2;
    Simulate(kPurchase, options);
    auto p = Start({"/o1", "/a1000", "/c643", "/veltaid7", "--repeat=2", "/debug"});
    ASSERT_EQ(p->Exit(), 0);
    ExpectScenarioRan();
    // Called with the identifier: no stop watch.
    EXPECT_EQ(p->out().find("Press any key"), std::string::npos);
    EXPECT_EQ(File("output.dat7").size(), 44u);
    EXPECT_EQ(File("output_ex.dat7").size(), 12u);
    EXPECT_EQ(File("output_ex.txt7").size(), 29u);
    EXPECT_FALSE(std::filesystem::exists(install_.ExchangeDir() + "output.dat77"));
}

// ---------------------------------------------------------------- options to tags

// What the terminal gets from the options: the start message, the tags it
// reads back ("GETTAGS:"), the payments data, the additional data and the
// text to print.
TEST_F(Termprobe, OptionsReachTheTerminalAsTheTagsTheirRulesMake) {
    const std::string scenario = R"(
match ${START}
send BEGINTR:
expect OK
send GETTAGS:
match *
send PAYMENTSGET:Tag29
match *
send DLSDATAGET:
match *
send PRINTRQ:
match *
)" + testsupport::kStoreZeroAndEnd;
    using Tags = std::map<std::string, std::optional<std::string>>;  // nothing: the tag must be absent
    const struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string settings;
        std::string start;  // pattern of the start message
        Tags tags;
        std::string payments;    // answer to "PAYMENTSGET:Tag29"
        std::string additional;  // answer to "DLSDATAGET:"
        std::string print;       // answer to "PRINTRQ:"
    } cases[] = {
        {"discount, short card number, RRN",
         {"/o1", "/a221", "/c643", "/tD4000", "/d-1.50", "/r123", "/pd5", "/i00112233", "a999", "--sws-action-type=3",
          "--sws-adata=ABC", "--print-file=" + install_.Root().write("slip.txt", "Line 1\r\nLine 2")},
         "NODIALOGS\n",
         "1\\e1\\e643\\e2.21\\e\\eD4000",
         {{"pan", "D4000"}, {"discount_flag", "\x01"}, {"comission_flag", std::nullopt},
          {"comission_discount_amount", "150"}, {"rrn", "123"}, {"sws_rrn", "123"}, {"terminal_id", "00112233"},
          {"terminal_idx", std::nullopt}, {"qr_pay_sys_name", std::nullopt}, {"sws_action_type", "\x03"}},
         "5",
         "ABC",
         "PRINTFINAL:Line 1\nLine 2\n"},
        {"commission, track data, transaction",
         {"/o1", "/a200", "/c643", "/tM1000023000000034=1106?", "/d2.00", "/x77", "/p5", "/i5"},
         "NODIALOGS\nNO_PA_DSS\n",
         "1\\e1\\e643\\e2.00\\e\\eM1000023000000034=1106",
         {{"pan", std::nullopt}, {"comission_flag", "\x01"}, {"discount_flag", std::nullopt},
          {"comission_discount_amount", "200"}, {"transaction_id", "77"}, {"sws_rrn", "77"},
          {"qr_pay_sys_name", "5"}, {"terminal_idx", "\x05"}, {"terminal_id", std::nullopt}},
         "OK",  // nothing stored
         "ER",
         "ER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = scenario;
        text.replace(text.find("${START}"), 8, c.start);
        Simulate(text, {}, c.settings);
        auto p = Start(c.arguments);
        ASSERT_EQ(p->Exit(), 0) << p->out() << p->err();
        ExpectScenarioRan();
        std::vector<std::string> answers;
        for (const auto& frame : sim_->record().Frames(termsim::RecordEntry::Kind::Received))
            if (frame != "NAK") answers.push_back(frame);
        ASSERT_GE(answers.size(), 6u);
        const auto block = termsim::ParseTlv(answers[2]);
        for (const auto& [name, value] : c.tags) {
            const auto found = block.find(*termsim::TagIdByName(name));
            if (value)
                EXPECT_TRUE(found != block.end() && found->second == *value) << name;
            else
                EXPECT_TRUE(found == block.end()) << name << " is there";
        }
        EXPECT_EQ(answers[3], c.payments);
        EXPECT_EQ(answers[4], c.additional);
        EXPECT_EQ(answers[5], c.print);
    }
}

// ---------------------------------------------------------------- direct dialogs

TEST_F(Termprobe, DirectDialogTestEndsTheSessionItCouldNotStart) {
    const struct Case {
        std::string library;
        std::string out;
    } cases[] = {
        // Without a terminal "START" fails.
        {Dorvix(), "DLL from: " + Dorvix() + "\nUse function: Zelvan\nERROR: DLG_DIRECT: START: [-1]\n"},
        {FullRecords(), "DLL from: " + FullRecords() + "\nUse function: ProcessOwFull\nERROR: CreateZelvan fail\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        Library(c.library);
        auto p = Start({"--dialog-direct", "/a100"});
        EXPECT_EQ(p->Exit(), 0);
        EXPECT_EQ(p->out(), c.out);
        EXPECT_TRUE(p->TerminalAsBefore());
        EXPECT_FALSE(std::filesystem::exists(install_.ExchangeDir() + "output.dat"));
    }
}

// The test script against a terminal that plays it: a string is typed in,
// shown until Enter, and the menu's last item ends the session.
TEST_F(Termprobe, DirectDialogTestRunsItsScriptOnTheTerminal) {
    Simulate(R"(
expect 2\e32\e\e
send DL:START
expect DL:CLRSCR:0
send DL:OK
expect DL:MENU:\eSelect Test\eInput string\eShow string\eAnother menu\eExit
send DL:MSELECTION:0
expect DL:CLRSCR:0
send DL:OK
match DL:WRLINE:0,0,*,Input:
send DL:OK
expect DL:RDLINE:0,1,0,0,10,8
send DL:DATA:12345
expect DL:CLRSCR:0
send DL:OK
expect DL:MENU:\eSelect Test\eInput string\eShow string\eAnother menu\eExit
send DL:MSELECTION:1
expect DL:CLRSCR:0
send DL:OK
match DL:WRLINE:0,0,*,Inputed:
send DL:OK
match DL:WRLINE:0,1,*,12345
send DL:OK
match DL:WRLINE:0,3,*,Press ENTER ...
send DL:OK
expect DL:RDKEY:0,10
send DL:DATA::
expect DL:CLRSCR:0
send DL:OK
expect DL:MENU:\eSelect Test\eInput string\eShow string\eAnother menu\eExit
send DL:MSELECTION:3
expect DL:END:
send ENDTR
expect OK
)");
    Library(Dorvix());
    auto p = Start({"--dialog-direct", "/a100"});
    EXPECT_EQ(p->Exit(), 0);
    ExpectScenarioRan();
    EXPECT_EQ(p->out(), "DLL from: " + Dorvix() + "\nUse function: Zelvan\n");
    EXPECT_TRUE(p->TerminalAsBefore());
}

// ---------------------------------------------------------------- the console

// With /console every question of the terminal is asked on the console and
// answered from the keyboard, while the stop watch runs; the answers are
// no stop requests.
TEST_F(Termprobe, ConsoleDialogsAnswerTheTerminal) {
    const std::string longWord(100, 'W');
    Simulate(R"(
match 1\e1\e643\e10.00\e\e*
send BEGINTR:
expect OK
send MENU:Account\eCheque\eSavings\eCredit
expect 1
send YESNO:Confirm the amount?
expect 1
send DATAENTRY:Reference\eold
expect 0\eABC123
send DATAENTRY:Reference\eold
expect -1\e
send WARNING:Do not remove the card
expect OK
send STATUS:Card 4111111111111111
expect OK
)" + testsupport::kStoreZeroAndEnd,
             {}, "");
    auto p = Start({"/o1", "/a1000", "/c643", "/console"});
    ASSERT_TRUE(p->WaitFor(kPrompt));
    ASSERT_TRUE(p->WaitFor("MENU: Account\n 1: Cheque\n 2: Savings\n 3: Credit\n"
                           "Please, select menu number (99 to exit): "));
    p->Type("2\n");
    ASSERT_TRUE(p->WaitFor("YESNODIALOG: Confirm the amount? : "));
    ASSERT_TRUE(p->WaitFor("Please select (0 - NO, 1 - YES): "));
    p->Type("1\n");
    ASSERT_TRUE(p->WaitFor("STRING EDIT: ReferenceVALUE: old (buffer size 100)\nEnter new value: "));
    p->Type("ABC123\n");
    ASSERT_TRUE(p->WaitFor("Accepted new value: ABC123\n"));
    ASSERT_TRUE(p->WaitFor("Enter new value: "));
    p->Type(longWord + "\n");
    ASSERT_TRUE(p->WaitFor("WARNING: Do not remove the card\nPress any key ..."));
    p->Type("x");
    ASSERT_TRUE(p->WaitFor("STATUS: Card 411111******1111\n"));
    EXPECT_EQ(p->Exit(), 0);
    ExpectScenarioRan();
    EXPECT_EQ(p->out().find("*** Key press ***"), std::string::npos);
    EXPECT_EQ(p->out().find("Accepted new value: " + longWord), std::string::npos);
    EXPECT_TRUE(p->TerminalAsBefore());
    EXPECT_EQ(File("output.dat")[0], "000");
}

// On a UTF-8 console the terminal's Russian texts show as they read,
// whether the library hands them over in Windows-1251 (OPCHARSET as
// shipped) or already in UTF-8.
TEST_F(Termprobe, TheConsoleShowsTheTerminalsTextsInItsOwnCharacterSet) {
    const testsupport::ScopedEnv utf8("LC_ALL", "C.UTF-8");
    for (const char* opcharset : {"", "OPCHARSET=UTF-8\n"}) {
        SCOPED_TRACE(opcharset);
        // "Чтение карты" in Windows-1251, as a terminal sends it.
        Simulate(R"(
match 1\e1\e643\e10.00\e\e*
send BEGINTR:
expect OK
send STATUS:\xD7\xF2\xE5\xED\xE8\xE5 \xEA\xE0\xF0\xF2\xFB
expect OK
)" + testsupport::kStoreZeroAndEnd,
                 {}, opcharset);
        auto p = Start({"/o1", "/a1000", "/c643", "/console"});
        ASSERT_TRUE(p->WaitFor("STATUS: Чтение карты\n")) << p->out();
        EXPECT_EQ(p->Exit(), 0);
        ExpectScenarioRan();
        sim_.Reset();
    }
}

// Holds the simulated terminal at one point of its scenario until the test
// lets it go on.
class Gate {
public:
    // The listener: the terminal stops on the first answer after it sent
    // marker.
    termsim::Record::Listener At(std::string marker) {
        return [this, marker](const termsim::RecordEntry& e) {
            if (e.kind == termsim::RecordEntry::Kind::Sent && e.bytes == marker) armed_ = true;
            if (e.kind != termsim::RecordEntry::Kind::Received || e.bytes == "NAK" || !armed_.exchange(false))
                return;
            std::unique_lock lock(mutex_);
            reached_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        };
    }
    bool WaitReached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return reached_; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    ~Gate() { Open(); }

private:
    std::atomic<bool> armed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false, open_ = false;
};

// A key pressed while the purchase runs: the terminal's next "PING:" is
// answered "CANCEL" (the one before the key "OK").
TEST_F(Termprobe, AKeyPressedDuringThePurchaseCancelsIt) {
    Gate gate;
    termsim::Options options;
    options.onRecord = gate.At("STATUS:Waiting for a key");
    Simulate(R"(
match 1\e1\e643\e10.00\e\e*
send BEGINTR:
expect OK
send PING:
expect OK
send STATUS:Waiting for a key
expect OK
send PING:
expect CANCEL
send STORERC:2
expect OK
send ENDTR
expect OK
)",
             options, "NODIALOGS\nPPAD_IDLE_TO=60000\n");
    auto p = Start({"/o1", "/a1000", "/c643"});
    ASSERT_TRUE(p->WaitFor(kPrompt));
    ASSERT_TRUE(gate.WaitReached());
    EXPECT_FALSE(p->Now().c_lflag & ICANON);  // keys, not lines, while the purchase runs
    p->Type("s");
    ASSERT_TRUE(p->WaitFor("*** Key press ***\n\n"));
    gate.Open();
    EXPECT_EQ(p->Exit(), 0);
    ExpectScenarioRan();
    EXPECT_TRUE(p->TerminalAsBefore());
}

// Ctrl-C or SIGTERM while the purchase runs end termprobe; the terminal is
// given back as it was.
TEST_F(Termprobe, CtrlCAndTerminationGiveTheTerminalBack) {
    const struct Case {
        const char* name;
        int signal;
        bool typed;  // Ctrl-C typed on the terminal, or the signal sent
    } cases[] = {{"Ctrl-C", SIGINT, true}, {"SIGTERM", SIGTERM, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        termsim::Options options;
        options.onRecord = gate.At("BEGINTR:");
        Simulate("match *\nsend BEGINTR:\nexpect OK\nsend ENDTR\nexpect OK\n", options,
                 "NODIALOGS\nPPAD_IDLE_TO=60000\n");
        auto p = Start({"/o1", "/a1000", "/c643"});
        ASSERT_TRUE(p->WaitFor(kPrompt));
        ASSERT_TRUE(gate.WaitReached());
        EXPECT_FALSE(p->Now().c_lflag & ICANON);
        if (c.typed)
            p->Type("\x03");
        else
            p->Signal(c.signal);
        EXPECT_EQ(p->Exit(), 128 + c.signal);
        EXPECT_TRUE(p->TerminalAsBefore());
        gate.Open();
        sim_.Reset();
    }
}

}  // namespace
