/*
 * Checks three things about serial devices. It checks how port names map to device paths, and how
 * a SerialLine becomes termios flags. It also checks that speeds set through a pseudo-terminal
 * read back on its slave side, and that an unopened device refuses every call. SerialDevicePath is
 * a function of the name and a folder, so its cases are built from a temporary folder and a link
 * placed in it.
 */
#include "platform/SerialDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Pty.h"
#include "TempDir.h"
#include "platform/Termios2.h"

using platform::SerialDevice;
using platform::SerialDevicePath;
using serialtest::Pty;

TEST(SerialDevicePath, NamesToDevices) {
    testsupport::TempDir dir;
    const std::string folder = dir.dir();
    // The link makes ttyCOM3 exist in the folder, so COM3 resolves to it instead of the numbered
    // name. COMn otherwise gives ttyS(n-1), so COM12 gives ttyS11.
    std::filesystem::create_symlink("/dev/null", dir / "ttyCOM3");
    struct Case {
        std::string name;
        std::string path;
    };
    // Backslash and forward-slash device prefixes both work, and absolute paths pass through
    // unchanged. Lower case, a missing or non-numeric number, trailing characters and relative
    // paths all yield an empty string. COM0 has no ttyS number and maps to ttyCOM0.
    const Case cases[] = {
        {"COM1", folder + "ttyS0"},
        {"COM3", folder + "ttyCOM3"},             // pinned name wins
        {"\\\\.\\COM3", folder + "ttyCOM3"},
        {"//./COM3", folder + "ttyCOM3"},
        {"\\\\.\\COM12", folder + "ttyS11"},
        {"//./COM255", folder + "ttyS254"},
        {"COM0", folder + "ttyCOM0"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/4", "/dev/pts/4"},
        // A link anywhere, as a user without root makes one.
        {folder + "ttyTERMINAL", folder + "ttyTERMINAL"},
        {"//./COM", ""},
        {"COMX", ""},
        {"COM", ""},
        {"\\\\.\\COM", ""},
        {"COM1x", ""},
        {"com1", ""},
        {"ttyS0", ""},
        {"../COM1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SerialDevicePath(c.name, folder), c.path) << c.name;
}

TEST(SerialDevice, CustomSpeedsReadBack) {
    // Each speed gets a fresh pty and device. Speeds such as 250000 and 31250 have no termios
    // constant, so reading them back through termios2 on the slave shows the custom rate reached
    // the driver.
    for (unsigned speed : {250000u, 31250u, 9600u, 115200u, 1000000u}) {
        Pty pty;
        SerialDevice dev;
        ASSERT_TRUE(dev.Open(pty.path()));
        platform::SerialLine line;
        ASSERT_TRUE(dev.GetLine(&line));
        line.baud = speed;
        ASSERT_TRUE(dev.SetLine(line)) << speed;
        unsigned back = 0;
        ASSERT_TRUE(platform::termios2::GetSpeed(pty.slave(), &back));
        EXPECT_EQ(back, speed);
        ASSERT_TRUE(dev.GetLine(&line));
        EXPECT_EQ(line.baud, speed);
    }
}

TEST(SerialDevice, ComposeLine) {
    struct Case {
        platform::SerialLine line;
        tcflag_t size;
        bool parity, odd, stopBit;
        speed_t speed;  // B0: no constant, set as a custom rate afterwards
    };
    // Fields are baud, data bits, parity and stop bits. Parity 1 sets PARODD and 2 leaves it
    // clear, and stop bits 1 sets CSTOPB, accepted only with five data bits.
    const Case cases[] = {
        {{9600, 8, 0, 0}, CS8, false, false, false, B9600},
        {{4800, 7, 1, 0}, CS7, true, true, false, B4800},
        {{921600, 7, 2, 2}, CS7, true, false, true, B921600},
        {{250000, 6, 0, 2}, CS6, false, false, true, B0},
        {{300, 5, 2, 1}, CS5, true, false, true, B300},
    };
    // Refused are stop bits 1 with eight data bits, 2 with five, data bits outside 5 to 8, parity
    // outside 0 to 2, stop bits 3 and baud 0.
    const platform::SerialLine refused[] = {
        {9600, 8, 0, 1}, {9600, 5, 0, 2}, {9600, 4, 0, 0}, {9600, 9, 0, 0},
        {9600, 8, 3, 0}, {9600, 8, -1, 0}, {9600, 8, 0, 3}, {0, 8, 0, 0},
    };
    for (const platform::SerialLine& line : refused) {
        termios t{};
        bool custom = false;
        EXPECT_FALSE(platform::ComposeLine(line, &t, &custom))
            << line.baud << " " << line.dataBits << line.parity << line.stopBits;
    }
    for (const Case& c : cases) {
        termios t{};
        // Start from a cooked line with flow control, as a fresh device has.
        t.c_iflag = ICRNL | IXON | IXOFF;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ICANON | ECHO | ISIG;
        t.c_cflag = CS8 | CRTSCTS | HUPCL;
        // custom starts as the opposite of the expected result, so the check below proves
        // ComposeLine writes the flag both ways.
        bool custom = c.speed != B0;
        const std::string what = std::to_string(c.line.baud) + " " + std::to_string(c.line.dataBits) +
                                 std::to_string(c.line.parity) + std::to_string(c.line.stopBits);
        ASSERT_TRUE(platform::ComposeLine(c.line, &t, &custom)) << what;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << what;
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity) << what;
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd) << what;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBit) << what;
        EXPECT_EQ(custom, c.speed == B0) << what;
        // Hardware flow control is cleared while CLOCAL, CREAD and HUPCL end up set; the checks
        // after it show the cooked input, output and local settings made raw.
        EXPECT_EQ(t.c_cflag & (CRTSCTS | CLOCAL | CREAD | HUPCL), tcflag_t(CLOCAL | CREAD | HUPCL)) << what;
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF), 0u) << what;
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << what;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << what;
        if (c.speed != B0) {
            EXPECT_EQ(cfgetospeed(&t), c.speed) << what;
            EXPECT_EQ(cfgetispeed(&t), c.speed) << what;
        }
    }
}

TEST(SerialDevice, ClosedDeviceRefusesEverything) {
    SerialDevice dev;
    char buf[4];
    platform::SerialLine line;
    platform::SerialTimeouts t;
    EXPECT_FALSE(dev.IsOpen());
    // An empty path fails too, and Read and Write report -1 rather than zero.
    EXPECT_FALSE(dev.Open(""));
    EXPECT_FALSE(dev.GetLine(&line));
    EXPECT_FALSE(dev.SetLine(line));
    EXPECT_FALSE(dev.GetTimeouts(&t));
    EXPECT_FALSE(dev.SetTimeouts(t));
    EXPECT_EQ(dev.Read(buf, 4), -1);
    EXPECT_EQ(dev.Write("ab", 2), -1);
    EXPECT_FALSE(dev.Purge());
    EXPECT_FALSE(dev.ClearErrors());
    EXPECT_FALSE(dev.SetModemLine(platform::ModemLine::Rts, true));
}
