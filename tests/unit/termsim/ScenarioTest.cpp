// Reading scenario files: every step, the tag blocks, and errors that name
// the line.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "termsim/Scenario.h"

using namespace termsim;
using namespace std::string_literals;

// Parses one script holding each step keyword. Comment, set, blank, tag and end lines yield no
// step of their own, so fifteen top-level steps come out, and the two steps inside repeat live in
// its body.
TEST(TermsimScenario, ReadsEveryKindOfStep) {
    const Scenario s = Scenario::Parse(R"(# shows every step
# second comment line
set TITLE Menu

timeout 2s
nak expect
match *\e*
send BEGINTR:
expect OK
send MENU:${TITLE}\eOne\eTwo   
expect-tags GETTAGS:
  rrn text 0001
  9F02 digits 1000
end
send-tags SETTAGS:
  pan hex 4111DD
  auth_code text AB\x01
end
bank-reply pong
send CONNECT:2:${BANK_ADDR}:${BANK_PORT}
bank-received ping
send-raw \x01\x00\x05OK
repeat 3
  wait 100ms
  silent 1.5s
end
closed
drop
)", "t.sim");
    EXPECT_EQ(s.origin, "t.sim");
    // The title is the first comment line with "# " removed; the second comment line is not
    // appended to it.
    EXPECT_EQ(s.title, "shows every step");
    // Set here because the script has bank-reply, bank-received and ${BANK_...} variables;
    // GreetingAndOutsideVariables shows that a script with none of these leaves it false.
    EXPECT_TRUE(s.usesBank);
    const std::vector<StepKind> kinds{StepKind::Timeout, StepKind::Nak, StepKind::Match, StepKind::Send,
                                      StepKind::Expect, StepKind::Send, StepKind::ExpectTags, StepKind::Send,
                                      StepKind::BankReply, StepKind::Send, StepKind::BankReceived,
                                      StepKind::SendRaw, StepKind::Repeat, StepKind::Closed, StepKind::Drop};
    // ASSERT stops the test when the count differs, since the indexed checks below would otherwise
    // read past the end of steps.
    ASSERT_EQ(s.steps.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(s.steps[i].kind, kinds[i]) << "step " << i;

    // Durations are stored in milliseconds: "2s" becomes 2000.
    EXPECT_EQ(s.steps[0].millis, 2000);
    // "nak expect" leaves flag false; "ignore" and "expect" are the only words nak accepts.
    EXPECT_FALSE(s.steps[1].flag);
    EXPECT_EQ(s.steps[2].line, 7);
    EXPECT_EQ(s.steps[2].source, "match *\\e*");
    // Variables of the scenario are filled in when it is read, trailing
    // blanks dropped; the bank's address waits for the run.
    EXPECT_EQ(s.steps[5].text, "MENU:Menu\\eOne\\eTwo");
    // Unlike ${TITLE}, the bank variables are not defined by any set, yet they raise no
    // unknown-variable error and stay as written.
    EXPECT_EQ(s.steps[9].text, "CONNECT:2:${BANK_ADDR}:${BANK_PORT}");

    // expect-tags keeps its prefix in text and its lines in tags, in file order. The name rrn
    // resolves to id 1F03, while "9F02" is taken as a hex id directly.
    const Step& tags = s.steps[6];
    EXPECT_EQ(tags.text, "GETTAGS:");
    ASSERT_EQ(tags.tags.size(), 2u);
    EXPECT_EQ(tags.tags[0].id, 0x1F03u);
    EXPECT_EQ(tags.tags[0].value, "0001");
    EXPECT_EQ(tags.tags[1].id, 0x9F02u);
    // digits packs two decimal digits per byte, so "1000" becomes the two bytes 10 00. The s
    // suffix keeps the zero byte inside the string.
    EXPECT_EQ(tags.tags[1].value, "\x10\x00"s);

    EXPECT_EQ(s.steps[7].text, "SETTAGS:");
    // send-tags instead encodes its lines into bytes, each as id, length byte and value. For
    // example, pan hex 4111DD gives 5A 03 41 11 DD, and auth_code's \x01 escape becomes one byte,
    // so its value is three bytes long.
    EXPECT_EQ(s.steps[7].bytes, "\x5A\x03\x41\x11\xDD" "\x89\x03" "AB\x01");

    // repeat keeps its count and its inner steps in body; "1.5s" shows that fractional seconds are
    // read, as 1500 ms.
    const Step& repeat = s.steps[12];
    EXPECT_EQ(repeat.count, 3);
    ASSERT_EQ(repeat.body.size(), 2u);
    EXPECT_EQ(repeat.body[0].millis, 100);
    EXPECT_EQ(repeat.body[1].kind, StepKind::Silent);
    EXPECT_EQ(repeat.body[1].millis, 1500);
}

// The third argument supplies variables from outside the script, and ${ID} in the greeting is
// filled from it.
TEST(TermsimScenario, GreetingAndOutsideVariables) {
    const Scenario s = Scenario::Parse("greeting ${ID}\nsend X\n", "g.sim", {{"ID", "KKM-01"}});
    EXPECT_EQ(s.greeting, "KKM-01");
    EXPECT_FALSE(s.usesBank);
}

TEST(TermsimScenario, ErrorsNameTheLine) {
    const struct { std::string text; int line; std::string message; } cases[] = {
        {"send A\nfrobnicate\n", 2, "unknown step \"frobnicate\""},
        {"\n\nexpect \\q\n", 3, "unknown escape \\q"},
        {"match [0-9\n", 1, "without a closing"},
        {"wait 10\n", 1, "\"ms\" or \"s\""},
        {"silent soon\n", 1, "duration"},
        {"timeout 90000s\n", 1, "24 hours"},
        {"repeat 0\nend\n", 1, "count of 1 or more"},
        {"send A\nrepeat 2\n  send B\n", 2, "without \"end\""},
        {"end\n", 1, "without a block"},
        {"send-tags SETTAGS:\n  pan hex 41\n", 1, "tag block without \"end\""},
        {"send-tags SETTAGS:\n  nosuch text x\nend\n", 2, "unknown tag"},
        {"send-tags SETTAGS:\n  amount text 100\nend\n", 2, "internal"},
        {"send-tags SETTAGS:\n  pan digits 12x4\nend\n", 2, "digits"},
        {"send-tags SETTAGS:\n  pan bcd 1234\nend\n", 2, "TAG text|digits|hex VALUE"},
        {"expect-tags\n  rrn text " + std::string(130, '1') + "\nend\n", 2, "127"},
        {"send ${NOPE}\n", 1, "unknown variable ${NOPE}"},
        {"set BANK_PORT 1\n", 1, "filled in by the bank host"},
        {"send A\ngreeting X\n", 2, "before the first step"},
        {"drop\nsend A\n", 2, "nothing can follow"},
        {"repeat 2\n drop\nend\n", 2, "cannot be repeated"},
        {"nak sometimes\n", 1, "\"ignore\" or \"expect\""},
        {"closed now\n", 1, "takes no argument"},
        {"send A\nsend-raw\n", 2, "needs the bytes"},
    };
    // Parsing must throw. ADD_FAILURE records an accepted script without leaving the loop, so
    // every case is still checked.
    for (const auto& c : cases) {
        try {
            Scenario::Parse(c.text, "bad.sim");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ScenarioError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            const std::string what = e.what();
            // rfind from position 0 is a prefix test: the message must start with the origin, a
            // colon, the line, a colon and a space.
            EXPECT_EQ(what.rfind("bad.sim:" + std::to_string(c.line) + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

TEST(TermsimScenario, LoadsFilesAndReportsMissingOnes) {
    testsupport::TempDir dir;
    // The file has CRLF line ends, so loading it checks that the CR is stripped from each line.
    const std::string path = dir.write("x.sim", "# x\r\nsend A\r\nexpect OK\r\n");
    const Scenario s = Scenario::Load(path);
    // Load uses the path it was given as origin.
    EXPECT_EQ(s.origin, path);
    ASSERT_EQ(s.steps.size(), 2u);
    EXPECT_EQ(s.steps[1].text, "OK");  // CR of CRLF lines is not part of the text
    // A missing file is reported with the same ScenarioError type as a parse error.
    EXPECT_THROW(Scenario::Load(dir / "missing.sim"), ScenarioError);
}

// The required names must exist in SCENARIO_DIR. Every .sim file there, required or not, must
// load, have at least one step and have a title starting with its file stem and ": ".
TEST(TermsimScenario, ShippedScenariosAreValidAndSayWhatTheyShow) {
    const std::vector<std::string> required{"purchase-approved", "purchase-declined", "purchase-online",
                                            "purchase-dialogs",  "interrupted",       "end-of-day",
                                            "admin-menu",        "file-transfer",     "direct-dialog",
                                            "proxy-mode"};
    for (const auto& name : required)
        EXPECT_TRUE(std::filesystem::exists(std::string(SCENARIO_DIR) + "/" + name + ".sim")) << name;
    for (const auto& entry : std::filesystem::directory_iterator(SCENARIO_DIR)) {
        if (entry.path().extension() != ".sim") continue;
        const Scenario s = Scenario::Load(entry.path().string());
        EXPECT_EQ(s.title.rfind(entry.path().stem().string() + ": ", 0), 0u)
            << entry.path() << " starts with a comment naming what it shows";
        EXPECT_FALSE(s.steps.empty());
    }
}
