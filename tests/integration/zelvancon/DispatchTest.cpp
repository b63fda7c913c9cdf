// The commands the client serves otherwise than the core engine: no answer
// at all, answers of its own, commands it does not serve, the prefix matched
// at the start of the message, and the request tags made from its record.
#include "TillFixture.h"

namespace zelvancontest {
namespace {

TEST(Dispatch, ServesTheCommandsThatDifferFromTheEngine) {
    Till till;
    till.Configure("RESULT_FILE=rc.out\n");
    till.Terminal(R"(
match *
# No answer to these two: the next answer is the one to "PING:".
send CARDREQ:1234
send SPRESULT:SERIAL:77
send PING:
expect OK
# Not served by the client (the engine serves them).
send GETFILE:ops.ini
expect ER
send DLSDATAGET:
expect ER
send MF:DETECT
expect ER
send ISALIVE
expect ER
# The card's balance: amount and currency into the record.
send ZIRUVA_BALANCE:123456\e643
expect OK
send GETTAGS:
expect-tags
  9F02 digits 000000123456
end
# No data for the cardholder: an empty answer.
send ZIRUVA_CARDHOLDER:
match
send ZIRUVA_ACTIVITES:
match
send BEGINTR:
expect OK
send STORERC:5
expect OK
# Anything that begins with "ENDTR" ends the operation.
send ENDTR:now
expect OK
)");
    ASSERT_EQ(till.Run({"/o1", "/a1000", "/c643"}), 0) << till.Read("output.txt");
    ASSERT_TRUE(till.Finish().ok);
    EXPECT_EQ(till.VarEnv()["VELTA_AUTH_AMT"], "123456");
    EXPECT_EQ(till.VarEnv()["RESPONSE_CODE"], "005");
    EXPECT_EQ(till.Read("rc.out"), "005\n");
    EXPECT_EQ(till.Read("lastop.stb"), std::string(1, '\0'));
}

// A refund carries the original operation: its RRN, authorisation code (with
// the source after a blank) and amount go to the terminal in the request tags.
TEST(Dispatch, RequestTagsCarryTheOriginalOperation) {
    Till till;
    till.Terminal("match *\nsend GETTAGS:\nmatch *\nsend ENDTR\nexpect OK\n");
    ASSERT_EQ(till.Run({"/o3", "/a1000", "/c643", "/r000012345678", "/vA1B2C3 7", "/z2500"}), 0);
    ASSERT_TRUE(till.Finish().ok);
    EXPECT_EQ(till.Received().front(), "3" + kEsc + "3" + kEsc + "643" + kEsc + "10.00" + kEsc + kEsc);
    const std::string block = till.AnswerTo("GETTAGS:");
    // In this order, with these lengths.
    EXPECT_EQ(block, std::string("\x9F\x02\x06\x00\x00\x00\x00\x10\x00"
                                 "\x1F\x07\x06\x00\x00\x00\x00\x25\x00"
                                 "\x1F\x03\x0C" "000012345678"
                                 "\x89\x06" "A1B2C3"
                                 "\x1F\x2D\x01" "7",
                                 9 + 9 + 15 + 8 + 4));
}

TEST(Dispatch, UnsupportedOperationEndsWithoutContactingTheTerminal) {
    Till till;
    till.Write("var.env", "RESPONSE_CODE=000\n");
    till.Configure("RESULT_FILE=rc.out\n");
    termsim::Simulator& terminal = till.Terminal("match *\nsend ENDTR\nexpect OK\n");
    ASSERT_EQ(till.Run({"/o7", "/a1000"}), 0);
    terminal.Stop();
    EXPECT_TRUE(till.Received().empty()) << till.Record();
    // Nothing for the cash register to take for an outcome.
    EXPECT_FALSE(till.Exists("var.env"));
    EXPECT_FALSE(till.Exists("rc.out"));
}

}  // namespace
}  // namespace zelvancontest
