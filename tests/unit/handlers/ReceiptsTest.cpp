// Receipts and printing served by a real engine to a loopback terminal: the
// cheque file and the "slip" tag, the cancellation confirmation, the caller's
// print text sent in chunks, the serial number, the terminal's trace lines
// and the operation summary.
#include <gmock/gmock.h>

#include <filesystem>

#include "HandlersFixture.h"
#include "ri/Format.h"
#include "ri/Texts.h"

namespace handlers {
namespace {

using ReceiptsTest = HandlersTest;


// Unless USE_PRINTER_ESC is set, each escape is blanked together with the byte after it, and a
// final lone escape becomes one space. Setting it to 0 acts like leaving it out. The cheque file
// gets the line plus "\n", and the slip tag gets it without.
TEST_F(ReceiptsTest, PrintBlanksPrinterEscapesUnlessThePrinterTakesThem) {
    struct Case {
        std::string settings;
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"", "AB\x1b!C", "AB  C"},
        {"", "A\x1b\x1b" "B", "A  B"},  // the second escape is the first one's argument
        {"", "AB\x1b", "AB "},
        {"", "plain", "plain"},
        {"USE_PRINTER_ESC\n", "AB\x1b!C", "AB\x1b!C"},
        {"USE_PRINTER_ESC=0\n", "AB\x1b!C", "AB  C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + c.text);
        Start(c.settings);
        EXPECT_EQ(Ask("PRINT:" + c.text), "OK");
        EXPECT_EQ(install_.Exchange("cheque.txt"), c.written + "\n");
        EXPECT_EQ(tags_.Get("slip"), c.written);
        engine_.reset();
        peer_.CloseConnection();
        // The tags outlive the engine, so the slip from this case is cleared before the next one.
        tags_.Clear();
    }
}

// The slip joins receipts with CRLF, while the cheque file writes one LF-ended line each.
TEST_F(ReceiptsTest, ReceiptsAccumulateInTheChequeFileAndTheSlip) {
    Start();
    EXPECT_FALSE(engine().ReceiptPrinted());
    EXPECT_EQ(Ask("PRINT:first"), "OK");
    EXPECT_EQ(Ask("PRINT:second"), "OK");
    EXPECT_TRUE(engine().ReceiptPrinted());
    EXPECT_EQ(tags_.Get("slip"), "first\r\nsecond");
    EXPECT_EQ(install_.Exchange("cheque.txt"), "first\nsecond\n");
    EXPECT_THAT(Trace(), HasSubstr("PrintMessage: first"));
}

TEST_F(ReceiptsTest, APrintedReceiptSuppressesTheTechnicalReceipt) {
    // Without a receipt the response code makes one of its own.
    Start();
    EXPECT_EQ(Ask("STORERC:5"), "OK");
    EXPECT_EQ(install_.Exchange("cheque.txt"),
              ri::Format(ri::Texts::ResponseCodeLine.c_str(), 5, 5) + "\n" + ri::Texts::NoResponseCode.str() + "\n");
    engine_.reset();
    peer_.CloseConnection();

    Start();
    EXPECT_EQ(Ask("PRINT:receipt"), "OK");
    EXPECT_EQ(Ask("STORERC:5"), "OK");
    EXPECT_EQ(install_.Exchange("cheque.txt"), "receipt\n");
    EXPECT_EQ(install_.Exchange("rc.txt"), "005\n");
}

TEST_F(ReceiptsTest, CardNumbersInReceiptsAreMaskedInTheTrace) {
    Start();
    // The receipt keeps the full number, while the trace and the operation log hold only the
    // masked form.
    EXPECT_EQ(Ask("PRINT:CARD 4111111111111111"), "OK");
    // The receipt itself keeps what the terminal printed.
    EXPECT_EQ(install_.Exchange("cheque.txt"), "CARD 4111111111111111\n");
    EXPECT_THAT(Trace(), HasSubstr("PrintMessage: CARD 411111******1111"));
    EXPECT_THAT(Trace(), Not(HasSubstr("4111111111111111")));
    EXPECT_THAT(OperationLog(), Not(HasSubstr("4111111111111111")));
}

// NODIALOGS and CANCEL_LAST_OP_AUTO both answer "1" without asking, even when there is no payload.
// Fewer than four fields gives "ER". DEF_OPDET_RESPONCE of NO or YES answers at once and ignores
// the library. Any other value asks, and a failed dialog (-1) gives "ER".
TEST_F(ReceiptsTest, CancellationConfirmation) {
    struct Case {
        const char* name;
        std::string settings;
        std::string payload;
        std::string script;
        std::string reply;
        bool asked;
    };
    // The fields are operation code 12, the amount, the card and the expiry; "three" lacks the
    // expiry.
    const std::string full = "12" + kEsc + "100.00" + kEsc + "4111111111111111" + kEsc + "2512";
    const std::string three = "12" + kEsc + "100.00" + kEsc + "4111111111111111";
    const Case cases[] = {
        {"no operator", "NODIALOGS=1\n", three, "", "1", false},
        {"no operator, payload not read", "NODIALOGS\n", "", "", "1", false},
        {"automatic cancel", "CANCEL_LAST_OP_AUTO\n", three, "", "1", false},
        {"too few fields", "", three, "result.dllYesNo=1\n", "ER", false},
        {"default no", "DEF_OPDET_RESPONCE=NO\n", full, "result.dllYesNo=1\n", "0", false},
        {"default yes", "DEF_OPDET_RESPONCE=YES\n", full, "result.dllYesNo=0\n", "1", false},
        {"default of another value asks", "DEF_OPDET_RESPONCE=MAYBE\n", full, "result.dllYesNo=0\n", "0", true},
        {"operator says yes", "", full, "result.dllYesNo=1\n", "1", true},
        {"dialog failed", "", full, "result.dllYesNo=-1\n", "ER", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call log sits in the fixture's shared folder, so it is emptied before each case.
        dir_.write("library-calls.log", "");
        Start(c.settings);
        // The payload's code 12 matches the second number of the REFUND entry, which is the name
        // shown.
        LoadOperations("1=1,10,PURCHASE\n3=4,12,REFUND\n");
        UseLibrary(c.script);
        EXPECT_EQ(Ask("OPDET:" + c.payload), c.reply);
        const std::string calls = testsupport::TempDir::read(dir_ / "library-calls.log");
        if (c.asked) {
            // The detail lines are joined with CRLF. The card is grouped by four with a trailing
            // space, and the expiry is shown as sent.
            const std::string detail = ri::Texts::CancelOperationLabel.str() + "REFUND\r\n" +
                                       ri::Texts::AmountLabel.str() + "100.00\r\n" + ri::Texts::CancelCardLabel.str() +
                                       "4111 1111 1111 1111 \r\n" + ri::Texts::CancelExpiryLabel.str() + "2512";
            // The question is the library's title, the detail its text.
            EXPECT_THAT(calls,
                        HasSubstr("\ndllYesNo|" + ri::Texts::CancelOperationQuestion.str() + "|" + detail + "|flag=0|1000\n"));
        } else {
            EXPECT_THAT(calls, Not(HasSubstr("dllYesNo")));
        }
        engine_.reset();
        peer_.CloseConnection();
    }
    // Both the recognised default and the unrecognised one are logged with their value.
    EXPECT_THAT(Trace(), HasSubstr("use default OPDET: NO"));
    EXPECT_THAT(Trace(), HasSubstr("use default OPDET: MAYBE"));
    EXPECT_THAT(Trace(), Not(HasSubstr("4111111111111111")));
}

TEST_F(ReceiptsTest, CancellationQuestionInTheOperatorCharacterSet) {
    Start("OPCHARSET=UTF-8\n");
    LoadOperations("3=4,12,REFUND\n");
    UseLibrary("result.dllYesNo=1\n");
    // The four-digit card becomes "1234 " in the detail, and every label arrives converted to
    // UTF-8.
    EXPECT_EQ(Ask("OPDET:12" + kEsc + "1.00" + kEsc + "1234" + kEsc + "2612"), "1");
    EXPECT_THAT(testsupport::TempDir::read(dir_ / "library-calls.log"),
              HasSubstr("\ndllYesNo|ОТМЕНИТЬ ОПЕРАЦИЮ?|ОТМЕНА ОПЕРАЦИИ: REFUND\r\nСУММА: 1.00\r\nКАРТА: 1234 "
              "\r\nСРОК ГОДНОСТИ : 2612|flag=0|1000\n"));
}

// The frames the terminal gets for one "PRINTRQ:".
TEST_F(ReceiptsTest, PrintRequestSendsTheCallersTextInChunks) {
    struct Case {
        const char* name;
        std::string buffer;
        Strings frames;
    };
    const std::string l600a(600, 'a'), l600b(600, 'b'), l600c(600, 'c');
    const std::string l1000(1000, 'x'), l1100(1100, 'y'), l22(22, 'p'), l23(23, 'q');
    const Case cases[] = {
        {"nothing to print", "", {"ER"}},
        {"one line", "Hello", {"PRINTFINAL:Hello\n"}},
        {"line ends normalised", "a\r\nb\rc", {"PRINTFINAL:a\nb\nc\n"}},
        {"trailing line end, empty line kept", "a\n\nb\n", {"PRINTFINAL:a\n\nb\n"}},
        {"only a line end", "\n", {"PRINTFINAL:\n"}},
        {"three long lines",
         l600a + "\n" + l600b + "\n" + l600c,
         {"PRINT:" + l600a + "\n", "PRINTFINAL:" + l600b + "\n" + l600c + "\n"}},
        // 1001 bytes gathered and 22 more make exactly 1023: still one chunk.
        {"chunk at the limit", l1000 + "\n" + l22 + "\nz", {"PRINTFINAL:" + l1000 + "\n" + l22 + "\nz\n"}},
        {"chunk past the limit",
         l1000 + "\n" + l23 + "\nz",
         {"PRINT:" + l1000 + "\n", "PRINTFINAL:" + l23 + "\nz\n"}},
        // A first line longer than the limit sends the empty chunk first.
        {"long first line", l1100 + "\nz", {"PRINT:", "PRINTFINAL:" + l1100 + "\nz\n"}},
        // The last line is never measured.
        {"long last line", "a\n" + l1100, {"PRINTFINAL:a\n" + l1100 + "\n"}},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer tag is replaced per case on the same engine.
        tags_.Add("print_buffer", c.buffer, int(c.buffer.size()), Tags::TAG_RAW);
        engine().ProcessCommand("PRINTRQ:");
        Strings frames;
        // Exactly the expected number of frames is read; Quiet then shows that no extra frame
        // followed.
        for (std::size_t i = 0; i < c.frames.size(); ++i) frames.push_back(peer_.ReadFrame());
        EXPECT_EQ(frames, c.frames);
        EXPECT_TRUE(Quiet());
    }
    EXPECT_THAT(OperationLog(), HasSubstr("Print request"));
}

// Only "SERIAL:" followed by one non-empty field stores the tag and replies "OK". An empty value,
// a second field, a missing colon or another key gives "ER".
TEST_F(ReceiptsTest, SpecialResultStoresTheSerialNumber) {
    struct Case {
        std::string payload;
        std::string reply;
        std::string serial;
    };
    const Case cases[] = {
        {"SERIAL:12345678", "OK", "12345678"},
        {"SERIAL:", "ER", ""},
        {"SERIAL:1:2", "ER", ""},
        {"SERIAL", "ER", ""},
        {"", "ER", ""},
        {"NUMBER:1", "ER", ""},
        {"SERIAL:AB-7:", "OK", "AB-7"},  // a final empty field does not count
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // The tag is deleted first so that an "ER" case is seen to store nothing.
        tags_.Delete("terminal_serial_number");
        EXPECT_EQ(Ask("SPRESULT:" + c.payload), c.reply);
        EXPECT_EQ(tags_.Get("terminal_serial_number"), c.serial);
    }
    EXPECT_THAT(OperationLog(), HasSubstr("Special Result request"));
}

// Only USEPPADTRACE 1 or 2 writes lines. With 0, a non-number or no setting, the file is never
// created. An empty TRACE line is not written, and TRACE_FILE renames the file.
TEST_F(ReceiptsTest, TerminalTraceLines) {
    struct Case {
        std::string settings;
        std::string written;
    };
    const Case cases[] = {
        {"", ""},
        {"USEPPADTRACE=0\n", ""},
        {"USEPPADTRACE=abc\n", ""},
        {"USEPPADTRACE=1\n", "first\nsecond\n"},
        {"USEPPADTRACE=2\nTRACE_FILE=terminal.trc\n", "first\nsecond\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Start(c.settings);
        EXPECT_EQ(Ask("TRACE:first"), "OK");
        EXPECT_EQ(Ask("TRACE:"), "OK");
        EXPECT_EQ(Ask("TRACE:second"), "OK");
        const std::string file = c.settings.find("terminal.trc") != std::string::npos ? "terminal.trc" : "trace.txt";
        EXPECT_EQ(install_.Work(file), c.written);
        EXPECT_EQ(std::filesystem::exists(install_.WorkDir() + file), !c.written.empty());
        engine_.reset();
        peer_.CloseConnection();
    }
    EXPECT_THAT(Trace(), HasSubstr("TraceMessage: first"));
}

TEST_F(ReceiptsTest, TerminalTraceKeepsCardNumbersMasked) {
    Start("USEPPADTRACE=1\n");
    // The expectations need the number masked and the digits after '=' gone from the written line.
    EXPECT_EQ(Ask("TRACE:track ;4111111111111111=25121010000?"), "OK");
    const std::string written = install_.Work("trace.txt");
    EXPECT_THAT(written, HasSubstr("track ;411111******1111="));
    EXPECT_THAT(written, Not(HasSubstr("4111111111111111")));
    EXPECT_THAT(written, Not(HasSubstr("2512101")));
    EXPECT_THAT(Trace(), Not(HasSubstr("4111111111111111")));
}

TEST_F(ReceiptsTest, TerminalTraceIsNotWrittenWithTheFilesSwitchedOff) {
    // The name stays as configured then; an absolute one shows that nothing
    // was written.
    const std::string file = install_.WorkDir() + "terminal.trc";
    // The tag is added before Start so that the engine is built with it present.
    tags_.Add("DISABLE_LOG", "1", 1, Tags::TAG_RAW);
    Start("USEPPADTRACE=1\nTRACE_FILE=" + file + "\n");
    EXPECT_EQ(Ask("TRACE:line"), "OK");
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The amount is in minor units, so 12345 shows 123.45 and 5 shows 00.05. An unknown operation
// shows NONE, and operation 0 shows no line. The track is shown only with NO_PA_DSS, its expiry as
// "25/12". A track without '=' leaves the card and expiry labels empty, and the expiry line gets
// no trailing LF.
TEST_F(ReceiptsTest, OperationSummary) {
    struct Case {
        const char* name;
        std::string settings;
        int operation;
        std::string amount;
        std::string track;
        std::string shown;
    };
    const std::string operation = ri::Texts::OperationLabel.str();
    const std::string amount = ri::Texts::AmountLabel.str();
    const std::string card = ri::Texts::CardNumberLabel.str();
    const std::string expiry = ri::Texts::ExpiryLabel.str();
    const Case cases[] = {
        {"operation and amount", "", 1, "12345", "", operation + "PURCHASE\n" + amount + "123.45\n"},
        {"unknown operation", "", 7, "", "", operation + "NONE\n"},
        {"nothing", "", 0, "", "", ""},
        {"amount only", "", 0, "5", "", amount + "00.05\n"},
        {"track without NO_PA_DSS", "", 0, "", ";4111111111111111=2512101?", ""},
        {"track with NO_PA_DSS", "NO_PA_DSS\n", 1, "100", ";4111111111111111=2512101?",
         operation + "PURCHASE\n" + amount + "1.00\n" + card + "4111 1111 1111 1111 \n" + expiry + "25/12"},
        {"track without expiry", "NO_PA_DSS\n", 0, "", "4111111111111111", card + "\n" + expiry},
        {"labels converted", "OPCHARSET=UTF-8\n", 1, "100", "", "ОПЕРАЦИЯ: PURCHASE\nСУММА: 1.00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tags_.Clear();
        Start(c.settings);
        LoadOperations("1=1,10,PURCHASE\n");
        UseCallbacks();
        Calls() = CallbackLog();
        // The amount and track tags are removed with the other tags at the start of each case.
        if (!c.amount.empty()) tags_.Add("amount", c.amount, 0, Tags::TAG_RAW);
        if (!c.track.empty()) tags_.Add("rfu", c.track, 0, Tags::TAG_RAW);
        // The summary is built directly, without any terminal command, and shown through the info
        // callback.
        engine().Params().PrintInitInfo(c.operation);
        EXPECT_THAT(Calls().calls, ElementsAre("info|" + c.shown));
        engine_.reset();
        peer_.CloseConnection();
    }
    // The trace records the requested operation number, including the unknown 7.
    EXPECT_THAT(Trace(), HasSubstr("PrintInitInfo: 7"));
    EXPECT_THAT(Trace(), Not(HasSubstr("4111111111111111")));
    EXPECT_THAT(OperationLog(), Not(HasSubstr("4111111111111111")));
}

// Only the digits are kept, with a space after each full group of four. Text without digits gives
// "". For example, "4111 11**  **** 1111" keeps ten digits and gives "4111 1111 11".
TEST(ReceiptHelpers, FormatPan) {
    const std::pair<std::string, std::string> cases[] = {
        {"1111 2222-3333 4444", "1111 2222 3333 4444 "},
        {"1111222233334444", "1111 2222 3333 4444 "},
        {"1234567", "1234 567"},
        {"1234", "1234 "},
        {"abc", ""},
        {"", ""},
        {"4111 11**  **** 1111", "4111 1111 11"},
    };
    for (const auto& [text, formatted] : cases) EXPECT_EQ(Receipts::FormatPAN(text), formatted) << text;
}

// The PAN is taken from before '=' with a leading ';' dropped. The expiry needs four characters
// after '=' and comes out as "25/12". Both outputs are always overwritten, even when left empty,
// as the "old" starting values show.
TEST(ReceiptHelpers, PanAndExpiryFromTrack) {
    struct Case {
        std::string track;
        std::string pan;
        std::string expiry;
    };
    const Case cases[] = {
        {"1111222233334444=2512101", "1111222233334444", "25/12"},
        {";1111222233334444=2512101?", "1111222233334444", "25/12"},
        {"1111222233334444=2512", "1111222233334444", "25/12"},
        {"1111222233334444=251", "1111222233334444", ""},
        {"1111222233334444", "", ""},
        {"=2512", "", "25/12"},
        {";", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        std::string pan = "old", expiry = "old";
        Receipts::GetPanExpDate(c.track, pan, expiry);
        EXPECT_EQ(pan, c.pan);
        EXPECT_EQ(expiry, c.expiry);
    }
}

}  // namespace
}  // namespace handlers
