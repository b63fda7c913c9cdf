// A logged session turned into a scenario: what each kind of log line
// becomes, the test card numbers, and logs that cannot be replayed named by
// their line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "termsim/LogReading.h"
#include "termsim/Replay.h"
#include "termsim/Scenario.h"
#include "termsim/TestCards.h"

using namespace termsim;
using namespace std::string_literals;

namespace {

// Log lines at one second each unless the line gives its own stamp
// (beginning with "@" and the seconds after 12:00:00).
std::string Log(const std::vector<std::string>& lines) {
    // A line "@31 SEND -> 1" gets the stamp "20261213 120031.000 " (31 / 60 = 0 minutes, 31 % 60 =
    // 31 seconds), and the next unstamped line gets 120032. Milliseconds are always zero.
    std::string text;
    int second = 0;
    for (const std::string& line : lines) {
        std::string body = line;
        // An "@N" prefix also resets the running count, so later unstamped lines continue from N +
        // 1.
        if (!body.empty() && body[0] == '@') {
            const auto blank = body.find(' ');
            second = std::stoi(body.substr(1, blank - 1));
            body = body.substr(blank + 1);
        }
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "20261213 12%02d%02d.%03d ", second / 60, second % 60, 0);
        text += stamp + body + "\n";
        ++second;
    }
    return text;
}

// The trace is parsed even when unused; withTrace decides whether its frames reach the converter.
// "shop.log" is the name error messages begin with.
std::string Convert(const std::string& log, const std::string& trace = "", bool withTrace = false) {
    ReplayOptions options;
    const std::vector<TraceFrame> frames = ReadTraceFrames(trace);
    return ScenarioFromLog(ReadOperationLog(log, "shop.log"), withTrace ? &frames : nullptr, options);
}

// The steps of a scenario text, comments and blank lines left out.
std::vector<std::string> Steps(const std::string& scenario) {
    std::vector<std::string> steps;
    std::size_t start = 0;
    while (start < scenario.size()) {
        const std::size_t end = scenario.find('\n', start);
        const std::string line = scenario.substr(start, end - start);
        // Empty lines and lines starting with '#' are skipped, so comments the converter writes
        // are not counted as steps.
        if (!line.empty() && line[0] != '#') steps.push_back(line);
        start = end + 1;
    }
    return steps;
}

