// The contactless card conversation: each "MF:" event from a loopback
// terminal is acknowledged and answered with the next step, taken from the
// caller's tags; the block read lands in a tag and the response code follows
// the outcome.
#include <gmock/gmock.h>

#include <future>

#include "MifareFixture.h"

namespace mifare {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

TEST_F(MifareTest, ErrorReportsEndTheConversationWithTheirCode) {
    struct Case {
        std::string event;
        std::string code;
    };
    const Case cases[] = {
        {"FORMAT_ERROR", "-05"},
        {"NOCARD_ERROR", "-06"},
        {"TIMEOUT", "-06"},
        {"KEYTYPE_ERROR", "-08"},
        {"KEYID_ERROR", "-09"},
        // Any other report holding the word is a plain failure.
        {"READ_ERROR", "-01"},
        {"ERROR", "-01"},
        {"AUTH ERROR 3", "-01"},
        // The named reports count only when they are the whole payload.
        {"NOCARD_ERROR ", "-01"},
        {"X_KEYID_ERROR", "-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        Restart();
        PresetCode();
        int result = -100;
        EXPECT_THAT(Event(c.event, &result), ElementsAre("OK", "MF:END:"));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Code(), c.code);
        EXPECT_EQ(tags_.Get("MF_DATA"), "");
    }
}

TEST_F(MifareTest, StartWaitsForACardOnlyWithAPositiveTimeout) {
    struct Case {
        std::string timeout;
        std::string step;
    };
    const Case cases[] = {
        {"30", "MF:DETECT:30"},
        {"1", "MF:DETECT:1"},
        // Read as a number: what follows the digits is dropped.
        {"15s", "MF:DETECT:15"},
        {"", "MF:END:"},
        {"0", "MF:END:"},
        {"-5", "MF:END:"},
        {"abc", "MF:END:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("MF_TIMEOUT=" + c.timeout);
        Restart();
        SetTag("MF_TIMEOUT", c.timeout);
        PresetCode();
        EXPECT_THAT(Event("START"), ElementsAre("OK", c.step));
        // Ending for want of a time-out is no outcome of its own.
        EXPECT_EQ(Code(), "999");
    }
}

TEST_F(MifareTest, DetectedCardIsAuthenticatedThenReadWithTheCallersNumbers) {
    struct Case {
        const char* name;
        std::string sector, keyType, keyIndex, block;
        std::string auth, read;
    };
    const Case cases[] = {
        {"all set", "4", "0", "2", "1", "MF:AUTH:4,0,2", "MF:READ:4,1"},
        {"large numbers", "15", "1", "31", "3", "MF:AUTH:15,1,31", "MF:READ:15,3"},
        {"none set", "", "", "", "", "MF:AUTH:0,0,0", "MF:READ:0,0"},
        {"not numbers", "x", "A", "?", "b", "MF:AUTH:0,0,0", "MF:READ:0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tags_.Clear();
        Restart();
        SetTag("MF_SECTOR", c.sector);
        SetTag("MF_KEY_TYPE", c.keyType);
        SetTag("MF_KEY_INDEX", c.keyIndex);
        SetTag("MF_BLOCK", c.block);
        PresetCode();
        EXPECT_THAT(Event("DETECTED"), ElementsAre("OK", c.auth));
        EXPECT_THAT(Event("OK"), ElementsAre("OK", c.read));
        EXPECT_EQ(Code(), "999");
    }
}

TEST_F(MifareTest, DeliveredBlockIsStoredWholeAndEndsWithSuccess) {
    struct Case {
        const char* name;
        std::string block;
    };
    const Case cases[] = {
        {"hex text", "00112233445566778899AABBCCDDEEFF"},
        {"empty", ""},
        {"raw bytes", std::string("\x00\x01\x1b\xff:;", 6)},
        // A block is data whatever it holds, even the bytes of an error word.
        {"holding ERROR", "xxERRORxx"},
        {"the word DATA:", "DATA:DATA:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tags_.Clear();
        Restart();
        PresetCode();
        int result = -100;
        EXPECT_THAT(Event("DATA:" + c.block, &result), ElementsAre("OK", "MF:END:"));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(tags_.Get("MF_DATA"), c.block);
        EXPECT_EQ(Code(), "000");
    }
}

TEST_F(MifareTest, OkAfterTheBlockIsOnlyAcknowledgedWhileTheBlockIsKept) {
    Start();
    SetTag("MF_SECTOR", "4");
    SetTag("MF_BLOCK", "1");
    EXPECT_THAT(Event("DATA:CAFE"), ElementsAre("OK", "MF:END:"));
    EXPECT_THAT(Event("OK"), ElementsAre("OK"));
    EXPECT_THAT(Event("OK"), ElementsAre("OK"));
    EXPECT_EQ(tags_.Get("MF_DATA"), "CAFE");

    // An empty block leaves nothing to keep: the block is asked for again.
    EXPECT_THAT(Event("DATA:"), ElementsAre("OK", "MF:END:"));
    EXPECT_EQ(Code(), "000");
    EXPECT_THAT(Event("OK"), ElementsAre("OK", "MF:READ:4,1"));
}

TEST_F(MifareTest, OtherEventsEndTheConversationWithoutAcknowledgement) {
    for (const std::string event : {"DATA", "STOP", "", "start", "Detected", "OK ", "TIMEOUT2", "DETECT"}) {
        SCOPED_TRACE("[" + event + "]");
        Restart();
        SetTag("MF_TIMEOUT", "30");
        PresetCode();
        int result = -100;
        EXPECT_THAT(Event(event, &result), ElementsAre("MF:END:"));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Code(), "999");
        EXPECT_EQ(tags_.Get("MF_DATA"), "");
    }
}

TEST_F(MifareTest, ResultIsThatOfTheLastMessageSent) {
    Start();
    engine().Link().ShutDown();
    // Without a link nothing goes out, but the block is still kept.
    EXPECT_EQ(engine().ProcessCommand("MF:DATA:BEEF"), 1);
    EXPECT_EQ(tags_.Get("MF_DATA"), "BEEF");
    EXPECT_EQ(Code(), "000");
    EXPECT_EQ(engine().ProcessCommand("MF:OK"), 1);
    EXPECT_EQ(engine().ProcessCommand("MF:STOP"), 1);
}

TEST_F(MifareTest, TraceShowsEventsButNeverTheBlock) {
    Start();
    const std::string block = "5A5A1234567890ABCDEF0011SECRET";
    // The handler itself, so that only its own lines are looked at.
    EXPECT_EQ(engine().ProcessCommand("MF:START"), 0);
    EXPECT_EQ(engine().ProcessCommand("MF:DATA:" + block), 0);
    EXPECT_EQ(engine().ProcessCommand("MF:KEYID_ERROR"), 0);
    const std::string trace = Trace();
    EXPECT_THAT(trace, HasSubstr("[DBG] MifareProcess: START\n"));
    EXPECT_THAT(trace, HasSubstr("[DBG] MifareProcess: DATA:" + std::string(block.size(), '*') + "\n"));
    EXPECT_THAT(trace, HasSubstr("[DBG] MifareProcess: KEYID_ERROR\n"));
    EXPECT_THAT(trace, Not(HasSubstr("SECRET")));
    EXPECT_THAT(install_.OperationLogs(), Not(HasSubstr("SECRET")));
    EXPECT_EQ(tags_.Get("MF_DATA"), block);
}

// The whole conversation inside an operation: the terminal leads, the engine
// steps it through detection, authentication and reading.
TEST_F(MifareTest, ConversationRunsInsideAnOperation) {
    Start("PPAD_IDLE_TO=5000\n");
    SetTag("MF_TIMEOUT", "20");
    SetTag("MF_SECTOR", "4");
    SetTag("MF_KEY_TYPE", "0");
    SetTag("MF_KEY_INDEX", "2");
    SetTag("MF_BLOCK", "1");
    PresetCode();

    auto operation = std::async(std::launch::async, [this] { return engine().Start("START-MESSAGE"); });
    EXPECT_EQ(peer_.ReadFrame(), "START-MESSAGE");
    struct Step {
        std::string sent;
        Strings answers;
    };
    const Step steps[] = {
        {"MF:START", {"OK", "MF:DETECT:20"}},
        {"MF:DETECTED", {"OK", "MF:AUTH:4,0,2"}},
        {"MF:OK", {"OK", "MF:READ:4,1"}},
        {"MF:DATA:0123456789ABCDEF", {"OK", "MF:END:"}},
        {"MF:OK", {"OK"}},
        {"ENDTR", {"OK"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sent);
        peer_.Write(frame::Make(step.sent));
        for (const std::string& answer : step.answers) EXPECT_EQ(peer_.ReadFrame(), answer);
    }
    EXPECT_EQ(operation.get(), 0);
    EXPECT_EQ(tags_.Get("MF_DATA"), "0123456789ABCDEF");
    EXPECT_EQ(Code(), "000");
}

}  // namespace
}  // namespace mifare
