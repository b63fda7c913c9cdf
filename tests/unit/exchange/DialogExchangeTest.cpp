// The terminal's own data-entry dialog: the request built from the caller's
// tags and the entered text stored for the caller, served by a real engine to
// a loopback terminal.
#include <gmock/gmock.h>

#include "HandlersFixture.h"
#include "ri/Texts.h"

namespace handlers {
namespace {

using testing::HasSubstr;
using testing::Not;

using DialogExchangeTest = HandlersTest;


std::string Request(const std::string& title, const std::string& format, const std::string& min,
                    const std::string& max) {
    return title + kEsc + format + kEsc + min + kEsc + max;
}

TEST_F(DialogExchangeTest, RequestCarriesTheCallersTitleAndLimits) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> tags;
        std::string reply;
    };
    const std::string title = ri::Texts::DialogRequestTitle;
    const Case cases[] = {
        {"defaults", {}, Request(title, "4", "0", "32")},
        {"empty tags keep the defaults",
         {{"DIALOGRQ_TITLE", ""}, {"DIALOGRQ_FORMAT", ""}, {"DIALOGRQ_MIN_LENGTH", ""}, {"DIALOGRQ_MAX_LENGTH", ""}},
         Request(title, "4", "0", "32")},
        {"all set", {{"DIALOGRQ_TITLE", "Card code"}, {"DIALOGRQ_FORMAT", "2"},
                     {"DIALOGRQ_MIN_LENGTH", "4"}, {"DIALOGRQ_MAX_LENGTH", "8"}},
         Request("Card code", "2", "4", "8")},
        // Only the last digit of the format goes, with the number's sign.
        {"format 27", {{"DIALOGRQ_FORMAT", "27"}}, Request(title, "7", "0", "32")},
        {"format -13", {{"DIALOGRQ_FORMAT", "-13"}}, Request(title, "-3", "0", "32")},
        {"format with leading blanks", {{"DIALOGRQ_FORMAT", "  15"}}, Request(title, "5", "0", "32")},
        // Set but not a number: 0, not the default.
        {"format of letters", {{"DIALOGRQ_FORMAT", "abc"}}, Request(title, "0", "0", "32")},
        {"lengths above 32", {{"DIALOGRQ_MIN_LENGTH", "40"}, {"DIALOGRQ_MAX_LENGTH", "100"}},
         Request(title, "4", "32", "32")},
        // No lower bound, and the minimum is not compared with the maximum.
        {"negative minimum", {{"DIALOGRQ_MIN_LENGTH", "-1"}}, Request(title, "4", "-1", "32")},
        {"minimum above maximum", {{"DIALOGRQ_MIN_LENGTH", "20"}, {"DIALOGRQ_MAX_LENGTH", "10"}},
         Request(title, "4", "20", "10")},
        // Numbers beyond 32 bits are held at the limit, not wrapped.
        {"huge numbers", {{"DIALOGRQ_FORMAT", "99999999999"}, {"DIALOGRQ_MIN_LENGTH", "-99999999999"},
                          {"DIALOGRQ_MAX_LENGTH", "4294967297"}},
         Request(title, "7", "-2147483648", "32")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tags_.Clear();
        for (const auto& [name, value] : c.tags) tags_.Add(name, value, int(value.size()), Tags::TAG_RAW);
        Start();
        EXPECT_EQ(Ask("DIALOGRQ:"), c.reply);
        EXPECT_TRUE(Quiet());
        engine_.reset();
        peer_.CloseConnection();
    }
}

TEST_F(DialogExchangeTest, RequestTitleIsSentAsStoredAndThePayloadIsIgnored) {
    // The title is not converted into the operator's character set: the
    // terminal shows it.
    const std::string title = ri::Texts::DisplayProcessing;  // any Windows-1251 text
    tags_.Add("DIALOGRQ_TITLE", title, int(title.size()), Tags::TAG_RAW);
    Start("OPCHARSET=UTF-8\n");
    for (const std::string payload : {"", "anything", "x\x1by"}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(Ask("DIALOGRQ:" + payload), Request(title, "4", "0", "32"));
    }
}

TEST_F(DialogExchangeTest, ResponseIsStoredWithResponseCodeZero) {
    struct Case {
        const char* name;
        std::string payload;
    };
    const Case cases[] = {
        {"text", "123456"},
        {"empty", ""},
        {"bytes kept as they are", std::string("a\x1b" "b\0c:d", 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tags_.Clear();
        tags_.Add("DIALOGRQ_RESPONSE", "earlier", 7, Tags::TAG_RAW);
        Start();
        engine().StoreCode(999);
        ASSERT_EQ(tags_.Get("response_code"), "999");
        EXPECT_EQ(Ask("DIALOGRES:" + c.payload), "OK");
        EXPECT_TRUE(tags_.IsExistParams("DIALOGRQ_RESPONSE"));
        EXPECT_EQ(tags_.GetParams().at("DIALOGRQ_RESPONSE"), c.payload);
        EXPECT_EQ(tags_.Get("response_code"), "000");
        EXPECT_TRUE(Quiet());
        engine_.reset();
        peer_.CloseConnection();
    }
}

TEST_F(DialogExchangeTest, EachResponseReplacesTheLastAndCardNumbersStayOutOfTheTrace) {
    Start();
    EXPECT_EQ(Ask("DIALOGRES:first"), "OK");
    EXPECT_EQ(Ask("DIALOGRES:4276123456789012"), "OK");
    EXPECT_EQ(tags_.Get("DIALOGRQ_RESPONSE"), "4276123456789012");
    EXPECT_THAT(Trace(), HasSubstr("DialogResponse: first"));
    EXPECT_THAT(Trace(), Not(HasSubstr("4276123456789012")));
    EXPECT_THAT(OperationLog(), Not(HasSubstr("4276123456789012")));
}

}  // namespace
}  // namespace handlers
