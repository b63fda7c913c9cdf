// The device channel the terminal opens through the cash register, against a
// loopback peer playing the terminal and another playing the bank host.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include "TerminalFixture.h"
#include "engine/Ppad.h"
#include "ri/Texts.h"

namespace {

using namespace std::string_literals;
using devicetest::TerminalTest;

class DeviceProxyTest : public TerminalTest {
protected:
    std::string ConnectCommand(int port) { return "CONNECT:2:127.000.000.001:" + std::to_string(port); }

    // DEVICEOPEN and CONNECT to the bank, which takes the connection.
    void OpenToBank() {
        ASSERT_EQ(Command("DEVICEOPEN:SOCKET"), "OK:2");
        ASSERT_EQ(Command(ConnectCommand(bank_.port())), "OK");
        ASSERT_TRUE(bank_.Accept());
    }

    testsupport::LoopbackPeer bank_;
};

using testsupport::ClosedPort;

TEST_F(DeviceProxyTest, WholeExchangeRelaysBytesBothWaysUnchanged) {
    EXPECT_EQ(Command("DEVICEOPEN:SOCKET"), "OK:2");
    EXPECT_EQ(Command("IOCTL:2:300:300"), "OK");
    EXPECT_EQ(Command(ConnectCommand(bank_.port())), "OK");
    ASSERT_TRUE(bank_.Accept());

    // Binary request: zero bytes, the field separator, colons, high bytes.
    const std::string request = "0100\x00\x02:AUTH\x1B\xFF"s + std::string(3000, 'R') + "\x01\x00"s;
    EXPECT_EQ(Command("WRITE:2:" + request), "OK");
    EXPECT_EQ(bank_.Read(request.size()), request);

    const std::string answer = "0110\x00\x01" "APPROVED\x1B:\xFE"s;
    bank_.Write(answer);
    EXPECT_EQ(Command("READ:2:512"), "2:" + answer);

    EXPECT_EQ(Command("DISCONNECT:2"), "OK");
    EXPECT_EQ(Command("WRITE:2:after"), "ER") << "the channel is closed";
    EXPECT_EQ(Command("CONNECT:3:10.0.0.1:80"), "OK") << "but still in its slot";

    EXPECT_EQ(Command("DEVICECLOSE:2"), "OK");
    EXPECT_EQ(Command("CONNECT:3:10.0.0.1:80"), "ER") << "the slot is empty";
    EXPECT_EQ(Command("READ:2:10"), "ER");

    const std::string log = OperationLog();
    for (const char* line : {"OpenDevice!!!", "Setting time out 3000", "Time out setted", "Connect",
                             "127.000.000.001", "127.0.0.1"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(DeviceProxyTest, CardNumbersRelayedToTheBankStayOutOfTheLog) {
    OpenToBank();
    const std::string request = "0100;4111111111111111=25121010000012345678?"s;
    EXPECT_EQ(Command("WRITE:2:" + request), "OK");
    EXPECT_EQ(bank_.Read(request.size()), request);
    bank_.Write("0110 5500000000000004");
    EXPECT_EQ(Command("READ:2:100"), "2:0110 5500000000000004");

    const std::string log = OperationLog();
    for (const char* clear : {"4111111111111111", "2512101", "5500000000000004"})
        EXPECT_EQ(log.find(clear), std::string::npos) << clear;
}

TEST_F(DeviceProxyTest, ChannelConnectsAgainAfterDisconnectAndAfterARefusal) {
    ASSERT_EQ(Command("DEVICEOPEN:SOCKET"), "OK:2");
    EXPECT_EQ(Command(ConnectCommand(ClosedPort())), "ER");
    // The refused channel stays and may be connected elsewhere.
    EXPECT_EQ(Command(ConnectCommand(bank_.port())), "OK");
    ASSERT_TRUE(bank_.Accept());
    EXPECT_EQ(Command("WRITE:2:one"), "OK");
    EXPECT_EQ(bank_.Read(3), "one");

    EXPECT_EQ(Command("DISCONNECT:2"), "OK");
    bank_.CloseConnection();
    EXPECT_EQ(Command(ConnectCommand(bank_.port())), "OK");
    ASSERT_TRUE(bank_.Accept());
    EXPECT_EQ(Command("WRITE:3:two"), "OK") << "ids 2, 3 and 4 share the one channel";
    EXPECT_EQ(bank_.Read(3), "two");
}

TEST_F(DeviceProxyTest, SecondConnectMovesTheChannelToTheNewAddress) {
    OpenToBank();
    testsupport::LoopbackPeer otherBank;
    EXPECT_EQ(Command(ConnectCommand(otherBank.port())), "OK");
    ASSERT_TRUE(otherBank.Accept());
    EXPECT_EQ(Command("WRITE:2:hello"), "OK");
    EXPECT_EQ(otherBank.Read(5), "hello");
}

TEST_F(DeviceProxyTest, ReadGivesAtMostTheAskedLengthAndNothingOnTimeOut) {
    OpenToBank();
    EXPECT_EQ(Command("IOCTL:2:10:5"), "OK");  // 100 ms from now on
    EXPECT_EQ(Command("READ:2:512"), "2:") << "silent bank";
    EXPECT_NE(OperationLog().find("WSAGetLastError = "), std::string::npos);

    bank_.Write("0123456789");
    EXPECT_EQ(Command("READ:4:4"), "4:0123");
    // A length beyond one frame is cut to what one answer can carry.
    EXPECT_EQ(Command("READ:2:9999999999"), "2:456789");
    bank_.Write("abc");
    EXPECT_EQ(Command("READ:3:0"), "3:");
    EXPECT_EQ(Command("READ:3:-4294967286"), "3:") << "a negative length reads nothing";
    EXPECT_EQ(Command("READ:3:3"), "3:abc");

    bank_.CloseConnection();
    EXPECT_EQ(Command("READ:2:512"), "2:") << "bank hung up";
}

TEST_F(DeviceProxyTest, IoctlTimeoutIsTenTimesTheLargerValue) {
    ASSERT_EQ(Command("DEVICEOPEN:SOCKET"), "OK:2");
    EXPECT_EQ(Command("IOCTL:2:30:45"), "OK");
    EXPECT_NE(OperationLog().find("Setting time out 450"), std::string::npos);
    EXPECT_EQ(Command("IOCTL:2:-5:-7"), "OK");
    EXPECT_NE(OperationLog().find("Setting time out 0"), std::string::npos) << "never negative";
}

// A bank host that never answers, after the terminal set a timeout of
// days: the read still ends at the operation's idle limit, and at once when
// the cash register calls Stop from another thread.
class SilentBankTest : public DeviceProxyTest {
protected:
    std::string Settings() const override { return DeviceProxyTest::Settings() + "PPAD_IDLE_TO=" + idleMs_ + "\n"; }
    void OpenWithTimeoutOfDays() {
        OpenToBank();
        ASSERT_EQ(Command("IOCTL:2:100000000:100000000"), "OK");
    }
    const char* idleMs_ = "300";
};

TEST_F(SilentBankTest, ReadEndsAtTheIdleLimit) {
    OpenWithTimeoutOfDays();
    EXPECT_EQ(Command("READ:2:512"), "2:");
    bank_.Write("late");
    EXPECT_EQ(Command("READ:2:512"), "2:late") << "the channel still works";
}

class StoppedBankTest : public SilentBankTest {
protected:
    StoppedBankTest() { idleMs_ = "3600000"; }
};

TEST_F(StoppedBankTest, ReadEndsAtStopFromAnotherThread) {
    OpenWithTimeoutOfDays();
    std::atomic<bool> answered{false};
    std::thread cashier([&] {
        while (!answered) {
            engine().Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const std::string answer = Command("READ:2:512");
    answered = true;
    cashier.join();
    EXPECT_EQ(answer, "2:");
    EXPECT_NE(OperationLog().find("WSAGetLastError = " + std::to_string(ECANCELED)), std::string::npos);

    // The terminal learns of the stop at its next PING; after that the
    // channel waits for the bank again.
    EXPECT_EQ(Command("PING:"), "CANCEL");
    std::thread bank([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bank_.Write("late");
    });
    EXPECT_EQ(Command("READ:2:512"), "2:late");
    bank.join();
}

// The engine with its stop request in view: taking it, and whether the
// signal that ends the device channel's waits is still raised.
struct StopProbe : PPAD {
    using PPAD::PPAD;
    using PPAD::TakeStopRequest;
    bool WakeRaised() const {
        pollfd p{stopWake_.Fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    void LowerWake() { stopWake_.Clear(); }
};

// A stop the cashier asks for while the engine takes the one before (a
// "PING:") is taken whole or not at all: once it is taken, nothing of it is
// left to cut the channel's next wait short. Many rounds, each stop taken
// the moment it shows.
TEST_F(DeviceProxyTest, AStopIsTakenWholeNeverHalf) {
    StopProbe probe(&tags_);
    constexpr int kRounds = 20000;
    std::atomic<int> asked{0}, taken{0};
    std::thread cashier([&] {
        for (int i = 1; i <= kRounds; ++i) {
            probe.Stop();
            asked = i;
            while (taken < i) std::this_thread::yield();
        }
    });
    int left = 0;
    for (int i = 1; i <= kRounds; ++i) {
        while (!probe.TakeStopRequest()) std::this_thread::yield();
        while (asked < i) std::this_thread::yield();
        if (probe.WakeRaised()) {
            ++left;
            probe.LowerWake();  // the next round starts clean
        }
        taken = i;
    }
    cashier.join();
    EXPECT_EQ(left, 0) << "stops whose signal outlived them, of " << kRounds;
}

// Each case runs on a fresh engine: the commands before it set the state.
struct CommandCase {
    std::vector<std::string> before;
    std::string command;
    std::string answer;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.command; }

const std::vector<std::string> kOpenSocket{"DEVICEOPEN:SOCKET"};

const CommandCase kCommandCases[] = {
    {{}, "DEVICEOPEN:PRINTER", "OK"},
    {{}, "DEVICEOPEN:SOCKET", "OK:2"},
    {{}, "DEVICEOPEN:COM", "OK:3"},
    {{}, "DEVICEOPEN:MODEM", "OK:4"},
    {{}, "DEVICEOPEN:socket", "ER"},
    {{}, "DEVICEOPEN:", "ER"},
    // A printer opens no channel; an unknown kind leaves one in the slot.
    {{"DEVICEOPEN:PRINTER"}, "CONNECT:3:10.0.0.1:80", "ER"},
    {{"DEVICEOPEN:socket"}, "CONNECT:3:10.0.0.1:80", "OK"},
    {{"DEVICEOPEN:COM"}, "CONNECT:3:10.0.0.1:80", "OK"},
    {{}, "CONNECT:2:127.0.0.1:80", "ER"},
    {{}, "CONNECT:", "ER"},
    {kOpenSocket, "CONNECT:", "ER"},
    {kOpenSocket, "CONNECT:2:192.168.1:8080", "ER"},
    {kOpenSocket, "CONNECT:2:1.2.3.4:5:6", "ER"},
    {kOpenSocket, "CONNECT:2:1.2.3.x:80", "ER"},
    {kOpenSocket, "CONNECT:2:1.2.3.256:80", "ER"},
    {kOpenSocket, "CONNECT:2:1..3.4:80", "ER"},
    {kOpenSocket, "CONNECT:2:127.0.0.1", "ER"},
    {{}, "IOCTL:", "ER"},
    {{}, "IOCTL:2:30:45", "OK"},
    {kOpenSocket, "IOCTL:2:30", "ER"},
    {kOpenSocket, "IOCTL:7:1:1", "OK"},
    {kOpenSocket, "IOCTL:2:1:1:9", "OK"},
    {{}, "WRITE:2:abc", "ER"},
    {kOpenSocket, "WRITE:5:abc", "ER"},
    {kOpenSocket, "WRITE:2:", "ER"},
    {kOpenSocket, "WRITE:2", "ER"},
    {kOpenSocket, "WRITE:", "ER"},
    {kOpenSocket, "WRITE:2:abc", "ER"},  // not connected
    {{}, "READ:2:10", "ER"},
    {kOpenSocket, "READ:2", "ER"},
    {kOpenSocket, "READ:5:10", "ER"},
    {kOpenSocket, "READ:", "ER"},
    {{}, "DISCONNECT:2", "OK"},
    {kOpenSocket, "DISCONNECT:9", "OK"},
    {kOpenSocket, "DISCONNECT:", "OK"},
    {{}, "DEVICECLOSE:2", "OK"},
    {kOpenSocket, "DEVICECLOSE:", "OK"},
    // DEVICECLOSE with another id keeps the channel.
    {{"DEVICEOPEN:SOCKET", "DEVICECLOSE:3"}, "CONNECT:3:10.0.0.1:80", "OK"},
    {{"DEVICEOPEN:SOCKET", "DEVICECLOSE:2"}, "CONNECT:3:10.0.0.1:80", "ER"},
};

class DeviceCommandTest : public TerminalTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(DeviceCommandTest, AnswersAsThePayloadAllows) {
    const CommandCase& c = GetParam();
    for (const std::string& step : c.before) Command(step);
    EXPECT_EQ(Command(c.command), c.answer) << c.command << " after " << c.before.size() << " command(s)";
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceCommandTest, ::testing::ValuesIn(kCommandCases));

// Records what reaches the operator through the caller's callback record.
std::vector<std::string> g_shown;

int RecordInfo(const char* text, void*) {
    g_shown.push_back("info " + std::string(text));
    return 0;
}
int RecordStatus(const char* text, void*) {
    g_shown.push_back("status " + std::string(text));
    return 0;
}

class DeviceProxyOperatorTest : public DeviceProxyTest {
protected:
    void SetUp() override {
        DeviceProxyTest::SetUp();
        g_shown.clear();
        record_.info = &RecordInfo;
        record_.status = &RecordStatus;
        engine().Dialogs().SetDialogs(&record_, nullptr);
    }
    DialogsCBs record_{sizeof(DialogsCBs), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

TEST_F(DeviceProxyOperatorTest, InformationWindowsOnConnectAndCloseWhenAsked) {
    engine().Settings()["INFO_DIALOG"] = "1";
    OpenToBank();
    EXPECT_EQ(Command("DEVICECLOSE:2"), "OK");
    EXPECT_EQ(Command("DEVICEOPEN:COM"), "OK:3");
    EXPECT_EQ(Command("CONNECT:3:10.0.0.1:80"), "OK");
    EXPECT_EQ(Command("DEVICECLOSE:9"), "OK");
    EXPECT_EQ(g_shown, (std::vector<std::string>{"info 41|Connect", "info 42|Disconnect", "info 41|Connect",
                                                 "info 42|Disconnect"}));

    g_shown.clear();
    engine().Settings()["INFO_DIALOG"] = "0";
    OpenToBank();
    EXPECT_EQ(Command("DEVICECLOSE:2"), "OK");
    EXPECT_TRUE(g_shown.empty());
}

TEST_F(DeviceProxyOperatorTest, StatusLinesFollowTheRequestAndTheAnswer) {
    OpenToBank();
    EXPECT_EQ(Command("WRITE:2:ping"), "OK");
    bank_.Write("pong");
    EXPECT_EQ(Command("READ:2:4"), "2:pong");
    const std::string status = "status ";
    EXPECT_EQ(g_shown, (std::vector<std::string>{status + ri::Texts::DeviceSendingRequest.str(),
                                                 status + ri::Texts::DeviceRequestSent.str(),
                                                 status + ri::Texts::DeviceAwaitingAnswer.str(),
                                                 status + ri::Texts::DeviceAnswerReceived.str()}));

    g_shown.clear();
    engine().Settings()["OPCHARSET"] = "UTF-8";
    EXPECT_EQ(Command("WRITE:2:ping"), "OK");
    EXPECT_EQ(g_shown, (std::vector<std::string>{"status посылка запроса", "status запрос отправлен"}));
}

}  // namespace
