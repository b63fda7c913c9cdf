// The mirror of the terminal's display: streams of display records drawn in
// the display window of the recording dialogs library or of the caller's
// display callback record, and the one reply each command gets.
#include <gmock/gmock.h>

#include "HandlersFixture.h"
#include "engine/DialogExchange.h"
#include "ri/Exception.h"
#include "ri/Texts.h"

namespace handlers {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

const std::string kHostMessage = "\x0cHSCL33WW0400";
const std::string kProcessing = ri::Texts::DisplayProcessing;

// A record: byte 0 (not interpreted), the code, then the rest.
std::string Rec(unsigned char code, const std::string& rest = "") { return std::string(1, '\0') + char(code) + rest; }
// A line of the display: exactly 16 bytes.
std::string Line16(const std::string& text) { return (text + std::string(16, '.')).substr(0, 16); }

int Count(const std::string& text, const std::string& needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

class DisplayEmulationTest : public HandlersTest {
protected:
    // The next frame's payload as the terminal reads it; "<none>" when
    // nothing came.
    std::string Frame() {
        const std::string head = peer_.Read(3);
        if (head.size() < 3 || head[0] != '\x01') return "<none>";
        const std::size_t length = std::size_t(static_cast<unsigned char>(head[1])) << 8 |
                                   static_cast<unsigned char>(head[2]);
        return peer_.Read(length);
    }
    // Sends one "I344:" command; the frames the terminal got for it.
    Strings Serve(const std::string& payload, std::size_t frames) {
        EXPECT_EQ(engine().ProcessCommand("I344:" + payload), 0);
        Strings got;
        for (std::size_t i = 0; i < frames; ++i) got.push_back(Frame());
        EXPECT_TRUE(Quiet());
        return got;
    }
};

TEST(DisplayEncodedByte, EscapedBytesAndTheRestOfTheStream) {
    struct Case {
        std::string stream;
        char value;
        std::string rest;
    };
    const Case cases[] = {
        {"Ab", 'A', "b"},
        {std::string("\x1b", 1), '\x1b', ""},
        {"\x10\xA0rest", '\x20', "rest"},
        {"\x10\x9B", '\x1b', ""},
        {"\x10\x10", '\x90', ""},
        {std::string("\x10\x00", 2), '\x80', ""},
        {"\x10\x7F", '\xFF', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stream));
        std::string stream = c.stream;
        EXPECT_EQ(DialogExchange::Hal__mmi_emul_x78_get_Byte(&stream), c.value);
        EXPECT_EQ(stream, c.rest);
    }
    for (const std::string cut : {"", "\x10"}) {
        std::string stream = cut;
        EXPECT_THROW(DialogExchange::Hal__mmi_emul_x78_get_Byte(&stream), ri::Exception) << testing::PrintToString(cut);
    }
}

TEST_F(DisplayEmulationTest, RecordsDrawnThroughTheDialogsLibrary) {
    struct Case {
        const char* name;
        std::string payload;
        Strings calls;   // of the library, in order
        Strings frames;  // the terminal got, in order
    };
    const std::string total = Line16("Total      12.50");
    const std::string blanks(16, ' ');
    const std::string key = "\x01:";  // enter, as the terminal knows it
    const Case cases[] = {
        {"empty payload", "", {"dllOpenI344Wnd", "dllI344RedrawWindow"}, {""}},
        {"one byte", "\x05", {"dllOpenI344Wnd", "dllI344RedrawWindow"}, {""}},
        {"two processing records",
         Rec(0x04) + Rec(0x04),
         {"dllOpenI344Wnd", "dllCloseI344Wnd", "StatusREP|" + kProcessing, "dllI344RedrawWindow"},
         {""}},
        {"write line 3", Rec(0x08, "3" + total),
         {"dllOpenI344Wnd", "dllI344PrintLine|3|0|" + total + "|0", "dllI344RedrawWindow"}, {""}},
        {"write line cut to 10 bytes", Rec(0x08, "3" + total.substr(0, 7)),
         {"dllOpenI344Wnd", "dllI344RedrawWindow"}, {""}},
        {"write line cut short, then a record that is swallowed", Rec(0x08, "3" + total.substr(0, 7)) + Rec(0x0A),
         {"dllOpenI344Wnd", "dllI344RedrawWindow"}, {""}},
        {"clear line 2", Rec(0x05, "2"), {"dllOpenI344Wnd", "dllI344PrintLine|2|0|" + blanks + "|0", "dllI344RedrawWindow"},
         {""}},
        {"clear line without its number", Rec(0x05), {"dllOpenI344Wnd", "dllI344RedrawWindow"}, {""}},
        // The line byte is signed: 0x80 is -128, minus '0'.
        {"clear line of a high byte", Rec(0x05, "\x80"),
         {"dllOpenI344Wnd", "dllI344PrintLine|-176|0|" + blanks + "|0", "dllI344RedrawWindow"}, {""}},
        {"key request", Rec(0x0A), {"dllOpenI344Wnd", "dllI344RedrawWindow", "dllI344KeyReq|1000"}, {key}},
        {"key request, then the host message", Rec(0x0A) + Rec(0x13),
         {"dllOpenI344Wnd", "dllI344RedrawWindow", "dllI344KeyReq|1000"}, {kHostMessage, ""}},
        {"host message, then a key request", Rec(0x13) + Rec(0x0A),
         {"dllOpenI344Wnd", "dllI344RedrawWindow", "dllI344KeyReq|1000"}, {kHostMessage, key}},
        // Processing and line records leave the key as the reply.
        {"key request, then processing and lines", Rec(0x0A) + Rec(0x04) + Rec(0x05, "1") + Rec(0x08, "2" + total),
         {"dllOpenI344Wnd", "dllI344RedrawWindow", "dllI344KeyReq|1000", "dllCloseI344Wnd", "StatusREP|" + kProcessing,
          "dllI344PrintLine|1|0|" + blanks + "|0", "dllI344PrintLine|2|0|" + total + "|0"},
         {key}},
        // An unknown code drops one byte: the next record is found a byte on.
        {"unknown codes before a record", std::string(2, '\0') + Rec(0x08, "1" + total),
         {"dllOpenI344Wnd", "dllI344PrintLine|1|0|" + total + "|0", "dllI344RedrawWindow"}, {""}},
        // ... and empties the reply; here the last byte then stands alone.
        {"key request, then an unknown code", Rec(0x0A) + std::string("\0\x99", 2),
         {"dllOpenI344Wnd", "dllI344RedrawWindow", "dllI344KeyReq|1000"}, {""}},
        {"extended sequence", Rec(0x78) + kEsc + "2" + "\x28\x20" + kEsc + "4" + "4" + "TOTAL",
         {"dllOpenI344Wnd", "dllOpenI344Wnd", "dllI344PrintLine|2|5|TOTAL|1", "dllI344RedrawWindow"}, {""}},
        {"extended sequence with escaped positions",
         Rec(0x78) + kEsc + "2" + "\x10\xA0\x10\xC0" + kEsc + "4" + "0" + "Hi",
         {"dllOpenI344Wnd", "dllOpenI344Wnd", "dllI344PrintLine|4|4|Hi|0", "dllI344RedrawWindow"}, {""}},
        // Positions are signed and divided toward zero: -12/8 and -24/16.
        {"extended sequence with negative positions", Rec(0x78) + kEsc + "2" + "\xF4\xE8" + kEsc + "4" + "4" + "x",
         {"dllOpenI344Wnd", "dllOpenI344Wnd", "dllI344PrintLine|-1|-1|x|1", "dllI344RedrawWindow"}, {""}},
        // At most 16 bytes are printed; what follows is read as records again.
        {"extended text longer than a line", Rec(0x78) + kEsc + "4" + "4" + "0123456789ABCDEFxyz",
         {"dllOpenI344Wnd", "dllOpenI344Wnd", "dllI344PrintLine|0|0|0123456789ABCDEF|1", "dllI344RedrawWindow"},
         {""}},
        {"extended sequence, then a record",
         Rec(0x78) + kEsc + "6" + "\x10\x9B" + "abcd" + Rec(0x08, "1" + total),
         {"dllOpenI344Wnd", "dllOpenI344Wnd", "dllI344PrintLine|1|0|" + total + "|0", "dllI344RedrawWindow"}, {""}},
        // An ESC with an unknown command ends the sequence; the command byte
        // begins the next record.
        {"extended sequence ended by an unknown command", Rec(0x78) + kEsc + "Z" + "\x08" + "1" + total,
         {"dllOpenI344Wnd", "dllOpenI344Wnd", "dllI344PrintLine|1|0|" + total + "|0", "dllI344RedrawWindow"}, {""}},
        // Positions start at 0 in every extended sequence.
        {"positions of one sequence do not carry over",
         Rec(0x78) + kEsc + "2" + "\x28\x20" + Rec(0x78) + kEsc + "4" + "0" + "A",
         {"dllOpenI344Wnd", "dllOpenI344Wnd", "dllOpenI344Wnd", "dllI344PrintLine|0|0|A|0", "dllI344RedrawWindow"},
         {""}},
        // Streams that end inside a sequence end the command where they stand.
        {"ESC at the end", Rec(0x0A) + Rec(0x78) + kEsc,
         {"dllOpenI344Wnd", "dllI344RedrawWindow", "dllI344KeyReq|1000", "dllOpenI344Wnd"}, {""}},
        {"position cut short", Rec(0x78) + kEsc + "2" + "5",
         {"dllOpenI344Wnd", "dllOpenI344Wnd", "dllI344RedrawWindow"}, {""}},
        {"escape at the end", Rec(0x78) + kEsc + "4" + "\x10",
         {"dllOpenI344Wnd", "dllOpenI344Wnd", "dllI344RedrawWindow"}, {""}},
        {"ignored bytes cut short", Rec(0x78) + kEsc + "6" + "abc",
         {"dllOpenI344Wnd", "dllOpenI344Wnd", "dllI344RedrawWindow"}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        UseLibrary("result.dllI344KeyReq=13\n");
        dir_.write("library-calls.log", "");
        const int endsBefore = Count(OperationLog(), " I344 PROCESS END\n");
        EXPECT_EQ(Serve(c.payload, c.frames.size()), c.frames);
        EXPECT_THAT(LibraryCalls(), ElementsAreArray(c.calls));
        EXPECT_EQ(Count(OperationLog(), " I344 PROCESS END\n"), endsBefore + 1);
        engine_.reset();
        peer_.CloseConnection();
    }
}

TEST_F(DisplayEmulationTest, KeyRequestIsLoggedAndAnsweredWithoutDialogs) {
    // Nobody can show the display: the key is escape, as the terminal knows it.
    Start("NODIALOGS\n");
    UseLibrary();
    EXPECT_THAT(Serve(Rec(0x0A) + Rec(0x0A), 1), ElementsAre("\x01;"));
    EXPECT_EQ(Count(OperationLog(), " 0xA\n"), 2);
    EXPECT_EQ(Count(OperationLog(), " I344 PROCESS END\n"), 1);
    EXPECT_THAT(LibraryCalls(), testing::IsEmpty());
}

// ---- The caller's display callback record ----------------------------------

// Display callbacks add their calls to the same list as the dialog callbacks,
// so the order across both records shows.
int OpenWindow() {
    Calls().calls.push_back("openwindow");
    return 0;
}
int ClearWindow() {
    Calls().calls.push_back("clearwindow");
    return 0;
}
int DisplayLine(const char* text, unsigned int a, unsigned int b, unsigned int c) {
    Calls().calls.push_back(Join({"displayline", text, std::to_string(int(a)), std::to_string(int(b)),
                                  std::to_string(int(c))}));
    return 0;
}
int ClearLine(unsigned int line) {
    Calls().calls.push_back("clearline|" + std::to_string(line));
    return 0;
}
int KeyRequest(unsigned int timeout) {
    Calls().calls.push_back("keyrequest|" + std::to_string(timeout));
    return 40;  // down arrow
}
const DialogsI344CBs kDisplayRecord = {sizeof(DialogsI344CBs), OpenWindow, ClearWindow, DisplayLine, ClearLine,
                                       KeyRequest};

TEST_F(DisplayEmulationTest, RecordsDrawnThroughTheCallersRecords) {
    Start();
    UseCallbacks();
    engine().Dialogs().SetDialogs(nullptr, &kDisplayRecord);
    const std::string total = Line16("Sum 100.00");
    const std::string payload = Rec(0x08, "1" + total) + Rec(0x04) + Rec(0x05, "0") +
                                Rec(0x78) + kEsc + "2" + "\x28\x20" + kEsc + "4" + "4" + Line16("TOTAL") + Rec(0x0A);
    EXPECT_THAT(Serve(payload, 1), ElementsAre("\x01@"));  // down, as the terminal knows it
    EXPECT_THAT(Calls().calls, ElementsAre("openwindow", "displayline|" + total + "|1|0|0", "clearwindow",
                                           "status|" + kProcessing, "displayline|" + std::string(16, ' ') + "|0|0|0",
                                           "openwindow", "displayline|" + Line16("TOTAL") + "|2|5|1", "keyrequest|1000"));
}

TEST_F(DisplayEmulationTest, CardNumbersOnTheDisplayStayOutOfTheLogs) {
    Start();
    UseLibrary();
    EXPECT_THAT(Serve(Rec(0x08, "1" + Line16("4276123456789012")), 1), ElementsAre(""));
    EXPECT_THAT(Trace(), HasSubstr("I344Process: "));
    EXPECT_THAT(Trace(), Not(HasSubstr("4276123456789012")));
    EXPECT_THAT(OperationLog(), Not(HasSubstr("4276123456789012")));
}

}  // namespace
}  // namespace handlers
