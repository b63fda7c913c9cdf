#include <thread>

#include "EngineFixture.h"
#include "ri/Texts.h"

namespace {

std::string Frame(const std::string& payload) { return frame::Make(payload); }

using LinkTest = EngineTest;

TEST_F(LinkTest, SendMsgFramesPayloads) {
    ConnectToPeer();
    EXPECT_EQ(engine().SendMsg(""), 0);
    EXPECT_EQ(peer_.Read(5), std::string("\x01\x00\x02OK", 5));
    EXPECT_EQ(engine().SendMsg("", true), 0);
    EXPECT_EQ(peer_.Read(3), std::string("\x01\x00\x00", 3));
    EXPECT_EQ(engine().SendMsg(std::string(300, 'x')), 0);
    EXPECT_EQ(peer_.Read(3), std::string("\x01\x01\x2C", 3));
    EXPECT_EQ(peer_.Read(300), std::string(300, 'x'));
    EXPECT_EQ(engine().SendError(), 0);
    EXPECT_EQ(peer_.ReadFrame(), "ER");
    EXPECT_EQ(engine().SendOk(), 0);
    EXPECT_EQ(peer_.ReadFrame(), "OK");
}

TEST_F(LinkTest, SendMsgRefusesWhatNoFrameCanCarry) {
    EXPECT_EQ(engine().SendMsg("OK"), 1);  // no link
    ConnectToPeer();
    EXPECT_EQ(engine().SendMsg(std::string(65536, 'x')), 1);
    EXPECT_EQ(engine().SendMsg(std::string(65535, 'y')), 0);
    EXPECT_EQ(peer_.ReadFrame().size(), 65535u);  // the refused one never reached the line
}

TEST_F(LinkTest, WaitMessageReturnsPayloadAndLogsIt) {
    ConnectToPeer();
    peer_.Write(Frame("ENDTR"));
    EXPECT_EQ(engine().WaitMessage(10, 5), "ENDTR");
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
    EXPECT_EQ(engine().WaitMessage(10, 5), "PRINT:line one");
    EXPECT_EQ(engine().WaitMessage(10, 5), "ENDTR");
    writer.join();
}

TEST_F(LinkTest, WrongFirstByteIsAnsweredWithNakAndTheWaitGoesOn) {
    ConnectToPeer();
    peer_.Write(std::string("\x02", 1));
    // The budget is compared with the wait in its raw units: 10 * 200 <= 5000.
    auto answer = std::async(std::launch::async, [&] { return engine().WaitMessage(10, 5000); });
    EXPECT_EQ(peer_.ReadFrame(), "NAK");
    peer_.Write(Frame("STORERC:0"));
    EXPECT_EQ(answer.get(), "STORERC:0");
    EXPECT_NE(OperationLog().find("ERROR: recive message: first byte not 0x01: [0x02]"), std::string::npos);
}

TEST_F(LinkTest, SilenceIsAnsweredWithNakWhileTheBudgetLasts) {
    ConnectToPeer();
    // TIMEOUT 200 ms: a budget of 2 stays (2 * 200 <= 400), so two NAKs go
    // out, then the spent budget ends the wait long before its deadline.
    auto answer = std::async(std::launch::async, [&] { return engine().WaitMessage(2, 400); });
    EXPECT_EQ(peer_.ReadFrame(), "NAK");
    EXPECT_EQ(peer_.ReadFrame(), "NAK");
    EXPECT_EQ(answer.get(), "");
    EXPECT_EQ(peer_.Read(1, 300), "");  // no third NAK
    EXPECT_NE(OperationLog().find("ERROR: recive message: empty"), std::string::npos);
}

TEST_F(LinkTest, BudgetCutByShortWaitSendsNoNak) {
    ConnectToPeer();
    // 1 * 200 > 60 (the default wait) cuts the budget to 60 / 200 = 0.
    EXPECT_EQ(engine().WaitMessage(1, -1), "");
    EXPECT_EQ(peer_.Read(1, 300), "");
}

TEST_F(LinkTest, DisableNakEndsTheWaitAtTheFirstProblem) {
    ConnectToPeer();
    engine().Settings()["DISABLE_NAK"] = "1";
    peer_.Write(std::string("\x7F", 1));
    EXPECT_EQ(engine().WaitMessage(10, 5), "");
    EXPECT_EQ(peer_.Read(1, 300), "");
}

TEST_F(LinkTest, SkipNakLetsSilenceRunToTheDeadline) {
    ConnectToPeer();
    tags_.Add("MF_TIMEOUT", "1", 0, Tags::TAG_RAW);
    EXPECT_EQ(engine().WaitMessage(10, 1), "");
    EXPECT_EQ(peer_.Read(1, 100), "");
}

TEST_F(LinkTest, ShortPayloadEndsWithTheNoAnswerLine) {
    ConnectToPeer();
    peer_.Write(std::string("\x01\x00\x0A" "ABCD", 7));
    EXPECT_EQ(engine().WaitMessage(10, 5), "");
    EXPECT_NE(OperationLog().find(ri::Texts::NoAnswerFromPinPad.str()), std::string::npos);
}

TEST_F(LinkTest, CardDataNeverReachesTheOperationLogInClear) {
    ConnectToPeer();
    engine().SendMsg(std::string("1\x1b" "1\x1b" "643\x1b" "10.00\x1b\x1b;4111111111111111=25121010000012300000"));
    peer_.ReadFrame();
    peer_.Write(Frame(std::string("SETTAGS:\x57\x08\x41\x11\x11\x11\x11\x11\x11\x11", 18)));
    EXPECT_FALSE(engine().WaitMessage(10, 5).empty());
    const std::string log = OperationLog();
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
    EXPECT_EQ(log.find("=2512"), std::string::npos);
    EXPECT_EQ(log.find(std::string("\x41\x11\x11\x11", 4)), std::string::npos);
}

TEST_F(LinkTest, SwsDataIsStreamedInChunksThenER) {
    ConnectToPeer();
    std::string data(2500, 'd');
    data[1024] = 'e';
    PPAD::SetSwsAdditionalData(data.data(), int(data.size()));
    for (std::size_t size : {1024u, 1024u, 452u}) {
        EXPECT_EQ(engine().SendSwsAdditionalData(), 0);
        const std::string chunk = peer_.ReadFrame();
        EXPECT_EQ(chunk.size(), size);
    }
    EXPECT_EQ(engine().SendSwsAdditionalData(), 0);
    EXPECT_EQ(peer_.ReadFrame(), "ER");
    PPAD::SetSwsAdditionalData(nullptr, 0);
}

TEST_F(LinkTest, ClosedPeerIsTreatedAsSilenceWithoutSpinning) {
    ConnectToPeer();
    peer_.CloseConnection();
    engine().Settings()["DISABLE_NAK"] = "1";
    EXPECT_EQ(engine().WaitMessage(10, 2), "");
}

}  // namespace
