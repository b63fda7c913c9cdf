#include <future>
#include <thread>

#include "EngineFixture.h"
#include "SerialPeer.h"
#include "protocol/Frame.h"
#include "ri/Texts.h"

namespace {

std::string Frame(const std::string& payload) { return frame::Make(payload); }

// An engine not linked yet; each test links it as it needs.
class EngineTest : public testsupport::EngineTest {
protected:
    void SetUp() override { Build(); }
};
using LinkTest = EngineTest;

TEST_F(LinkTest, SendMsgFramesPayloads) {
    ConnectToPeer();
    EXPECT_EQ(engine().Link().SendMsg(""), 0);
    EXPECT_EQ(peer_.Read(5), std::string("\x01\x00\x02OK", 5));
    EXPECT_EQ(engine().Link().SendMsg("", true), 0);
    EXPECT_EQ(peer_.Read(3), std::string("\x01\x00\x00", 3));
    EXPECT_EQ(engine().Link().SendMsg(std::string(300, 'x')), 0);
    EXPECT_EQ(peer_.Read(3), std::string("\x01\x01\x2C", 3));
    EXPECT_EQ(peer_.Read(300), std::string(300, 'x'));
    EXPECT_EQ(engine().Link().SendError(), 0);
    EXPECT_EQ(peer_.ReadFrame(), "ER");
    EXPECT_EQ(engine().Link().SendOk(), 0);
    EXPECT_EQ(peer_.ReadFrame(), "OK");
}

TEST_F(LinkTest, SendMsgRefusesWhatNoFrameCanCarry) {
    EXPECT_EQ(engine().Link().SendMsg("OK"), 1);  // no link
    ConnectToPeer();
    EXPECT_EQ(engine().Link().SendMsg(std::string(65536, 'x')), 1);
    EXPECT_EQ(engine().Link().SendMsg(std::string(65535, 'y')), 0);
    EXPECT_EQ(peer_.ReadFrame().size(), 65535u);  // the refused one never reached the line
}

TEST_F(LinkTest, WaitMessageReturnsPayloadAndLogsIt) {
    ConnectToPeer();
    peer_.Write(Frame("ENDTR"));
    EXPECT_EQ(engine().Link().WaitMessage(10, 5), "ENDTR");
    EXPECT_NE(OperationLog().find("RECV <- ENDTR"), std::string::npos);
}

TEST_F(LinkTest, FrameArrivingInPiecesIsReassembledWithoutEatingTheNext) {
    ConnectToPeer();
    const std::string both = Frame("PRINT:line one") + Frame("ENDTR");
    std::thread writer([&] {
        for (char c : both) {
            peer_.Write(std::string(1, c));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    engine().Settings()["TIMEOUT"] = "1000";
    EXPECT_EQ(engine().Link().WaitMessage(10, 5), "PRINT:line one");
    EXPECT_EQ(engine().Link().WaitMessage(10, 5), "ENDTR");
    writer.join();
}

TEST_F(LinkTest, WrongFirstByteIsAnsweredWithNakAndTheWaitGoesOn) {
    ConnectToPeer();
    peer_.Write(std::string("\x02", 1));
    // The budget is compared with the wait in its raw units: 10 * 200 <= 5000.
    auto answer = std::async(std::launch::async, [&] { return engine().Link().WaitMessage(10, 5000); });
    EXPECT_EQ(peer_.ReadFrame(), "NAK");
    peer_.Write(Frame("STORERC:0"));
    EXPECT_EQ(answer.get(), "STORERC:0");
    EXPECT_NE(OperationLog().find("ERROR: recive message: first byte not 0x01: [0x02]"), std::string::npos);
}

TEST_F(LinkTest, SilenceIsAnsweredWithNakWhileTheBudgetLasts) {
    ConnectToPeer();
    // TIMEOUT 200 ms: a budget of 2 stays (2 * 200 <= 400), so two NAKs go
    // out, then the spent budget ends the wait long before its deadline.
    auto answer = std::async(std::launch::async, [&] { return engine().Link().WaitMessage(2, 400); });
    EXPECT_EQ(peer_.ReadFrame(), "NAK");
    EXPECT_EQ(peer_.ReadFrame(), "NAK");
    EXPECT_EQ(answer.get(), "");
    EXPECT_EQ(peer_.Read(1, 300), "");  // no third NAK
    EXPECT_NE(OperationLog().find("ERROR: recive message: empty"), std::string::npos);
}

TEST_F(LinkTest, BudgetCutByShortWaitSendsNoNak) {
    ConnectToPeer();
    // 1 * 200 > 60 (the default wait) cuts the budget to 60 / 200 = 0.
    EXPECT_EQ(engine().Link().WaitMessage(1, -1), "");
    EXPECT_EQ(peer_.Read(1, 300), "");
}

TEST_F(LinkTest, DisableNakEndsTheWaitAtTheFirstProblem) {
    ConnectToPeer();
    engine().Settings()["DISABLE_NAK"] = "1";
    peer_.Write(std::string("\x7F", 1));
    EXPECT_EQ(engine().Link().WaitMessage(10, 5), "");
    EXPECT_EQ(peer_.Read(1, 300), "");
}

TEST_F(LinkTest, SkipNakLetsSilenceRunToTheDeadline) {
    ConnectToPeer();
    tags_.Add("MF_TIMEOUT", "1", 0, Tags::TAG_RAW);
    EXPECT_EQ(engine().Link().WaitMessage(10, 1), "");
    EXPECT_EQ(peer_.Read(1, 100), "");
}

TEST_F(LinkTest, ShortPayloadEndsWithTheNoAnswerLine) {
    ConnectToPeer();
    peer_.Write(std::string("\x01\x00\x0A" "ABCD", 7));
    EXPECT_EQ(engine().Link().WaitMessage(10, 5), "");
    EXPECT_NE(OperationLog().find(ri::Texts::NoAnswerFromPinPad.str()), std::string::npos);
}

// Every exchanged frame is one log line, however large, cut at its first
// zero byte.
TEST_F(LinkTest, ExchangedFramesAreLoggedWholeUpToAZeroByte) {
    ConnectToPeer();
    std::string largest(frame::kMaxPayload, 'L');
    largest.back() = 'E';
    const std::string zero("PRINT:before\0after", 18);
    ASSERT_EQ(engine().Link().SendMsg(largest), 0);
    ASSERT_EQ(peer_.ReadFrame(), largest);
    peer_.Write(Frame(largest) + Frame(zero));
    ASSERT_EQ(engine().Link().WaitMessage(10, 5), largest);
    ASSERT_EQ(engine().Link().WaitMessage(10, 5), zero);
    ASSERT_EQ(engine().Link().SendMsg(zero), 0);
    testsupport::Strings exchanged;  // the lines without their time stamps
    for (const std::string& line : testsupport::Lines(OperationLog())) {
        std::size_t at = line.find(" SEND -> ");
        if (at == std::string::npos) at = line.find(" RECV <- ");
        if (at != std::string::npos) exchanged.push_back(line.substr(at + 1));
    }
    EXPECT_EQ(exchanged, (testsupport::Strings{"SEND -> " + largest, "RECV <- " + largest, "RECV <- PRINT:before",
                                               "SEND -> PRINT:before"}));
}

TEST_F(LinkTest, CardDataNeverReachesTheOperationLogInClear) {
    ConnectToPeer();
    engine().Link().SendMsg(std::string("1\x1b" "1\x1b" "643\x1b" "10.00\x1b\x1b;4111111111111111=25121010000012300000"));
    peer_.ReadFrame();
    peer_.Write(Frame(std::string("SETTAGS:\x57\x08\x41\x11\x11\x11\x11\x11\x11\x11", 18)));
    EXPECT_FALSE(engine().Link().WaitMessage(10, 5).empty());
    const std::string log = OperationLog();
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
    EXPECT_EQ(log.find("=2512"), std::string::npos);
    EXPECT_EQ(log.find(std::string("\x41\x11\x11\x11", 4)), std::string::npos);
}

TEST_F(LinkTest, SwsDataIsStreamedInChunksThenER) {
    ConnectToPeer();
    std::string data(2500, 'd');
    data[1024] = 'e';
    SwsAdditionalData sws;
    engine().UseSwsAdditionalData(sws);
    sws.Set(data.data(), int(data.size()));
    for (std::size_t size : {1024u, 1024u, 452u}) {
        EXPECT_EQ(engine().ProcessCommand("DLSDATAGET:"), 0);
        const std::string chunk = peer_.ReadFrame();
        EXPECT_EQ(chunk.size(), size);
    }
    EXPECT_EQ(engine().ProcessCommand("DLSDATAGET:"), 0);
    EXPECT_EQ(peer_.ReadFrame(), "ER");
    sws.Set(nullptr, 0);
}

TEST_F(LinkTest, ClosedPeerIsTreatedAsSilenceWithoutSpinning) {
    ConnectToPeer();
    peer_.CloseConnection();
    engine().Settings()["DISABLE_NAK"] = "1";
    EXPECT_EQ(engine().Link().WaitMessage(10, 2), "");
}

// ---- Frames of any size, on both kinds of line ------------------------------

enum class Line { Tcp, Serial };
std::string PrintLine(const ::testing::TestParamInfo<Line>& info) {
    return info.param == Line::Tcp ? "Tcp" : "Serial";
}

// The engine linked to a terminal played by the test, over loopback TCP or
// over a pseudo-terminal, with the given TIMEOUT.
class FrameArrival : public EngineTest, public ::testing::WithParamInterface<Line> {
protected:
    void Connect(const std::string& timeoutMs) {
        engine().Settings()["TIMEOUT"] = timeoutMs;
        if (GetParam() == Line::Tcp) {
            ConnectToPeer();
            terminal_ = &peer_;
        } else {
            engine().Settings()["PORT"] = serial_.path();
            ASSERT_TRUE(testsupport::OpenSerialLink(engine(), -1));
            terminal_ = &serial_;
        }
    }
    // Writes the pieces one after another on a thread of its own, pausing
    // between them.
    std::thread WriteInPieces(const std::string& bytes, std::size_t piece, std::chrono::milliseconds pause) {
        return std::thread([this, bytes, piece, pause] {
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                if (at && pause.count()) std::this_thread::sleep_for(pause);
                terminal().Write(bytes.substr(at, piece));
            }
        });
    }
    testsupport::TerminalPeer& terminal() { return *terminal_; }

    testsupport::SerialPeer serial_;
    testsupport::TerminalPeer* terminal_ = nullptr;
};

std::string Payload(std::size_t size) {
    std::string payload(size, '\0');
    for (std::size_t i = 0; i < size; ++i) payload[i] = char('A' + i % 23);
    return payload;
}

TEST_P(FrameArrival, LargestFrameInSegmentSizedPiecesArrivesWhole) {
    Connect("1000");
    const std::string payload = Payload(frame::kMaxPayload);
    std::thread writer = WriteInPieces(Frame(payload), 1460, std::chrono::milliseconds(0));
    EXPECT_EQ(engine().Link().WaitMessage(10, 5), payload);
    writer.join();
    EXPECT_EQ(OperationLog().find(ri::Texts::NoAnswerFromPinPad.str()), std::string::npos);
}

TEST_P(FrameArrival, FrameTricklingLongerThanTimeoutArrivesWhileBytesKeepComing) {
    // Pieces 50 ms apart, 800 ms in all, against a TIMEOUT of 400 ms.
    Connect("400");
    const std::string payload = Payload(1600);
    std::thread writer = WriteInPieces(Frame(payload), 100, std::chrono::milliseconds(50));
    EXPECT_EQ(engine().Link().WaitMessage(10, 10), payload);
    writer.join();
}

TEST_P(FrameArrival, SenderSilentMidFrameEndsTheWaitWithTheNoAnswerLine) {
    Connect("200");
    terminal().Write(std::string("\x01\x00\x0A" "ABCD", 7));
    EXPECT_EQ(engine().Link().WaitMessage(10, 5), "");
    EXPECT_NE(OperationLog().find(ri::Texts::NoAnswerFromPinPad.str()), std::string::npos);
    EXPECT_EQ(terminal().Read(1, 300), "");  // nothing is answered
}

// Frames sent at once are read one by one, also when one read brings a
// large frame and part of the next.
TEST_P(FrameArrival, BackToBackFramesAreReadAsTwo) {
    Connect("1000");
    const std::pair<std::string, std::string> pairs[] = {{Payload(5000), "ENDTR"},
                                                         {Payload(20000), Payload(5000)},
                                                         {Payload(frame::kMaxPayload), Payload(frame::kMaxPayload)}};
    for (const auto& [first, second] : pairs) {
        // In one write, from a thread: a pseudo-terminal holds less than two
        // large frames until the engine reads.
        const std::string both = Frame(first) + Frame(second);
        std::thread writer = WriteInPieces(both, both.size(), std::chrono::milliseconds(0));
        EXPECT_EQ(engine().Link().WaitMessage(10, 5), first) << first.size();
        EXPECT_EQ(engine().Link().WaitMessage(10, 5), second) << first.size();
        writer.join();
    }
}

// What waits on the line after a failed frame costs one NAK, not one per
// byte, and the next frame the terminal sends is read.
TEST_P(FrameArrival, LeftoversOfABrokenFrameCostOneNak) {
    struct Case {
        const char* what;
        std::string before;  // sent, then the line falls silent
        std::string after;   // what follows on the line
    };
    const Case cases[] = {
        {"rest of a frame cut by silence", std::string("\x01\x0B\xB8", 3) + Payload(1000), Payload(2000)},
        {"line noise", "", std::string(3000, '\x55')},
    };
    Connect("200");
    for (const Case& c : cases) {
        if (!c.before.empty()) {
            terminal().Write(c.before);
            EXPECT_EQ(engine().Link().WaitMessage(10, 5000), "") << c.what;
        }
        terminal().Write(c.after);
        // Budget 10 stays: 10 * 200 <= 5000.
        auto answer = std::async(std::launch::async, [&] { return engine().Link().WaitMessage(10, 5000); });
        EXPECT_EQ(terminal().ReadFrame(), "NAK") << c.what;
        terminal().WriteFrame("STORERC:0");
        EXPECT_EQ(answer.get(), "STORERC:0") << c.what;
        EXPECT_EQ(terminal().Read(1, 300), "") << c.what;  // no second NAK
    }
}

// A link made after another on the same thread (the next operation) hands
// out only what its own terminal sent, never what the last one left unread.
TEST_F(LinkTest, ANewLinkNeverHandsOutWhatTheLastOneLeftUnread) {
    ConnectToPeer();
    peer_.Write(Frame("FIRST") + Frame(Payload(3000)));
    EXPECT_EQ(engine().Link().WaitMessage(10, 5), "FIRST");
    Restart();
    peer_.WriteFrame("SECOND");
    EXPECT_EQ(engine().Link().WaitMessage(10, 5), "SECOND");
    EXPECT_EQ(engine().Link().WaitMessage(1, 1), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, FrameArrival, ::testing::Values(Line::Tcp, Line::Serial), PrintLine);

}  // namespace
