// The result files an operation leaves for programs that exchange files: the
// output file (default order or a template) and the environment file.
#include <gmock/gmock.h>

#include <filesystem>
#include <set>

#include "HandlersFixture.h"

namespace handlers {
namespace {

using testing::HasSubstr;

using ResultFilesTest = HandlersTest;

// The name is relative, and the tests read the file back from the installation's exchange folder,
// so a relative OUTPUT_FILE lands there.
const std::string kOutputSettings = "OUTPUT_FILE=output.dat\n";

// Tags with one value for each field of the output file.
void FillResult(Tags& tags) {
    // Eleven tags in the same order as the default lines of the output file, so
    // OutputFileInTheDefaultOrder lists the values exactly as this table does.
    const std::pair<const char*, const char*> values[] = {
        {"response_code", "000"},  {"pan", "411111******1111"}, {"terminal_id", "T1"},
        {"auth_code", "AB1234"},   {"application_label", "VISA CLASSIC"}, {"text_message", "APPROVED"},
        {"amount", "1000"},        {"rrn", "R123"},             {"symbol_action", "S"},
        {"loyalty_code", "77"},    {"transaction_id", "TX9"},
    };
    for (const auto& [name, value] : values) tags.Add(name, value, 0, Tags::TAG_RAW);
}

// Each value goes on its own line and every line ends in a newline; no names or separators are
// written.
TEST_F(ResultFilesTest, OutputFileInTheDefaultOrder) {
    Start(kOutputSettings);
    FillResult(tags_);
    engine().Results().SaveOutputFile();
    EXPECT_EQ(install_.Exchange("output.dat"),
              "000\n411111******1111\nT1\nAB1234\nVISA CLASSIC\nAPPROVED\n1000\nR123\nS\n77\nTX9\n");
}

// Only the first field is set, but the other ten still write empty lines, so each value keeps its
// position: "000" is followed by eleven newlines.
TEST_F(ResultFilesTest, EmptyValuesKeepTheirLines) {
    Start(kOutputSettings);
    tags_.Clear();
    tags_.Add("response_code", "000", 0, Tags::TAG_RAW);
    engine().Results().SaveOutputFile();
    EXPECT_EQ(install_.Exchange("output.dat"), "000" + std::string(11, '\n'));
}

// card_type fills the fifth line while application_label is absent; once application_label is
// added it wins, and card_type appears nowhere.
TEST_F(ResultFilesTest, ApplicationLabelFallsBackToTheCardType) {
    Start(kOutputSettings);
    tags_.Clear();
    tags_.Add("card_type", "VISA", 0, Tags::TAG_RAW);
    engine().Results().SaveOutputFile();
    EXPECT_EQ(install_.Exchange("output.dat"), "\n\n\n\nVISA\n\n\n\n\n\n\n");
    tags_.Add("application_label", "MIR", 0, Tags::TAG_RAW);
    engine().Results().SaveOutputFile();
    EXPECT_EQ(install_.Exchange("output.dat"), "\n\n\n\nMIR\n\n\n\n\n\n\n");
}

// Template words are split on spaces, tabs or CR LF, and each known word writes its field on one
// line. Unknown words and the lowercase resultcode are skipped and a word may repeat. A template
// naming no field leaves an empty file that still exists.
TEST_F(ResultFilesTest, TemplateChoosesAndOrdersTheFields) {
    struct Case {
        const char* name;
        std::string templateText;
        std::string output;
    };
    const Case cases[] = {
        {"two words", "AMOUNT RRN", "1000\nR123\n"},
        {"two lines", "AMOUNT\r\nRRN\r\n", "1000\nR123\n"},
        {"tabs and repeats", "\tRESULTCODE FOO\tRESULTCODE\n", "000\n000\n"},
        {"every field backwards",
         "TRANSACTIONID LOYALTY_CODE SYMBOL_ACTION RRN AMOUNT MESSAGE APPLABLE AUTHCODE TERMINALID PAN RESULTCODE",
         "TX9\n77\nS\nR123\n1000\nAPPROVED\nVISA CLASSIC\nAB1234\nT1\n411111******1111\n000\n"},
        {"no field named", "FOO bar resultcode", ""},
        {"empty template", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install_.Root().write("exchange/layout.txt", c.templateText);
        Start(kOutputSettings + "OUTPUT_FILE_TEMPLATE=layout.txt\n");
        FillResult(tags_);
        engine().Results().SaveOutputFile();
        EXPECT_EQ(install_.Exchange("output.dat"), c.output);
        EXPECT_TRUE(std::filesystem::exists(install_.ExchangeDir() + "output.dat"));
        // Drops the engine and the peer's connection so that the next case's Start builds a new
        // engine that reads the new template.
        engine_.reset();
        peer_.CloseConnection();
    }
}

// An unreadable template leaves the default order, where rrn is the eighth of eleven lines: seven
// empty lines come before R1 and three after it.
TEST_F(ResultFilesTest, UnreadableTemplateKeepsTheDefaultOrder) {
    Start(kOutputSettings + "OUTPUT_FILE_TEMPLATE=missing.txt\n");
    tags_.Clear();
    tags_.Add("rrn", "R1", 0, Tags::TAG_RAW);
    engine().Results().SaveOutputFile();
    EXPECT_EQ(install_.Exchange("output.dat"), "\n\n\n\n\n\n\nR1\n\n\n\n");
}

// Without OUTPUT_FILE, saving must create or change no entry anywhere under the installation; the
// listing compares the full paths of the whole tree before and after.
TEST_F(ResultFilesTest, NoOutputFileWithoutItsSetting) {
    Start();
    FillResult(tags_);
    auto listing = [this] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(install_.Root().path()))
            names.insert(entry.path().string());
        return names;
    };
    const auto before = listing();
    engine().Results().SaveOutputFile();
    EXPECT_EQ(listing(), before);
}

// "SETTAGS:" writes both files; the output file before the terminal's values
// are completed, the environment file after.
TEST_F(ResultFilesTest, ResultTagsWriteBothFiles) {
    Start(kOutputSettings + "VAR_ENV_FILE=var.env\n");
    tags_.Clear();
    const std::string block = std::string("\x89\x06" "123456" "\x1F\x2D\x01" "1"
                                          "\x1F\x1D\x07\x20\x22\x04\x18\x07\x17\x34"
                                          "\x1F\x03\x04" "R777");
    // The amount tag exists before the request. It reaches the seventh line of the output file
    // and, padded to twelve digits, VELTA_AUTH_AMT.
    tags_.Add("amount", "1000", 0, Tags::TAG_RAW);
    EXPECT_EQ(Ask("SETTAGS:" + block), "OK");
    EXPECT_EQ(install_.Exchange("output.dat"), "\n\n\n123456\n\n\n1000\nR777\n\n\n\n");
    EXPECT_EQ(install_.Work("var.env"),
              "TRANSACTION_DATE=22.04.18\n"
              "TRANSACTION_TIME=07:17:34\n"
              "AUTHORIZATION_CODE=123456 1\n"
              "MERCHAND_ID=\n"
              "RESPONSE_CODE=\n"
              "RESPONSE_MESSAGE=\n"
              "VELTA_RRN=R777\n"
              "VELTA_AUTH_AMT=000000001000\n");
}

// DISABLE_LOG is added before Start. The request still succeeds and stores rrn, yet neither file
// appears at its absolute path.
TEST_F(ResultFilesTest, DisabledFilesWriteNoResultFiles) {
    const std::string output = install_.ExchangeDir() + "output.dat";
    const std::string env = install_.WorkDir() + "var.env";
    tags_.Add("DISABLE_LOG", "1", 1, Tags::TAG_RAW);
    Start("OUTPUT_FILE=" + output + "\nVAR_ENV_FILE=" + env + "\n");
    EXPECT_EQ(Ask(std::string("SETTAGS:\x1F\x03\x02" "R1", 13)), "OK");
    EXPECT_EQ(tags_.Get("rrn"), "R1");
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(env));
}

