// Each key of "zudorur.ini" that changes what the client does, one row a
// case: the lines, what the terminal plays, and what shows the key's effect.
#include <regex>

#include "TillFixture.h"

namespace zelvancontest {
namespace {

// The terminal pauses before it goes on, long enough for several receive
// time-outs of 200 ms.
const std::string kPause = "match *\nwait 1500ms\nsend ENDTR\nexpect OK\n";
// The terminal reads the first message, then closes the link without any reply.
const std::string kSilent = "match *\nclosed\n";
// The terminal asks the client for the time before ending the transaction; the TimeSync rows check
// that reply.
const std::string kTimeSync = "match *\nsend TIMESYNC:\nmatch *\nsend ENDTR\nexpect OK\n";
// Two requests in turn, TMSID: then TMSSCRIPT:, so both replies come from the same TMS file.
const std::string kTms = "match *\nsend TMSID:\nmatch *\nsend TMSSCRIPT:\nmatch *\nsend ENDTR\nexpect OK\n";
// A transaction that only begins and ends, each step acknowledged with OK. This is enough for rows
// that check side effects such as lastop.stb or the logs.
const std::string kMarks = "match *\nsend BEGINTR:\nexpect OK\nsend ENDTR\nexpect OK\n";
// A declined operation: the code only, no receipt from the terminal.
const std::string kDeclined = "match *\nsend STORERC:${RC}\nexpect OK\nsend ENDTR\nexpect OK\n";

// One row of the table: what goes into the configuration and the working folder, how the terminal
// behaves, and the check run once the till has finished.
struct KeyCase {
    const char* name;
    std::string lines;                              // of "zudorur.ini", after the link's
    std::map<std::string, std::string> files;       // more files in the working folder
    // Rows that only change client-side behaviour keep the shared full-operation scenario.
    std::string scenario = kOperation;
    // Passed to the scenario as the RC variable, which kDeclined puts in place of ${RC}. Codes 5
    // and 15 drive the conversion and message rows.
    std::string rc = "0";                           // the response code the terminal stores
    // A plain function pointer, so the table's rows must use lambdas without captures.
    void (*check)(const Till& till);
};
// Lets gtest name a failing row instead of printing its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class Key : public ::testing::TestWithParam<KeyCase> {};

// Extra files are written before Configure, and the terminal is set up before Run, so each is in
// place when the client starts.
TEST_P(Key, ChangesWhatTheClientDoes) {
    const KeyCase& c = GetParam();
    Till till;
    for (const auto& [name, bytes] : c.files) till.Write(name, bytes);
    till.Configure(c.lines);
    // The RC entry fills ${RC} in scenarios such as kDeclined; the others ignore it.
    till.Terminal(c.scenario, Link::Tcp, 1, {{"RC", c.rc}});
    // Every row runs the same operation, so /a1000 reaches the terminal as 10.00 and /c643 as 643,
    // as the OperationIniFile row shows. A non-zero exit prints output.txt.
    ASSERT_EQ(till.Run({"/o1", "/a1000", "/c643"}), 0) << till.Read("output.txt");
    // The check runs only after Finish, once the run's files and the terminal's record can be
    // read.
    till.Finish();
    c.check(till);
}

// One value of the var.env file the client wrote, as returned by VarEnv.
std::string Env(const Till& till, const char* name) { return till.VarEnv()[name]; }

using testsupport::Lines;

// Where a row sets no key, files with default names such as rc_conv.ini are used: 5 converted by
// 5=7 reads back as 007, padded to three digits.
const KeyCase kKeys[] = {
    {"ResultFile", "RESULT_FILE=rc.out\n", {}, kOperation, "5",
     [](const Till& t) { EXPECT_EQ(t.Read("rc.out"), "005\n"); }},
    {"ChequeFile", "CHEQ_FILE=receipt.txt\n", {}, kOperation, "0",
     [](const Till& t) { EXPECT_EQ(t.Read("receipt.txt"), "SHOP 1\nVISA ************1111\nAPPROVED\n"); }},
    {"OutputFile", "OUTPUT_FILE=out.dat\n", {}, kOperation, "0",
     [](const Till& t) {
         const auto lines = Lines(t.Read("out.dat"));
         // out.dat has exactly 11 lines; only the code, the masked card number and the eighth line
         // are pinned down.
         ASSERT_EQ(lines.size(), 11u);
         EXPECT_EQ(lines[0], "000");  // stored after the result tags, carried in
         EXPECT_EQ(lines[1], "411111******1111");
         EXPECT_EQ(lines[7], "000012345678");
     }},
    {"ResponseCodesConvertedByDefault", "", {{"rc_conv.ini", "5=7\n"}}, kOperation, "5",
     [](const Till& t) { EXPECT_EQ(Env(t, "RESPONSE_CODE"), "007"); }},
    {"RcConvertFile", "RC_CONVERT_FILE=conv.ini\n", {{"conv.ini", "5=0\n"}, {"rc_conv.ini", "5=7\n"}}, kOperation, "5",
     [](const Till& t) { EXPECT_EQ(Env(t, "RESPONSE_CODE"), "000"); }},
    {"RcResolveFile", "RC_RESOLVE_FILE=texts.ini\n", {{"texts.ini", "5=Declined\n"}}, kOperation, "5",
     [](const Till& t) { EXPECT_EQ(Env(t, "RESPONSE_MESSAGE"), "Declined"); }},
    {"DefaultRcString", "DEFAULT_RC_STRING=No answer\n", {}, kOperation, "5",
     [](const Till& t) { EXPECT_EQ(Env(t, "RESPONSE_MESSAGE"), "No answer"); }},
    {"UseOriginalRc", "USEORIGINALRC\n", {{"rc_conv.ini", "5=0\n"}, {"rc_res.ini", "0=Approved\n5=Five\n"}},
     kOperation, "5",
     [](const Till& t) {
         // With USEORIGINALRC the stored code is still converted from 5 to 0, but the message is
         // looked up by the original 5, giving Five.
         EXPECT_EQ(Env(t, "RESPONSE_CODE"), "000");
         EXPECT_EQ(Env(t, "RESPONSE_MESSAGE"), "Five");
     }},
    {"ConvertedCodeExplainedWithoutUseOriginalRc", "", {{"rc_conv.ini", "5=0\n"}, {"rc_res.ini", "0=Approved\n5=Five\n"}},
     kOperation, "5", [](const Till& t) { EXPECT_EQ(Env(t, "RESPONSE_MESSAGE"), "Approved"); }},
    {"OpCharset", "OPCHARSET=UTF-8\nCHEQ_FILE=receipt.txt\n", {{"rc_res.ini", "15=\xCE\xD2\xCA\xC0\xC7\n"}}, kDeclined, "15",
     [](const Till& t) {
         // OPCHARSET=UTF-8 turns the rc_res.ini message into UTF-8 text in var.env.
         EXPECT_EQ(Env(t, "RESPONSE_MESSAGE"), "ОТКАЗ");
         // The printer takes the operation's character set while it has none of its own.
         EXPECT_EQ(t.Read("receipt.txt"), "ОШИБКА\nКод ошибки:015 (015)\nОТКАЗ\n");
     }},
    {"PrinterCharset", "PRINTERCHARSET=UTF-8\nCHEQ_FILE=receipt.txt\n", {{"rc_res.ini", "15=\xCE\xD2\xCA\xC0\xC7\n"}},
     kDeclined, "15",
     [](const Till& t) {
         // The receipt of a declined operation in UTF-8; var.env's message stays in KOI8-R.
         EXPECT_EQ(t.Read("receipt.txt"), "ОШИБКА\nКод ошибки:015 (015)\nОТКАЗ\n");
         EXPECT_EQ(Env(t, "RESPONSE_MESSAGE"), "\xEF\xF4\xEB\xE1\xFA");
     }},
    {"ReceiptsAsTheyComeWithoutPrinterCharset", "CHEQ_FILE=receipt.txt\n", {{"rc_res.ini", "15=\xCE\xD2\xCA\xC0\xC7\n"}},
     kDeclined, "15",
     [](const Till& t) {
         // With neither charset key the receipt keeps its single-byte text, and its last line is
         // the rc_res.ini message byte for byte.
         EXPECT_EQ(t.Read("receipt.txt"), "\xCE\xD8\xC8\xC1\xCA\xC0\n\xCA\xEE\xE4 \xEE\xF8\xE8\xE1\xEA\xE8:015 (015)\n"
                                          "\xCE\xD2\xCA\xC0\xC7\n");
     }},
    {"OperationIniFile", "OPERATION_INI_FILE=other.ini\n", {{"other.ini", "1=9,4,Other\n"}}, kMarks, "0",
     [](const Till& t) { EXPECT_EQ(t.Received().front(), "9" + kEsc + "4" + kEsc + "643" + kEsc + "10.00" + kEsc + kEsc); }},
    {"TmsScriptFile", "TMS_SCRIPT_FILE=mytms.ini\n", {{"mytms.ini", "T0042  script_v2.txt\n"}, {"tms.ini", "T0001 x\n"}},
     kTms, "0",
     [](const Till& t) {
         // The named file is read, not tms.ini; its one line gives the id and, after the blanks,
         // the script name.
         EXPECT_EQ(t.AnswerTo("TMSID:"), "T0042");
         EXPECT_EQ(t.AnswerTo("TMSSCRIPT:"), "script_v2.txt");
     }},
    {"TimeSyncByDefault", "", {}, kTimeSync, "0",
     [](const Till& t) { EXPECT_TRUE(std::regex_match(t.AnswerTo("TIMESYNC:"), std::regex("[0-9]{8}\x1b[0-9]{2}:[0-9]{2}"))); }},
    {"NoTimeSync", "NOTIMESYNC\n", {}, kTimeSync, "0", [](const Till& t) { EXPECT_EQ(t.AnswerTo("TIMESYNC:"), "ER"); }},
    {"NakOnASilentLine", "TIMEOUT=200\n", {}, kPause, "0", [](const Till& t) { EXPECT_TRUE(t.ReceivedNak()); }},
    {"DisableNak", "TIMEOUT=200\nDISABLE_NAK\n", {}, kPause, "0", [](const Till& t) { EXPECT_FALSE(t.ReceivedNak()); }},
    {"Timeout", "TIMEOUT=5000\n", {}, kPause, "0", [](const Till& t) { EXPECT_FALSE(t.ReceivedNak()); }},
    {"TimeoutNotANumber", "TIMEOUT=soon\n", {}, kPause, "0", [](const Till& t) { EXPECT_FALSE(t.ReceivedNak()); }},
    {"PpadIdleTo", "PPAD_IDLE_TO=1500\nUSEAPPLOG\n", {}, kSilent, "0",
     [](const Till& t) {
         // When the link closes with PPAD_IDLE_TO set, the code is 999, and the single log file
         // records the failed start.
         EXPECT_EQ(Env(t, "RESPONSE_CODE"), "999");
         const auto logs = t.Logs();
         ASSERT_EQ(logs.size(), 1u);
         EXPECT_NE(logs.begin()->second.find(" - PPAD::Start:\xCF\xE8\xED-\xEF\xE0\xE4 \xED\xE5 \xEE\xF2\xE2\xE5\xF7\xE0\xE5\xF2\n"),
                   std::string::npos)
             << logs.begin()->second;
     }},
    {"LastOperationMarked", "", {}, kMarks, "0",
     [](const Till& t) { EXPECT_EQ(t.Read("lastop.stb"), std::string(1, '\0')); }},
    {"NoDialogs", "NODIALOGS\n", {}, kMarks, "0", [](const Till& t) { EXPECT_FALSE(t.Exists("lastop.stb")); }},
    {"NoLogByDefault", "", {}, kMarks, "0", [](const Till& t) { EXPECT_FALSE(t.Exists("Logs")); }},
    {"UseAppLog", "USEAPPLOG\n", {}, kMarks, "0",
     [](const Till& t) {
         // The log file is named by 14 digits, and each of its lines starts with a number followed
         // by " - ".
         const auto logs = t.Logs();
         ASSERT_EQ(logs.size(), 1u);
         EXPECT_TRUE(std::regex_match(logs.begin()->first, std::regex("[0-9]{14}"))) << logs.begin()->first;
         for (const std::string& line : Lines(logs.begin()->second))
             EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]+ - .*"))) << line;
         // Messages from the terminal are logged with RECV <- in front of their text.
         EXPECT_NE(logs.begin()->second.find(" - RECV <- BEGINTR:\n"), std::string::npos);
     }},
    {"DifferentFiles", "USEAPPLOG\nDIFFERENT_FILES\n", {}, kMarks, "0",
     [](const Till& t) {
         const auto logs = t.Logs();
         ASSERT_EQ(logs.size(), 1u);
         // DIFFERENT_FILES adds the link's name to the file name, so a TCP link gives _ETH.
         EXPECT_TRUE(std::regex_match(logs.begin()->first, std::regex("[0-9]{14}_ETH"))) << logs.begin()->first;
     }},
    {"UsePpadTrace", "USEPPADTRACE\n", {}, kOperation, "0",
     [](const Till& t) {
         const auto logs = t.Logs();
         ASSERT_EQ(logs.size(), 1u);
         // USEPPADTRACE writes a trace file named by 14 digits with a .t suffix, holding only the
         // terminal's masked trace line.
         EXPECT_TRUE(std::regex_match(logs.begin()->first, std::regex("[0-9]{14}\\.t"))) << logs.begin()->first;
         EXPECT_EQ(logs.begin()->second, "terminal trace 411111******1111=*******\n");
     }},
    {"UseJl", "USEJL\n", {}, kOperation, "0",
     [](const Till& t) { EXPECT_EQ(termsim::ParseTlv(t.AnswerTo("GETTAGS:")).at(0x1F73), "\x01"); }},
    {"WithoutUseJl", "", {}, kOperation, "0",
     [](const Till& t) { EXPECT_EQ(termsim::ParseTlv(t.AnswerTo("GETTAGS:")).count(0x1F73), 0u); }},
    // A key counts wherever it stands in a line, and the first key of the
    // table that the line holds decides: "PORT=" comes before "DEFAULT_RC_STRING=".
    {"FirstKeyOfTheTableDecides", "PORT=/dev/zelvancon-none\nDEFAULT_RC_STRING=PORT=ETH\n", {}, kMarks, "0",
     [](const Till& t) { EXPECT_EQ(t.Read("lastop.stb"), std::string(1, '\0')); }},
    {"CommentLinesAreSkipped", "#NODIALOGS\n", {}, kMarks, "0",
     [](const Till& t) { EXPECT_TRUE(t.Exists("lastop.stb")); }},
};

// Each instance is named after its row, so row names must stay unique and valid as gtest names.
INSTANTIATE_TEST_SUITE_P(Table, Key, ::testing::ValuesIn(kKeys), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvancontest
