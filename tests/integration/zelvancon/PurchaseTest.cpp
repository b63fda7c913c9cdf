// A purchase as the cash register runs it: the client started with the
// operation on its command line, the simulated terminal on TCP and on a
// pseudo-terminal, "var.env" and the other files afterwards.
#include "TillFixture.h"

namespace zelvancontest {
namespace {

class Purchase : public ::testing::TestWithParam<Link> {};

TEST_P(Purchase, LeavesTheOutcomeInVarEnvAndTheFiles) {
    Till till;
    till.Write("rc_res.ini", "0=\xCE\xC4\xCE\xC1\xD0\xC5\xCD\xCE\n");  // ОДОБРЕНО in Windows-1251
    till.Write("var.env", "RESPONSE_CODE=000\n");                    // an earlier operation's
    till.Configure("RESULT_FILE=rc.out\nCHEQ_FILE=cheq.out\nOUTPUT_FILE=output.dat\nUSEAPPLOG\nUSEPPADTRACE\n");
    till.Terminal(kOperation, GetParam());
    ASSERT_EQ(till.Run({"/o1", "/a1000", "/c643", "/t4111111111111111=2812101?"}), 0) << till.Read("output.txt");
    ASSERT_TRUE(till.Finish().ok);

    const auto received = till.Received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), "1" + kEsc + "1" + kEsc + "643" + kEsc + "10.00" + kEsc + kEsc + ";4111111111111111=2812101");
    // The request tags: the amount, and no original amount, RRN or authorisation code.
    const auto request = termsim::ParseTlv(till.AnswerTo("GETTAGS:"));
    EXPECT_EQ(request.at(0x9F02), std::string("\x00\x00\x00\x00\x10\x00", 6));
    EXPECT_EQ(request.at(0x1F07), std::string(6, '\0'));
    EXPECT_EQ(request.count(0x1F03) + request.count(0x89) + request.count(0x9F1C), 0u);

    EXPECT_EQ(till.Read("var.env"),
              "TRANSACTION_DATE=22.12.14\n"
              "TRANSACTION_TIME=10:15:30\n"
              "AUTHORIZATION_CODE=A1B2C3 1\n"
              "MERCHAND_ID=00012345\n"
              "RESPONSE_CODE=000\n"
              "RESPONSE_MESSAGE=\xEF\xE4\xEF\xE2\xF2\xE5\xEE\xEF\n"  // ОДОБРЕНО in KOI8-R
              "VELTA_RRN=000012345678\n"
              "VELTA_AUTH_AMT=000000001000\n");
    EXPECT_EQ(till.Read("rc.out"), "000\n");
    EXPECT_EQ(till.Read("cheq.out"), "SHOP 1\nVISA ************1111\nAPPROVED\n");
    // Written when the result tags came, before the authorisation code got
    // its source; the response code stored after them, and its text, are
    // carried into it, so it agrees with the result file.
    EXPECT_EQ(till.Read("output.dat"),
              "000\n411111******1111\n00012345\nA1B2C3\nVISA CREDIT\n"
              "\xCE\xC4\xCE\xC1\xD0\xC5\xCD\xCE\n"  // ОДОБРЕНО in Windows-1251
              "000000001000\n000012345678\n\n\n\n");
    EXPECT_EQ(till.Read("lastop.stb"), std::string(1, '\0'));

    // The operation log and the terminal's trace, without the card number or
    // the track data in clear: neither as text nor as hexadecimal digits.
    const auto logs = till.Logs();
    ASSERT_EQ(logs.size(), 2u);
    const std::string& log = logs.begin()->second;
    const std::string& trace = logs.rbegin()->second;
    EXPECT_EQ(logs.rbegin()->first, logs.begin()->first + ".t");
    EXPECT_NE(log.find(" - version 2.3 (linux)\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" - RecvOWTags\n"), std::string::npos) << log;
    EXPECT_NE(trace.find("terminal trace 411111******1111=*******"), std::string::npos) << trace;
    for (const std::string& text : {log, trace}) {
        for (const char* clear : {"4111111111111111", "41 11 11 11 11 11 11 11", "41 11 11 DD", "2812101", "HOLDER"})
            EXPECT_EQ(text.find(clear), std::string::npos) << clear << " in\n" << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, Purchase, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) { return LinkName(info.param); });

// The no-answer code for an operation whose terminal never delivers one, and
// a receipt that says so.
TEST(Purchase, ATerminalThatDropsTheLineLeavesTheNoAnswerCode) {
    Till till;
    till.Configure("RESULT_FILE=rc.out\nCHEQ_FILE=cheq.out\n");
    till.Terminal("match *\nsend BEGINTR:\nexpect OK\ndrop\n");
    ASSERT_EQ(till.Run({"/o1", "/a500"}), 0);
    till.Finish();
    EXPECT_EQ(till.VarEnv()["RESPONSE_CODE"], "999");
    EXPECT_EQ(till.Read("rc.out"), "999\n");
    EXPECT_EQ(till.Read("cheq.out"), "\xCE\xD8\xC8\xC1\xCA\xC0\n\xCA\xEE\xE4 \xEE\xF8\xE8\xE1\xEA\xE8:999 (999)\n"
                                     "\xCD\xE5\xF2 \xEA\xEE\xE4\xE0 \xEE\xF2\xE2\xE5\xF2\xE0\n");
    // The operation began and never ended: the next start offers to cancel it.
    EXPECT_EQ(till.Read("lastop.stb"), "\x01");
}

}  // namespace
}  // namespace zelvancontest