// Every second digit from the right is doubled, less 9 when above 9, and the number is valid when
// the sum is a multiple of 10. For 4111111111111111, eight plain ones give 8, seven doubled ones
// give 14 and the doubled 4 gives 8, for 30.
bool LuhnValid(const std::string& number) {
    int sum = 0;
    for (std::size_t i = 0; i < number.size(); ++i) {
        int d = number[number.size() - 1 - i] - '0';
        if (i % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
    }
    return sum % 10 == 0;
}

std::string Repeated(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

// The start message each log begins with; the converter turns it into a match step with the amount
// as "*".
const std::string kStart = "SEND -> 1\x1b" "1\x1b" "643\x1b" "10.00\x1b\x1b";

}  // namespace

TEST(TermsimReplay, EachKindOfLogLineBecomesItsStep) {
    // In these cases a newline inside a frame is written \n, a dollar \$ and a trailing blank \s.
    // Stars become "?" in a matched answer, and a 14-digit clock answer becomes fourteen [0-9]
    // classes. The kept pause "wait 2s" is the gap from second 1 to second 3. A number of no brand
    // keeps its shown digits with zeros for stars, "000000******4567" giving "0000000000004567".
    // The bank address becomes ${BANK_ADDR}:${BANK_PORT}, and the READ answer "2:pong" yields
    // "bank-reply pong" ahead of the WRITE.
    const struct {
        std::string what;
        std::vector<std::string> lines;  // after the start message
        std::vector<std::string> steps;  // after the start's match
    } cases[] = {
        // A log that ends without "ENDTR" shows the line dropped.
        {"a command and its answer", {"RECV <- BEGINTR:", "SEND -> OK"}, {"send BEGINTR:", "expect OK", "drop"}},
        {"a receipt over several lines, blanks, a dollar and a line that begins with digits",
         {"RECV <- PRINT: SHOP 1\n20261213 TERMINAL\nTOTAL $5 ", "SEND -> OK"},
         {"send PRINT: SHOP 1\\n20261213 TERMINAL\\nTOTAL \\$5\\s", "expect OK", "drop"}},
        {"a masked card number of a brand becomes a test card number",
         {"RECV <- PRINT:CARD 427683******1234=**********", "SEND -> OK"},
         {"send PRINT:CARD 4111111111111111=4912101000", "expect OK", "drop"}},
        {"a long number of no card brand keeps what the log shows",
         {"RECV <- INFO:000000******4567", "SEND -> OK"},
         {"send INFO:0000000000004567", "expect OK", "drop"}},
        {"an answer with masked data is matched around it",
         {"RECV <- GETTAGS:", "SEND -> Z\x08********"}, {"send GETTAGS:", "match Z\\x08????????", "drop"}},
        {"the date and time of a clock sync are the replay's own",
         {"RECV <- TIMESYNC:", "SEND -> 20261213120000"},
         {"send TIMESYNC:", "match " + Repeated("[0-9]", 14), "drop"}},
        {"a pause the cash register answered with NAK is kept, a short one is not",
         {"@1 RECV <- BEGINTR:", "@1 SEND -> OK", "@2 ERROR: recive message: empty", "@2 SEND -> NAK",
          "@3 RECV <- STATUS:1", "@3 SEND -> OK", "@3 RECV <- ENDTR", "@3 SEND -> OK"},
         {"send BEGINTR:", "expect OK", "wait 2s", "send STATUS:1", "expect OK", "send ENDTR", "expect OK"}},
        {"a stray byte and a frame cut short go out as raw bytes, the frame after the NAK that answers the byte",
         {"@2 ERROR: recive message: first byte not 0x01: [0x02]", "@2 SEND -> NAK", "@3 RECV <- STAT",
          "@3 \xCE\xD8\xC8\xC1\xCA\xC0! \xCD\xE5\xF2 \xEE\xF2\xE2\xE5\xF2\xE0 \xEE\xF2 \xEF\xE8\xED-\xEF\xE0\xE4\xE0",
          "@5 RECV <- ENDTR", "@5 SEND -> OK"},
         {"wait 2s", "send-raw \\x02", "nak expect", "expect NAK", "nak ignore", "send-raw \\x01\\x00\\x05STAT", "wait 3s", "send ENDTR", "expect OK"}},
        {"the bank host plays the host the terminal reached",
         {"RECV <- CONNECT:2:10.1.2.3:4433", "SEND -> OK", "RECV <- WRITE:2:ping", "SEND -> OK",
          "RECV <- READ:2:512", "SEND -> 2:pong"},
         {"send CONNECT:2:${BANK_ADDR}:${BANK_PORT}", "expect OK", "bank-reply pong", "send WRITE:2:ping",
          "expect OK", "send READ:2:512", "expect 2:pong", "drop"}},
        {"a terminal that fell silent waits for the cash register to give up",
         {"@1 RECV <- BEGINTR:", "@1 SEND -> OK", "@2 ERROR: recive message: empty", "@2 SEND -> NAK",
          "@20 PPAD: Start"},
         {"send BEGINTR:", "expect OK", "timeout 25s", "closed"}},
        {"a line dropped before the end is dropped again",
         {"@1 RECV <- BEGINTR:", "@1 SEND -> OK", "@1 PPAD: Start"}, {"send BEGINTR:", "expect OK", "drop"}},
        {"a slow operator lengthens the expects",
         {"@1 RECV <- MENU:A\x1b" "B", "@31 SEND -> 1"}, {"send MENU:A\\eB", "expect 1", "drop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every log opens with the start message at second 0, so the "@" stamps in the cases count
        // from it.
        std::vector<std::string> lines{"@0 " + kStart};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        const std::string scenario = Convert(Log(lines));
        // Each result must also parse as a scenario.
        EXPECT_NO_THROW(Scenario::Parse(scenario, "replay.sim")) << scenario;
        std::vector<std::string> steps = Steps(scenario);
        // The start message, with any amount, comes first (after a longer
        // limit for slow answers).
        const auto start = std::find(steps.begin(), steps.end(), "match 1\\e1\\e643\\e*\\e\\e");
        ASSERT_NE(start, steps.end()) << scenario;
        // In that case the answer came 30 s after its MENU, and the replay's first step raises the
        // time limit to "timeout 62s".
        if (c.what == "a slow operator lengthens the expects") {
            EXPECT_EQ(steps.front(), "timeout 62s");
        }
        // Only the steps after the start's match are compared.
        steps.erase(steps.begin(), start + 1);
        EXPECT_EQ(steps, c.steps) << scenario;
    }
}

TEST(TermsimReplay, CardTagsGetTestValuesOfTheirLength) {
    // pan as 8 packed bytes, track 2 as 10, a result amount ending in a
    // zero byte that the log line cut off.
    const std::string block = "Z\x08********W\x0A**********\x9F\x02\x06"s;
    const std::string scenario = Convert(Log({kStart, "RECV <- SETTAGS:" + block, "SEND -> OK"}));
    // The 8 card bytes become 41 then seven 11s, the number 4111111111111111 at two digits a byte,
    // and the 10 track bytes hold the same followed by D4 91. The cut amount is filled with six
    // zero bytes, and the lengths 8 and 10 print as \x08 and \n.
    EXPECT_NE(scenario.find("send SETTAGS:Z\\x08A\\x11\\x11\\x11\\x11\\x11\\x11\\x11"
                            "W\\nA\\x11\\x11\\x11\\x11\\x11\\x11\\x11\\xD4\\x91"
                            "\\x9F\\x02\\x06\\x00\\x00\\x00\\x00\\x00\\x00\n"),
              std::string::npos)
        << scenario;
}

TEST(TermsimReplay, TheTraceGivesTheBytesBeyondAZeroByte) {
    const std::string log = Log({"@0 " + kStart, "@1 RECV <- PUTFILE:a.bin\x1C" "AB", "@1 SEND -> OK"});
    // The trace's dump of the same frame continues past "AB" with 00 43 44, so with the trace the
    // step gains \x00CD; the zero padding that follows is not taken. The byte 0x1C is written \f
    // either way.
    const std::string trace =
        "13/12/26 12:00:00 [DBG] SendMsg: 1\n"
        "13/12/26 12:00:00 [DBG] 31 1B 31 1B 36 34 33 1B 31 30 2E 30 30 1B 1B 00 1.1.643.10.00...\n"
        "\n"
        "13/12/26 12:00:01 [DBG] WaitMessage: [10] [120000]\n"
        "13/12/26 12:00:01 [DBG] 50 55 54 46 49 4C 45 3A 61 2E 62 69 6E 1C 41 42 PUTFILE:a.bin.AB\n"
        "13/12/26 12:00:01 [DBG] 00 43 44 00 00 00 00 00 00 00 00 00 00 00 00 00 .CD.............\n"
        "\n"
        "13/12/26 12:00:01 [DBG] SendMsg: OK\n"
        "13/12/26 12:00:01 [DBG] 4F 4B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 OK..............\n"
        "\n";
    EXPECT_NE(Convert(log, trace, true).find("send PUTFILE:a.bin\\fAB\\x00CD\nexpect OK\n"), std::string::npos);
    // Without the trace the frame ends where the log line ended.
    EXPECT_NE(Convert(log).find("send PUTFILE:a.bin\\fAB\nexpect OK\n"), std::string::npos);
}

TEST(TermsimReplay, TestCardNumbersKeepLengthAndBrand) {
    const struct {
        const char* leading;
        std::size_t length;
        const char* begins;
    } cases[] = {{"427683", 16, "411111"}, {"427683", 13, "411111"}, {"550000", 16, "555555"},
                 {"222100", 16, "555555"}, {"220220", 16, "220000"}, {"374245", 15, "378282"},
                 {"601100", 16, "601111"}, {"356600", 16, "353011"}, {"624000", 19, "620000"},
                 {"676000", 18, "676770"}, {"", 16, "411111"}};
    for (const auto& c : cases) {
        const std::string number = TestCardNumber(c.length, c.leading);
        EXPECT_EQ(number.size(), c.length) << c.leading;
        EXPECT_EQ(number.rfind(c.begins, 0), 0u) << c.leading << " gave " << number;
        EXPECT_TRUE(LuhnValid(number)) << number;
    }
    // For the leading digit "4" the whole number is fixed: a 4 followed by fifteen ones, which
    // also passes the Luhn check.
    EXPECT_EQ(TestCardNumber(16, "4"), "4111111111111111");
}

TEST(TermsimReplay, LogsThatCannotBeReplayedNameTheLine) {
    const std::string ok = Log({kStart, "RECV <- BEGINTR:", "SEND -> OK"});
    const struct {
        std::string what;
        std::string log;
        int line;
        std::string message;
        std::string trace = "";
    } cases[] = {
        {"an empty file", "", 0, "empty"},
        {"not a log", "hello\n" + ok, 1, "does not begin with a time stamp"},
        {"the last line cut", ok + "20261213 120003.000 RECV <- STA", 4, "file ends inside it"},
        {"a garbled time stamp", ok + "20261213 12000.000 RECV <- X\n", 4, "garbled time stamp"},
        {"two lines run together",
         Log({kStart}) + "20261213 120001.000 RECV <- BEGI" + "20261213 120002.000 SEND -> OK\n", 2,
         "next line's time stamp"},
        {"a time stamp years ahead", ok + "40261213 120003.000 RECV <- X\n", 4, "more than a day after"},
        {"a garbled frame label", ok + "20261213 120003.000 RECV <= X\n", 4, "garbled frame line"},
        {"a garbled byte", ok + "20261213 120003.000 ERROR: recive message: first byte not 0x01: [0xZZ]\n", 4,
         "wrong first byte"},
        {"a garbled length", ok + "20261213 120003.000 ERROR: recive message: invalid length, must be [2]: [7]\n",
         4, "cut length"},
        {"a short frame without its frame",
         ok + "20261213 120003.000 \xCE\xD8\xC8\xC1\xCA\xC0! \xCD\xE5\xF2 \xEE\xF2\xE2\xE5\xF2\xE0 \xEE\xF2 "
              "\xEF\xE8\xED-\xEF\xE0\xE4\xE0\n",
         4, "no received frame"},
        {"no frame at all", Log({"START", "Connection OK"}), 2, "holds no frame"},
        {"a log that begins inside the session", Log({"RECV <- BEGINTR:", "SEND -> OK"}), 1, "start message"},
        {"a trace of another session", ok, 1, "trace holds no dump",
         "13/12/26 12:00:00 [DBG] SendMsg: 2\n"
         "13/12/26 12:00:00 [DBG] 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 2...............\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The trace is used only by the case that supplies one.
            const std::string scenario = Convert(c.log, c.trace, !c.trace.empty());
            // Reaching this line means no LogError was raised, which fails the case and shows the
            // scenario.
            ADD_FAILURE() << "made a scenario:\n" << scenario;
        } catch (const LogError& e) {
            // LogError carries its line apart from the text; the text must still begin with
            // "shop.log:N: " and contain the case's message.
            EXPECT_EQ(e.line(), c.line) << e.what();
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("shop.log:" + std::to_string(c.line) + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}