// Date and time come from bytes two to seven of datetimehost, each printed as two hexadecimal
// digits: in the seven bytes case, 22 04 18 gives 22.04.18 and 07 17 34 gives 07:17:34. An eighth
// byte is ignored, six bytes give an empty date and time, and an amount longer than twelve digits
// becomes twelve zeros.
TEST_F(ResultFilesTest, EnvironmentFile) {
    struct Case {
        const char* name;
        std::string datetimehost;
        std::string amount;
        std::string date;
        std::string time;
        std::string paddedAmount;
    };
    const Case cases[] = {
        {"seven bytes", std::string("\x20\x22\x04\x18\x07\x17\x34", 7), "1000", "22.04.18", "07:17:34",
         "000000001000"},
        {"more bytes", std::string("\x20\x23\x12\x31\x23\x59\x58\x99", 8), "5", "23.12.31", "23:59:58",
         "000000000005"},
        {"hex digits", std::string("\x00\xAB\xCD\xEF\x0A\x0B\x0C", 7), "", "AB.CD.EF", "0A:0B:0C", "000000000000"},
        {"six bytes", std::string("\x20\x22\x04\x18\x07\x17", 6), "123456789012", "", "", "123456789012"},
        {"too long amount", "", "1234567890123", "", "", "000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start("VAR_ENV_FILE=var.env\n");
        tags_.Clear();
        // The case strings are built with explicit lengths so that a leading zero byte survives,
        // and the tag is given that byte count.
        tags_.Add("datetimehost", c.datetimehost, int(c.datetimehost.size()), Tags::TAG_RAW);
        tags_.Add("amount", c.amount, 0, Tags::TAG_RAW);
        tags_.Add("auth_code", "A1", 0, Tags::TAG_RAW);
        tags_.Add("merchant_id", "M2", 0, Tags::TAG_RAW);
        tags_.Add("response_code", "000", 0, Tags::TAG_RAW);
        tags_.Add("text_message", "OK TEXT", 0, Tags::TAG_RAW);
        tags_.Add("rrn", "R3", 0, Tags::TAG_RAW);
        engine().Results().SaveVarEnv();
        EXPECT_EQ(install_.Work("var.env"), "TRANSACTION_DATE=" + c.date + "\nTRANSACTION_TIME=" + c.time +
                                                "\nAUTHORIZATION_CODE=A1\nMERCHAND_ID=M2\nRESPONSE_CODE=000\n"
                                                "RESPONSE_MESSAGE=OK TEXT\nVELTA_RRN=R3\nVELTA_AUTH_AMT=" +
                                                c.paddedAmount + "\n");
        engine_.reset();
        peer_.CloseConnection();
    }
}

TEST_F(ResultFilesTest, NoEnvironmentFileWithoutItsSetting) {
    // Both a missing VAR_ENV_FILE and one set to nothing must leave no var.env in the work folder.
    for (const std::string settings : {"", "VAR_ENV_FILE=\n"}) {
        SCOPED_TRACE(settings);
        Start(settings);
        engine().Results().SaveVarEnv();
        EXPECT_FALSE(std::filesystem::exists(install_.WorkDir() + "var.env"));
        engine_.reset();
        peer_.CloseConnection();
    }
}

// formatAmount overwrites its output. Up to twelve characters are left-padded with zeros, and more
// than twelve give twelve zeros. Characters are not checked, so 12.5 pads to 0000000012.5.
TEST(ResultFileHelpers, TwelveDigitAmount) {
    const std::pair<std::string, std::string> cases[] = {
        {"1000", "000000001000"}, {"", "000000000000"},           {"123456789012", "123456789012"},
        {"1234567890123", "000000000000"}, {"12.5", "0000000012.5"},
    };
    for (const auto& [amount, padded] : cases) {
        std::string out = "stale";
        ResultFiles::formatAmount(amount, out);
        EXPECT_EQ(out, padded) << amount;
    }
}

}  // namespace
}  // namespace handlers
