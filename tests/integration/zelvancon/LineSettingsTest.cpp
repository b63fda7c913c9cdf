// The serial line as the client sets it from "zudorur.ini": the test plays
// the terminal on the other side of a pseudo-terminal and looks at the line's
// settings while the client holds it open. A pseudo-terminal keeps speed and
// stop bits but forces 8 data bits without parity; the data bits show in
// the one pairing the line refuses: 5 data bits take no two stop bits.
#include <termios.h>

#include <future>

#include "Pty.h"
#include "TillFixture.h"

namespace zelvancontest {
namespace {

struct LineCase {
    const char* name;
    std::string lines;
    speed_t speed;
    bool twoStopBits;
    bool opens = true;  // false: the line refuses the settings
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineSettings : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSettings, AreThoseOfTheConfiguration) {
    const LineCase& c = GetParam();
    serialtest::Pty pty;
    Till till;
    till.Configure("PORT=" + pty.path() + "\n" + c.lines);
    auto client = std::async(std::launch::async, [&till] { return till.Run({"/o1", "/a100"}); });
    if (!c.opens) {
        EXPECT_EQ(client.get(), 0);
        EXPECT_TRUE(pty.MasterEmpty());
        EXPECT_EQ(till.VarEnv()["RESPONSE_CODE"], "999");
        return;
    }

    const std::string start = pty.ReadFrame(30000);
    EXPECT_EQ(start.substr(0, 4), "1" + kEsc + "1" + kEsc);
    const termios line = pty.SlaveSettings();
    pty.WriteFrame("ENDTR");
    EXPECT_EQ(pty.ReadFrame(30000), "OK");
    EXPECT_EQ(client.get(), 0);

    EXPECT_EQ(cfgetospeed(&line), c.speed);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.twoStopBits);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineSettings,
    ::testing::Values(LineCase{"Defaults", "", B115200, false},
                      LineCase{"Speed14400Stop2Byte7Parity", "SPEED=14400\nSTOP=2\nBYTE=7\nPARITY=2\n", B19200, true},
                      LineCase{"Speed56000Stop15", "SPEED=56000\nSTOP=1.5\n", B57600, false},
                      LineCase{"Speed256000Stop12", "SPEED=256000\nSTOP=12\n", B115200, false},
                      LineCase{"Speed128000Stop21", "SPEED=128000\nSTOP=21\n", B115200, false},
                      LineCase{"Speed9600", "SPEED=9600\n", B9600, false},
                      LineCase{"Byte9IsEightWithTwoStopBits", "BYTE=9\nSTOP=2\n", B115200, true},
                      LineCase{"Byte5TakesNoTwoStopBits", "BYTE=5\nSTOP=2\n", B115200, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvancontest
