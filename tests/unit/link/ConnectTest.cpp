/*
 * Tests how the engine opens its link: serial lines to a pseudo-terminal, checked through the
 * port's getters and the master's termios, and TCP connections to a loopback peer, covering the
 * optional greeting, the address taken from request tags, and refused or failed opens. Each test
 * first writes the engine's settings, then opens the link through the testsupport helpers and
 * inspects the result. Two tests send over an already connected link: one checks the time sync
 * frame, the other the charset conversion of operator texts.
 */
#include <termios.h>

#include <future>
#include <regex>

#include "EngineFixture.h"
#include "SerialPeer.h"
#include "protocol/Frame.h"
#include "ri/ComPort.h"
#include "engine/TransportCOM.h"
#include "ri/Encoding.h"
#include "ri/Texts.h"

namespace {

// An engine not linked yet; each test links it as it needs.
class EngineTest : public testsupport::EngineTest {
protected:
    void SetUp() override { Build(); }
};
using ConnectTest = EngineTest;

// The port under the engine's serial link.
ri::COMPort& SerialPort(PPAD& engine) { return dynamic_cast<TransportCOM&>(*engine.Link().Line()).Port(); }


// Each case builds its own pseudo-terminal, installation and engine, so no setting carries over.
// 1.5 stop bits gives code 1 only together with five data bits; 2 gives 2, and 1, an empty text or
// 0 all give 0.
TEST(StopBits, SettingTextGivesTheCode) {
    // One and a half stop bits exist only with five data bits.
    struct Case { std::string text; const char* bits; int code; };
    for (const auto& [text, bits, code] : std::vector<Case>{
             {"1.5", "5", 1}, {"2", "8", 2}, {"1", "8", 0}, {"", "8", 0}, {"0", "8", 0}}) {
        testsupport::SerialPeer pty;
        testsupport::Installation install;
        PPAD engine;
        engine.Settings()["PORT"] = pty.path();
        engine.Settings()["STOP"] = text;
        engine.Settings()["BYTE"] = bits;
        ASSERT_TRUE(testsupport::OpenSerialLink(engine, -1)) << text;
        EXPECT_EQ(SerialPort(engine).GetPortStop(), code) << text;
    }
}

// sent is what the service reads first, answer is what it writes back, and result 0 means the link
// must open.
struct GreetingCase {
    const char* what;
    std::string veltaId;
    std::string sent;     // what the service should receive first
    std::string answer;   // what the service answers ("" = nothing)
    int result;
};
void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.what; }


class GreetingTest : public EngineTest, public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(GreetingTest, IdentifiesToTheService) {
    const auto& c = GetParam();
    engine().Settings()["ADDR_IP"] = "127.0.0.1";
    engine().Settings()["PORT_IP"] = std::to_string(peer_.port());
    engine().Settings()["VELTA_ID"] = c.veltaId;
    // The service runs on its own thread because the open runs on the test's thread. It reads
    // exactly sent.size() bytes with a 2000 wait, which is none when no greeting is expected.
    auto service = std::async(std::launch::async, [&] {
        if (!peer_.Accept()) return std::string("<no connection>");
        const std::string got = peer_.Read(c.sent.size(), 2000);
        if (!c.answer.empty()) peer_.Write(c.answer);
        return got;
    });
    EXPECT_EQ(testsupport::OpenTcpLink(engine()), c.result == 0) << c.what;
    EXPECT_EQ(service.get(), c.sent) << c.what;
    EXPECT_EQ(engine().Link().IsConnected(), c.result == 0) << c.what;
}

// Only the answer \x05 accepts the greeting, while \x06 or no answer fails the open and leaves no
// connection. VELTA_ID 0 sends nothing, and the open succeeds without any answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, GreetingTest,
    ::testing::Values(GreetingCase{"accepted", "KASSA-7", "KASSA-7", "\x05", 0},
                      GreetingCase{"refused with another byte", "KASSA-7", "KASSA-7", "\x06", -1},
                      GreetingCase{"no answer", "KASSA-7", "KASSA-7", "", -1},
                      GreetingCase{"VELTA_ID 0 means no greeting", "0", "", "", 0}));

// With both settings empty, the address and port come from the addr_ip and port_ip tags.
TEST_F(ConnectTest, AddressAndPortFallBackToRequestTags) {
    engine().Settings()["ADDR_IP"] = "";
    engine().Settings()["PORT_IP"] = "";
    tags_.Add("addr_ip", "127.0.0.1", 0, Tags::TAG_RAW);
    tags_.Add("port_ip", std::to_string(peer_.port()), 0, Tags::TAG_RAW);
    EXPECT_TRUE(testsupport::OpenTcpLink(engine()));
    EXPECT_TRUE(peer_.Accept());
}

