// The terminal's operator dialogs and small data commands, served by a real
// engine to a loopback terminal, with the dialogs shown through the caller's
// callback record or the recording dialogs library.
#include <gmock/gmock.h>

#include "HandlersFixture.h"
#include "ri/Encoding.h"
#include "ri/Texts.h"

namespace handlers {
namespace {

using DialogRequestsTest = HandlersTest;


// The table fixes how the callback's answer becomes the reply: 3 becomes "2" and 1 becomes "0",
// while 0 and -1 pass through unchanged and any answer below -1 turns into the error frame "ER". A
// payload without an item, or the NODIALOGS setting, answers "-1" without calling the record.
TEST_F(DialogRequestsTest, MenuAnswersTheChosenItemCountedFromZero) {
    // Settings are appended to the fixture's ini lines, the payload follows "MENU:", and calls
    // holds the lines the callback record is expected to log.
    struct Case {
        std::string settings;
        std::string payload;
        int callbackAnswer;
        std::string reply;
        Strings calls;
    };
    const Case cases[] = {
        {"", "Title" + kEsc + "One" + kEsc + "Two" + kEsc + "Three", 3, "2", {"menu|Title|One|Two|Three"}},
        {"", "Title" + kEsc + "One", 1, "0", {"menu|Title|One"}},
        {"", "Title" + kEsc + "One", 0, "0", {"menu|Title|One"}},
        {"", "Title" + kEsc + "One", -1, "-1", {"menu|Title|One"}},
        // Below -1 the terminal gets the error frame.
        {"", "Title" + kEsc + "One", -2, "ER", {"menu|Title|One"}},
        {"", "Title" + kEsc + "One", -7, "ER", {"menu|Title|One"}},
        // A title without items is no menu.
        {"", "Title only", 3, "-1", {}},
        // Without an operator the caller's menu is not asked.
        {"NODIALOGS\n", "Title" + kEsc + "One", 3, "-1", {}},
    };
    // Each case starts its own engine, so a setting such as NODIALOGS holds only for that case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + c.payload + " -> " + std::to_string(c.callbackAnswer));
        Start(c.settings);
        UseCallbacks();
        // Resetting the whole record also clears the answer and edited text left by the previous
        // case, which UseCallbacks alone does not touch.
        Calls() = CallbackLog();
        Calls().answer = c.callbackAnswer;
        EXPECT_EQ(Ask("MENU:" + c.payload), c.reply);
        EXPECT_EQ(Calls().calls, c.calls);
        // The engine is dropped and the peer's connection closed so that the next Start links a
        // new engine to a new connection.
        engine_.reset();
        peer_.CloseConnection();
    }
    // The trace gathers every case since the fixture was built, so a single request line is enough
    // to pass.
    EXPECT_THAT(Trace(), HasSubstr("MenuRequest: Title"));
}

// The library's result 2 becomes "1", one less than the callback path's rule would need, since the
// library counts the title. Its call shows the count 3, the title plus two items, then flag 0 and
// the 1000 that the fixture passes to Init.
TEST_F(DialogRequestsTest, MenuThroughTheLibraryCountsItsTitleAsPositionZero) {
    Start();
    UseLibrary("result.dllStartMenu=2\n");
    EXPECT_EQ(Ask("MENU:Pay" + kEsc + "Card" + kEsc + "Cash"), "1");
    EXPECT_THAT(LibraryCalls(), ElementsAre("dllStartMenu|3|Pay|Card|Cash|flag=0|1000"));
}

// Data and amount entry differ only in what a result below -1 becomes.
TEST_F(DialogRequestsTest, EntryRepliesCarryTheResultAndTheText) {
    // Every case is run once per command, and the two expected replies are kept apart because they
    // differ only for results below -1.
    struct Case {
        const char* name;
        std::string settings;
        std::string payload;
        int answer;
        std::string edited;
        std::string dataReply;
        std::string amountReply;
    };
    // The prompt, an escape, then the initial text "100".
    const std::string spec = "Amount?" + kEsc + "100";
    const Case cases[] = {
        {"typed text", "", spec, 1, "250", "1" + kEsc + "250", "1" + kEsc + "250"},
        // The callback left the buffer empty: the separator and nothing after it.
        {"empty text", "", spec, 0, "", "0" + kEsc, "0" + kEsc},
        {"below -1", "", spec, -3, "9", "-3" + kEsc + "9", "ER"},
        {"prompt only", "", "Amount?", 1, "250", "-1" + kEsc, "-1" + kEsc},
        {"no operator", "NODIALOGS\n", spec, 1, "250", "-1" + kEsc, "-1" + kEsc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both commands get a fresh engine with the same settings and callback behaviour.
        for (const char* command : {"DATAENTRY:", "AMOUNTENTRY:"}) {
            Start(c.settings);
            UseCallbacks();
            Calls().answer = c.answer;
            // StringEditCallback writes into the buffer only when this text is not empty, so the
            // "empty text" case leaves nothing after the separator.
            Calls().edited = c.edited;
            // For -3, the data entry keeps the result and the text as "-3", ESC, "9", while the
            // amount entry replies "ER".
            EXPECT_EQ(Ask(command + c.payload), std::string(command) == "DATAENTRY:" ? c.dataReply : c.amountReply)
                << command;
            engine_.reset();
            peer_.CloseConnection();
        }
    }
}

// The library's edit value 999 is ignored once it aborts: the data entry returns the initial "12"
// rather than the edited text.
TEST_F(DialogRequestsTest, EntryGivenUpInTheLibrary) {
    // The library sets the abort flag: -2 with the initial text for a data
    // entry, the error frame for an amount entry.
    Start();
    UseLibrary("abort=1\nedit=999\n");
    EXPECT_EQ(Ask("DATAENTRY:Code?" + kEsc + "12"), "-2" + kEsc + "12");
    EXPECT_EQ(Ask("AMOUNTENTRY:Sum?" + kEsc + "5"), "ER");
    // The two library calls differ only in the flag, 0 for data entry and 1 for amount entry.
    EXPECT_THAT(LibraryCalls(), ElementsAre("dllEditString|Code?|12|flag=0|1000", "dllEditString|Sum?|5|flag=1|1000"));
    EXPECT_THAT(Trace(), HasSubstr("DataRequest: Code?"));
    EXPECT_THAT(Trace(), HasSubstr("AmountRequest: Sum?"));
}

// The callback's 1, 0 and -1 pass straight through. NODIALOGS answers 0 without a call, and
// NODIALOGS=0 behaves as if the setting were absent.
TEST_F(DialogRequestsTest, YesNo) {
    struct Case {
        std::string settings;
        int answer;
        std::string reply;
        Strings calls;
    };
    // The callback's title is always this fixed text; it never comes from the payload.
    const std::string title = ri::Texts::YesNoTitle;
    const Case cases[] = {
        {"", 1, "1", {"yesno|Print copy?|" + title}},
        {"", 0, "0", {"yesno|Print copy?|" + title}},
        {"", -1, "-1", {"yesno|Print copy?|" + title}},
        // No operator: 0, and even the caller's callback is not asked.
        {"NODIALOGS\n", 1, "0", {}},
        {"NODIALOGS=0\n", 1, "1", {"yesno|Print copy?|" + title}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + std::to_string(c.answer));
        Start(c.settings);
        UseCallbacks();
        Calls().answer = c.answer;
        EXPECT_EQ(Ask("YESNO:Print copy?"), c.reply);
        EXPECT_EQ(Calls().calls, c.calls);
        engine_.reset();
        peer_.CloseConnection();
    }
}

// With OPCHARSET=UTF-8, the payload reaches the callbacks converted from Windows-1251, and the
// fixed yes/no title arrives as the UTF-8 text in the expectation. The yes/no reply is "0" because
// the fixture resets the callback answer to 0.
TEST_F(DialogRequestsTest, OperatorTextsAreConvertedToTheOperatorCharacterSet) {
    Start("OPCHARSET=UTF-8\n");
    UseCallbacks();
    const std::string question = ri::Texts::CancelOperationQuestion;  // any Windows-1251 text
    EXPECT_EQ(Ask("YESNO:" + question), "0");
    EXPECT_EQ(Ask("STATUS:" + question), "OK");
    EXPECT_THAT(Calls().calls, ElementsAre("yesno|" + ri::Encoding::win1251_utf(question) + "|ДА/НЕТ?",
                                           "status|" + ri::Encoding::win1251_utf(question)));
}

// STATUS and WARNING always reply "OK", whatever the callback returns, and even an empty status
// text is passed on as a call.
TEST_F(DialogRequestsTest, StatusAndWarningAreShownAndAcknowledged) {
    // The caller's record is asked even without an operator.
    Start("NODIALOGS\n");
    UseCallbacks();
    Calls().answer = -5;  // whatever the front end answers
    EXPECT_EQ(Ask("STATUS:Insert card"), "OK");
    EXPECT_EQ(Ask("WARNING:Card removed"), "OK");
    EXPECT_EQ(Ask("STATUS:"), "OK");
    EXPECT_THAT(Calls().calls, ElementsAre("status|Insert card", "warning|Card removed", "status|"));
    EXPECT_THAT(Trace(), HasSubstr("StatusMessage: Insert card"));
    EXPECT_THAT(Trace(), HasSubstr("Warning: Card removed"));
}

// The table expects INFO codes 0 and 31 to set phase 1, which Stop answers with -1. Codes 9 and 32
// set phase 10, answered with 1, and code 30 sets phase 0, answered with 0. Any other code leaves
// the phase as it was, and a code that is not a number reads as 0.
TEST_F(DialogRequestsTest, InfoSetsThePhaseThatStopAnswers) {
    struct Case {
        std::string payload;
        int phaseBefore;
        int stopAnswer;
    };
    const Case cases[] = {
        {"0|Card read", 10, -1},   // phase 1
        {"31|Online", 10, -1},     // phase 1
        {"9|Approved", 0, 1},      // phase 10
        {"32|Printed", 1, 1},      // phase 10
        {"30|Waiting", 10, 0},     // phase 0
        {"5|Other", 10, 1},        // left
        {"-1|Negative", 0, 0},     // left
        {"x|Not a number", 10, -1}, // reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // INFO_DIALOG is required; without it the next test shows INFO is only acknowledged.
        Start("INFO_DIALOG\n");
        UseCallbacks();
        // The phase before, reached through the terminal's own progress codes.
        Ask(c.phaseBefore == 10 ? "INFO:9|before" : c.phaseBefore == 0 ? "INFO:30|before" : "INFO:31|before");
        // The preparatory INFO also called the callback, so its line is dropped before the call
        // under test.
        Calls().calls.clear();
        EXPECT_EQ(Ask("INFO:" + c.payload), "OK");
        // Stop's return shows the phase the engine is in, for example "5|Other" after phase 10
        // still gives 1.
        EXPECT_EQ(engine().Stop(), c.stopAnswer);
        // The whole payload is shown, code and bar included.
        EXPECT_THAT(Calls().calls, ElementsAre("info|" + c.payload));
        engine_.reset();
        peer_.CloseConnection();
    }
}

// Each of the three setups replies "OK" with no callback and no phase change. The phase is left
// alone even for code 9, since Stop still answers -1.
TEST_F(DialogRequestsTest, InfoIsOnlyAcknowledgedWithoutTheSettingOrTheBar) {
    for (const std::string settings : {"", "INFO_DIALOG=0\n", "INFO_DIALOG\n"}) {
        SCOPED_TRACE(settings);
        Start(settings);
        UseCallbacks();
        // With INFO_DIALOG on, a payload without the '|' bar is the case that is skipped.
        const std::string payload = settings == "INFO_DIALOG\n" ? "9 without a bar" : "9|Approved";
        EXPECT_EQ(Ask("INFO:" + payload), "OK");
        EXPECT_EQ(engine().Stop(), -1) << "the phase stays where it began, code 9 would end it";
        EXPECT_THAT(Calls().calls, IsEmpty());
        engine_.reset();
        peer_.CloseConnection();
    }
}

TEST_F(DialogRequestsTest, DataCommandsStoreTags) {
    Start();
    // The frame is 28 bytes, the command plus the eleven digits, a NUL and "tail"; the stored tag
    // stops at the NUL.
    EXPECT_EQ(Ask(std::string("PHONENUMBER:79001234567\0tail", 28)), "OK");
    EXPECT_EQ(tags_.Get("phone_number"), "79001234567");
    EXPECT_EQ(Ask("SEND_TOTALS:totals of the day"), "OK");
    EXPECT_EQ(tags_.Get("day_totals"), "totals of the day");
    // A TLV block: pan (5A) and rrn (1F 03).
    EXPECT_EQ(Ask(std::string("SEND_CARD:\x5A\x03" "ABC\x1F\x03\x02" "12", 20)), "OK");
    // The 20 bytes are "SEND_CARD:" (10), then 5A 03 "ABC" (5), then the two-byte tag 1F 03 with
    // length 02 and "12" (5).
    EXPECT_EQ(tags_.Get("pan"), "ABC");
    EXPECT_EQ(tags_.Get("rrn"), "12");
    // None of the three data commands sends anything beyond its "OK".
    EXPECT_TRUE(Quiet());

    const std::string log = OperationLog();
    EXPECT_THAT(log, HasSubstr("Processed phone number 79001234567"));
    EXPECT_THAT(log, HasSubstr("Save totals in parameter \"day_totals\""));
    EXPECT_THAT(log, HasSubstr("Save card data"));
}

// Only the payload "Tag29" answers with the stored tag. The answer is cut at 64 bytes and at the
// first NUL, and it falls back to "OK" when the tag is empty.
TEST_F(DialogRequestsTest, PaymentsGetAnswersTheTag29Data) {
    struct Case {
        std::string payload;
        std::string stored;
        std::string reply;
    };
    // Seventy bytes, of which the reply keeps the first 64.
    const std::string seventy(70, 'd');
    const Case cases[] = {
        {"Tag29", seventy, seventy.substr(0, 64)},
        {"Tag29", std::string("abc\0def", 7), "abc"},
        {"Tag29", "short", "short"},
        {"Tag29", "", "OK"},
        {"Tag28", "short", "OK"},
        {"", "short", "OK"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload + "/" + c.stored);
        // One engine serves every case; each case overwrites the tag with its own size.
        tags_.Add("payments_tag29_data", c.stored, int(c.stored.size()), Tags::TAG_RAW);
        EXPECT_EQ(Ask("PAYMENTSGET:" + c.payload), c.reply);
    }
}

// The caller's data callback and what it was given.
Strings g_dataCalls;
// Each call is logged as the data followed by the length given. The returned text plays no part in
// the reply, which stays "OK".
std::string RecordData(const std::string& data, unsigned int length) {
    g_dataCalls.push_back(data + "|" + std::to_string(length));
    return "ignored";
}
std::string ThrowingData(const std::string&, unsigned int) { throw std::runtime_error("caller failed"); }

// DATAJSON replies "OK" in every state of the callback registration.
TEST_F(DialogRequestsTest, DataJsonGoesToTheDataCallback) {
    g_dataCalls.clear();
    Start();
    EXPECT_EQ(Ask("DATAJSON:{\"a\":1}"), "OK");  // nothing registered
    // The general callback (kind 0) is not the data callback.
    engine().SetCallbackFunction(reinterpret_cast<void*>(&RecordData), 0);
    EXPECT_EQ(Ask("DATAJSON:{\"b\":2}"), "OK");
    EXPECT_THAT(g_dataCalls, IsEmpty());

    engine().SetCallbackFunction(reinterpret_cast<void*>(&RecordData), 1);
    EXPECT_EQ(Ask("DATAJSON:{\"c\":3}"), "OK");
    // Nine command bytes plus "x", NUL, "y" make 12; the callback receives all 3 bytes with the
    // length 3.
    EXPECT_EQ(Ask(std::string("DATAJSON:x\0y", 12)), "OK");
    // The expected line is built with an explicit size of 5 so that its embedded NUL is kept.
    EXPECT_THAT(g_dataCalls, ElementsAre("{\"c\":3}|7", std::string("x\0y|3", 5)));

    // A null pointer under kind 1 clears the registration, so the count stays at 2.
    engine().SetCallbackFunction(nullptr, 1);
    EXPECT_EQ(Ask("DATAJSON:{\"d\":4}"), "OK");
    EXPECT_EQ(g_dataCalls.size(), 2u);

    // A callback that throws does not break off the exchange.
    engine().SetCallbackFunction(reinterpret_cast<void*>(&ThrowingData), 1);
    // The exception's message reaches the trace, and the reply is still "OK".
    EXPECT_EQ(Ask("DATAJSON:{}"), "OK");
    EXPECT_THAT(Trace(), HasSubstr("caller failed"));
    EXPECT_TRUE(Quiet());
}

// A 16-digit number appears in the trace as its first six digits, six asterisks and its last four.
// The callback still gets the text as sent.
TEST_F(DialogRequestsTest, CardNumbersInDialogPayloadsAreMaskedInTheTrace) {
    Start("NODIALOGS\n");
    UseCallbacks();
    EXPECT_EQ(Ask("STATUS:Card 4111111111111111"), "OK");
    // Under NODIALOGS this yes/no question calls nothing, yet its number must still stay out of
    // the trace.
    EXPECT_EQ(Ask("YESNO:Card 5500000000000004?"), "0");
    // The operator's screen shows the text as sent.
    EXPECT_THAT(Calls().calls, ElementsAre("status|Card 4111111111111111"));
    EXPECT_THAT(Trace(), HasSubstr("StatusMessage: Card 411111******1111"));
    EXPECT_THAT(Trace(), Not(HasSubstr("4111111111111111")));
    EXPECT_THAT(Trace(), Not(HasSubstr("5500000000000004")));
}

}  // namespace
}  // namespace handlers