TEST_F(ConnectTest, RefusedConnectionFailsAndLeavesNoLink) {
    engine().Settings()["ADDR_IP"] = "127.0.0.1";
    engine().Settings()["PORT_IP"] = std::to_string(testsupport::ClosedPort());
    EXPECT_FALSE(testsupport::OpenTcpLink(engine()));
    EXPECT_FALSE(engine().Link().IsConnected());
}

// With NOTIMESYNC 0 the frame is the day, the month and a four-digit year, then byte 0x1B, then
// hours:minutes. With 1 the frame is ER. Both calls return 0.
TEST_F(ConnectTest, TimeSyncAnswersDateAndTimeUnlessRefused) {
    ConnectToPeer();
    engine().Settings()["NOTIMESYNC"] = "0";
    EXPECT_EQ(engine().Connector().SyncPPADTime(), 0);
    EXPECT_TRUE(std::regex_match(peer_.ReadFrame(), std::regex("[0-3][0-9][01][0-9]20[0-9]{2}\x1b[0-2][0-9]:[0-5][0-9]")));
    engine().Settings()["NOTIMESYNC"] = "1";
    EXPECT_EQ(engine().Connector().SyncPPADTime(), 0);
    EXPECT_EQ(peer_.ReadFrame(), "ER");
}

// Texts convert only when OPCHARSET is exactly UTF-8; an unset or lowercase value leaves them
// unchanged.
TEST_F(ConnectTest, OperatorTextsFollowOpcharset) {
    const std::string text = ri::Texts::PinPadSilent.str();
    EXPECT_EQ(engine().Link().Encoding(text), text);  // not set
    engine().Settings()["OPCHARSET"] = "utf-8";
    EXPECT_EQ(engine().Link().Encoding(text), text);  // only the exact spelling converts
    engine().Settings()["OPCHARSET"] = "UTF-8";
    EXPECT_EQ(engine().Link().Encoding(text), "Пин-пад не отвечает");
}

// The port keeps parity 2, seven data bits and two stop bits as set, while the pseudo-terminal can
// show only CSTOPB and the 9600 speed.
TEST_F(ConnectTest, SerialLinkOpensWithTheLineSettings) {
    testsupport::SerialPeer pty;
    engine().Settings()["PORT"] = pty.path();
    engine().Settings()["STOP"] = "2";
    engine().Settings()["PARITY"] = "2";
    engine().Settings()["BYTE"] = "7";
    engine().Settings()["SPEED"] = "9600";
    ASSERT_TRUE(testsupport::OpenSerialLink(engine(), -1));

    const ri::COMPort* port = &SerialPort(engine());
    EXPECT_EQ(port->GetPortName(), pty.path());
    EXPECT_EQ(port->GetPortParity(), 2);
    EXPECT_EQ(port->GetPortData(), 7);
    EXPECT_EQ(port->GetPortStop(), 2);
    // A master reports its slave's settings; a pseudo-terminal always keeps
    // eight data bits without parity, so only stop bits and speed show there.
    termios t{};
    ASSERT_EQ(tcgetattr(pty.pty().MasterDescriptor(), &t), 0);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));

    // A framed exchange over the line.
    EXPECT_EQ(engine().Link().SendMsg("PING:"), 0);
    EXPECT_EQ(pty.ReadFrame(), "PING:");
    pty.WriteFrame("ENDTR");
    EXPECT_EQ(engine().Link().WaitMessage(10, 5), "ENDTR");
}

// A timeout argument other than -1 replaces TIMEOUT, so 3000 wins over 1000. After ShutDown,
// reopening with -1 goes back to the setting.
TEST_F(ConnectTest, SerialTimeoutArgumentOverridesTheSetting) {
    testsupport::SerialPeer pty;
    engine().Settings()["PORT"] = pty.path();
    engine().Settings()["TIMEOUT"] = "1000";
    ASSERT_TRUE(testsupport::OpenSerialLink(engine(), 3000));
    const ri::COMPort* port = &SerialPort(engine());
    EXPECT_EQ(port->GetPortTimeout(), 3000);
    engine().Link().ShutDown();
    ASSERT_TRUE(testsupport::OpenSerialLink(engine(), -1));
    EXPECT_EQ(SerialPort(engine()).GetPortTimeout(), 1000);
}

// The port path names a file that does not exist under the test's installation, so the open fails.
TEST_F(ConnectTest, SerialOpenFailureLeavesNoLink) {
    engine().Settings()["PORT"] = install_.Root() / "no-such-tty";
    EXPECT_FALSE(testsupport::OpenSerialLink(engine(), -1));
    EXPECT_FALSE(engine().Link().IsConnected());
}

}  // namespace
