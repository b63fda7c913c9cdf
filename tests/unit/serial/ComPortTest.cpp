/*
 * Tests ri::COMPort, a serial port class with Windows-style port names and COMMTIMEOUTS records,
 * against pseudo-terminals from Pty. Most tests open a port on a pty slave with OpenOn. They feed
 * it from the master side with Pty::Write, or with a LateWriter that writes after a delay, and
 * they read the timeout record back with GetTimeouts. Recv's mode number picks a timeout record,
 * applied only when the mode differs from the last one applied; opening sets the record from the
 * port timeout and resets that memory, and ReceiveAvailable clears it too. Further tests cover the
 * name rules, OpenPort's failure codes, exclusive access, Send's write timeout, Receive's size
 * limit, Purge, the modem lines and GetList.
 */
#include "ri/ComPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Pty.h"
#include "TempDir.h"
#include "ri/Exception.h"

using namespace std::chrono_literals;
using ri::COMMTIMEOUTS;
using ri::COMPort;
using ri::MAXDWORD;
using serialtest::LateWriter;
using serialtest::Pty;

namespace {

// Opens port, with the line settings it holds, on the slave of pty.
void OpenOn(COMPort& port, const Pty& pty) {
    // The ASSERT returns from this helper only, so the calling test goes on, already marked as
    // failed.
    port.SetPortName(pty.path());
    ASSERT_EQ(port.OpenPort(), 0);
}

bool SameRecord(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
    return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
           a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
           a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
           a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
           a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

// The arguments come in field order: read interval, read multiplier, read constant, write
// multiplier, write constant.
COMMTIMEOUTS Record(ri::DWORD i, ri::DWORD m, ri::DWORD c, ri::DWORD wm, ri::DWORD wc) {
    COMMTIMEOUTS t;
    t.ReadIntervalTimeout = i;
    t.ReadTotalTimeoutMultiplier = m;
    t.ReadTotalTimeoutConstant = c;
    t.WriteTotalTimeoutMultiplier = wm;
    t.WriteTotalTimeoutConstant = wc;
    return t;
}

COMMTIMEOUTS Current(COMPort& port) {
    COMMTIMEOUTS t;
    // EXPECT is used here because ASSERT needs a function returning void.
    EXPECT_TRUE(port.GetTimeouts(&t));
    return t;
}

}  // namespace

TEST(ComPortNames, CorrectNameRules) {
    struct Case {
        const char* name;
        bool correct;
    };
    // Going by the rows, the rules are case-sensitive. COM followed by exactly one character is
    // accepted, and so is any name starting with \\.\COM, //./COM or /dev/tty, even when nothing
    // follows the prefix.
    const Case cases[] = {
        {"COM1", true},          {"COMX", true},          {"COM10", false},
        {"COM", false},          {"com1", false},         {"", false},
        {"\\\\.\\COM10", true},  {"\\\\.\\COM1", true},   {"\\\\.\\COM", true},
        {"\\\\.\\com10", false}, {"//./COM3", true},      {"//./COM", true},
        {"/dev/tty", true},      {"/dev/ttyUSB0", true},  {"/dev/tt", false},
        {"/DEV/TTYS0", false},   {"xCOM1", false},        {"\\\\.\\CO", false},
        {"//./CO", false},       {"//./com3", false},
        // Any other path that names a character device; opening it checks
        // that it is a terminal.
        {"/dev/pts/999999", false}, {"/dev/null", true},   {"/tmp", false},
    };
    for (const Case& c : cases) EXPECT_EQ(COMPort::IsCorrectName(c.name), c.correct) << c.name;
    // A link to a pseudo-terminal in a folder of the user's.
    serialtest::Pty pty;
    testsupport::TempDir dir;
    std::filesystem::create_symlink(pty.path(), dir / "ttyTERMINAL");
    // The link resolves to the pty's character device, so a name outside /dev still passes.
    EXPECT_TRUE(COMPort::IsCorrectName(dir / "ttyTERMINAL"));
}

TEST(ComPortNames, NumberedNames) {
    EXPECT_EQ(COMPort::NameOf(9), "COM9");
    EXPECT_EQ(COMPort::NameOf(12), "\\\\.\\COM12");
    EXPECT_EQ(COMPort::NameOf(1), "COM1");
    EXPECT_EQ(COMPort::NameOf(10), "\\\\.\\COM10");
}

TEST(ComPortNames, NumberedConstructorThrowsMinusOneWhenThePortIsMissing) {
    // Going by the skip, port 9 would be /dev/ttyCOM9 or /dev/ttyS8, the ttyS numbers starting at
    // zero.
    if (std::filesystem::exists("/dev/ttyCOM9") || std::filesystem::exists("/dev/ttyS8"))
        GTEST_SKIP() << "this machine has a ninth serial port";
    try {
        COMPort port(9);
        FAIL() << "no exception";
    } catch (int code) {
        EXPECT_EQ(code, -1);
    }
}

TEST(ComPortSettings, Defaults) {
    COMPort port;
    EXPECT_EQ(port.GetPortName(), "");
    EXPECT_EQ(port.GetPortBaud(), 9600);
    EXPECT_EQ(port.GetPortData(), 8);
    EXPECT_EQ(port.GetPortParity(), 0);
    EXPECT_EQ(port.GetPortStop(), 0);
    EXPECT_EQ(port.GetPortTimeout(), -1);
    EXPECT_FALSE(port.IsOpen());
    // A null name is kept as empty.
    port.SetPortName(static_cast<const char*>(nullptr));
    EXPECT_EQ(port.GetPortName(), "");
    port.SetPortName("COM3");
    EXPECT_EQ(port.GetPortName(), "COM3");
}

// A settings file in memory with the two reads the port uses.
struct SettingsFile {
    // Maps section name to key to value.
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string GetStr(const std::string& section, const std::string& key, const std::string& def) {
        auto s = sections.find(section);
        if (s == sections.end() || !s->second.count(key)) return def;
        return s->second.at(key);
    }
    // Reads the Settings section only; a missing or empty value gives def, and anything else goes
    // through std::stoi.
    int GetMainInt(const std::string& key, long def) {
        const std::string v = GetStr("Settings", key, "");
        return v.empty() ? static_cast<int>(def) : std::stoi(v);
    }
};

TEST(ComPortSettings, SetUpFromSettingsFile) {
    COMPort port;
    // A null settings object is refused with -1.
    EXPECT_EQ(port.SetUp(static_cast<SettingsFile*>(nullptr), "Monitor"), -1);
    SettingsFile file;
    file.sections["Settings"] = {{"Baud", "115200"}, {"Data", "7"}, {"Parity", "2"}};
    EXPECT_EQ(port.SetUp(&file, "Monitor"), -1);  // no name: nothing changes
    EXPECT_EQ(port.GetPortBaud(), 9600);
    // The named section supplies Port only; its Baud of 300 loses to the Settings value, and SetUp
    // leaves the port closed.
    file.sections["Monitor"] = {{"Port", "COM4"}, {"Baud", "300"}};
    EXPECT_EQ(port.SetUp(&file, "Monitor"), 0);
    EXPECT_EQ(port.GetPortName(), "COM4");
    EXPECT_EQ(port.GetPortBaud(), 115200);  // line settings come from the main section
    EXPECT_EQ(port.GetPortData(), 7);
    EXPECT_EQ(port.GetPortParity(), 2);
    EXPECT_EQ(port.GetPortStop(), 0);
    EXPECT_FALSE(port.IsOpen());
}

TEST(ComPortOpen, FailureCodesLeaveThePortClosed) {
    Pty pty;
    struct Case {
        const char* what;
        std::string name;
        int baud, data, parity, stop;
        int code;
    };
    // The codes are -1 for name or device errors, -2 for a device that is no terminal, -3 for
    // parity (checked before stop bits), -4 for stop bits, and -5 for data bits, speed and their
    // combinations. A stop value of 1 means one and a half bits.
    const Case cases[] = {
        {"empty name", "", 9600, 8, 0, 0, -1},
        {"missing device", "/dev/orvan-no-such-port", 9600, 8, 0, 0, -1},
        {"name without a device", "COMX", 9600, 8, 0, 0, -1},
        {"not a terminal", "/dev/null", 9600, 8, 0, 0, -2},
        {"parity before stop bits", pty.path(), 9600, 8, 3, 5, -3},
        {"negative parity", pty.path(), 9600, 8, -1, 0, -3},
        {"stop bits", pty.path(), 9600, 8, 0, 5, -4},
        {"data bits", pty.path(), 9600, 9, 0, 0, -5},
        {"one and a half stop bits need 5 data bits", pty.path(), 9600, 8, 0, 1, -5},
        {"two stop bits need 6 or more data bits", pty.path(), 9600, 5, 0, 2, -5},
        {"zero speed", pty.path(), 0, 8, 0, 0, -5},
        {"negative speed", pty.path(), -9600, 8, 0, 0, -5},
    };
    for (const Case& c : cases) {
        COMPort port;
        port.SetPortName(c.name);
        port.SetPortBaud(c.baud);
        port.SetPortData(c.data);
        port.SetPortParity(c.parity);
        port.SetPortStop(c.stop);
        EXPECT_EQ(port.OpenPort(), c.code) << c.what;
        EXPECT_FALSE(port.IsOpen()) << c.what;
        // The device is free again for the next opener.
        COMPort next;
        next.SetPortName(pty.path());
        EXPECT_EQ(next.OpenPort(), 0) << c.what;
    }
}

// A pseudo-terminal keeps speed, stop bits and the raw mode (it forces 8 data
// bits without parity); the rest of the line record is checked on its own.
TEST(ComPortOpen, LineSettingsApplied) {
    struct Case {
        int baud, data, stop;
        speed_t speed;
        bool stopBit;
    };
    // Stop 0 leaves CSTOPB clear; 2 sets it, and so does 1, since termios knows only one or two
    // stop bits.
    const Case cases[] = {
        {19200, 8, 0, B19200, false},
        {115200, 8, 2, B115200, true},
        {1200, 5, 1, B1200, true},
    };
    for (const Case& c : cases) {
        Pty pty;
        COMPort port;
        port.SetPortBaud(c.baud);
        port.SetPortData(c.data);
        port.SetPortStop(c.stop);
        OpenOn(port, pty);
        // The settings are read from the slave after OpenPort, so they are the ones the port left
        // behind.
        const termios t = pty.SlaveSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.baud;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBit) << c.baud;
        // Bytes pass unchanged: no line editing, echo, translation or flow control.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.baud;
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), 0u) << c.baud;
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.baud;
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << c.baud;
    }
}

TEST(ComPortOpen, BytesPassUnchangedBothWays) {
    Pty pty;
    COMPort port;
    OpenOn(port, pty);
    // The explicit length of 11 keeps the NUL. The bytes include CR LF, the XON and XOFF codes,
    // ESC, ^C, DEL and 0xFF, and cooked mode or flow control could change any of them.
    const std::string bytes("\x01\x00\x05\r\n\x11\x13\x1b\x03\x7f\xff", 11);
    EXPECT_EQ(port.Send(bytes), 0);
    EXPECT_EQ(pty.Read(bytes.size()), bytes);
    pty.Write(bytes);
    // This waits until the bytes reach the slave; mode 2000 is a 2000 ms total wait.
    ASSERT_TRUE(pty.WaitSlaveInput());
    int error = 1;
    EXPECT_EQ(port.Receive(static_cast<unsigned>(bytes.size()), 2000, &error), bytes);
    EXPECT_EQ(error, 0);
}

TEST(ComPortOpen, OpenOnAnOpenPortKeepsTheHandle) {
    Pty pty;
    COMPort port;
    OpenOn(port, pty);
    // A reopen would reset the timeout record; a marker shows it was not.
    const COMMTIMEOUTS marker = Record(1, 2, 3, 4, 5);
    ASSERT_TRUE(port.SetTimeouts(&marker));
    EXPECT_EQ(port.OpenPort(), 0);
    EXPECT_TRUE(SameRecord(Current(port), marker));
}

TEST(ComPortOpen, TimeoutsAtOpen) {
    struct Case {
        int timeout;
        ri::DWORD constant;
    };
    // Timeouts of -1 and 0 both leave every field 0; 500 sets the read and write constants to 500.
    for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{500, 500}}) {
        Pty pty;
        COMPort port;
        port.SetPortTimeout(c.timeout);
        OpenOn(port, pty);
        EXPECT_TRUE(SameRecord(Current(port), Record(0, 0, c.constant, 0, c.constant))) << c.timeout;
    }
}

TEST(ComPortOpen, ExclusiveAccess) {
    Pty pty;
    COMPort first;
    OpenOn(first, pty);
    COMPort second;
    second.SetPortName(pty.path());
    // The second opener is refused while the first holds the device, and it succeeds once the
    // first closes.
    EXPECT_EQ(second.OpenPort(), -1);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(first.ClosePort(), 0);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.OpenPort(), 0);
}

TEST(ComPortOpen, CustomSpeed) {
    Pty pty;
    COMPort port;
    // 250000 has no standard termios B constant, so cfgetospeed cannot show it; the probe reads
    // the setting the pty kept after the port closed.
    port.SetPortBaud(250000);
    OpenOn(port, pty);
    platform::SerialDevice probe;  // reads the speed back through the same interface
    ASSERT_TRUE(port.ClosePort() == 0 && probe.Open(pty.path()));
    platform::SerialLine line;
    ASSERT_TRUE(probe.GetLine(&line));
    EXPECT_EQ(line.baud, 250000u);
}

TEST(ComPortSend, EmptyWritesNothingAndClosedFails) {
    Pty pty;
    COMPort port;
    unsigned written = 77;
    // On a closed port Send fails with -1, whatever the length.
    EXPECT_EQ(port.Send("abc", 3, &written), -1);
    EXPECT_EQ(port.Send(std::string()), -1);
    OpenOn(port, pty);
    // A zero length on an open port succeeds, sets written to 0 and sends nothing, as MasterEmpty
    // confirms.
    EXPECT_EQ(port.Send("abc", 0, &written), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(port.Send(std::string()), 0);
    EXPECT_TRUE(pty.MasterEmpty());
    EXPECT_EQ(port.Send("abc", 3, &written), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(pty.Read(3), "abc");
}

TEST(ComPortSend, WriteTimeoutEndsABlockedWrite) {
    Pty pty;  // the peer never reads, so the line fills up
    COMPort port;
    // A timeout of 100 gives a 100 ms write total, as TimeoutsAtOpen shows.
    port.SetPortTimeout(100);
    OpenOn(port, pty);
    const std::string big(4 * 1024 * 1024, 'x');
    unsigned written = 0;
    // 4 MiB is enough to block, so Send gives -1 after the wait, with written counting the part
    // that went out.
    EXPECT_EQ(port.Send(big.data(), static_cast<unsigned>(big.size()), &written), -1);
    EXPECT_LT(written, big.size());
}

TEST(ComPortRecv, ReceiveBufferLimit) {
    Pty pty;
    COMPort port;
    OpenOn(port, pty);
    pty.Write("data");
    ASSERT_TRUE(pty.WaitSlaveInput());
    int error = 5;
    // Counts of 10240 and up return empty at once and leave error untouched. 10239 is the largest
    // count accepted, which leaves room for the zero that Recv adds after the bytes.
    EXPECT_EQ(port.Receive(10240, -5, &error), "");
    EXPECT_EQ(error, 5);
    EXPECT_EQ(port.Receive(20000, -5, &error), "");
    EXPECT_EQ(error, 5);
    EXPECT_EQ(port.Receive(10239, -5, &error), "data");
    EXPECT_EQ(error, 0);
}

TEST(ComPortRecv, LargestReceiveFillsTheBuffer) {
    Pty pty;
    COMPort port;
    OpenOn(port, pty);
    std::string bytes(10239, '\0');
    // Byte values step by 7, zeros included, so a lost byte, a moved byte or a cut at a NUL would
    // show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    LateWriter writer(pty, bytes, 0ms);
    int error = 1;
    // All 10239 bytes come back in one Receive under a 2000 ms total.
    EXPECT_EQ(port.Receive(10239, 2000, &error), bytes);
    EXPECT_EQ(error, 0);
}

TEST(ComPortRecv, ModeTable) {
    struct Case {
        long mode;
        COMMTIMEOUTS expected;
    };
    // Modes -1 to -6 each have a fixed record. Modes 0, -7 and -1000 get the at-once record of -5,
    // and a positive mode N sets the read and write constants to N.
    const Case cases[] = {
        {-1, Record(100, 10, 1000, 0, 0)},         {-2, Record(10, 10, 300, 0, 0)},
        {-3, Record(20, 10, 300, 0, 0)},           {-4, Record(10, 10, 3000, 0, 0)},
        {-5, Record(MAXDWORD, 0, 0, 0, 0)},        {-6, Record(MAXDWORD, 0, 0, 100, 1000)},
        {0, Record(MAXDWORD, 0, 0, 0, 0)},         {-7, Record(MAXDWORD, 0, 0, 0, 0)},
        {-1000, Record(MAXDWORD, 0, 0, 0, 0)},     {250, Record(MAXDWORD, 0, 250, 0, 250)},
        {1, Record(MAXDWORD, 0, 1, 0, 1)},
    };
    for (const Case& c : cases) {
        Pty pty;
        COMPort port;
        // The open-time record is (0, 0, 700, 0, 700), unlike every row, so each change shows.
        port.SetPortTimeout(700);  // the open-time record differs from every row
        OpenOn(port, pty);
        // The byte is there already, so even the slow modes return at once.
        pty.Write("z");
        ASSERT_TRUE(pty.WaitSlaveInput());
        char buf[2] = {'?', '?'};
        EXPECT_EQ(port.Recv(buf, 1, c.mode), 1) << c.mode;
        EXPECT_EQ(buf[0], 'z');
        // Recv writes a zero after the bytes it reads, so the buffer needs one byte more than the
        // count.
        EXPECT_EQ(buf[1], '\0');
        const COMMTIMEOUTS now = Current(port);
        // Mode 0 is the mode a fresh port starts with, so it changes nothing.
        const COMMTIMEOUTS expected = c.mode == 0 ? Record(0, 0, 700, 0, 700) : c.expected;
        EXPECT_TRUE(SameRecord(now, expected)) << c.mode;
    }
}

TEST(ComPortRecv, SameModeIsAppliedOnce) {
    Pty pty;
    COMPort port;
    OpenOn(port, pty);
    char buf[16];
    // The first read in mode -5 applies its record and returns 0 on the silent line.
    EXPECT_EQ(port.Recv(buf, 8, -5), 0);
    EXPECT_TRUE(SameRecord(Current(port), Record(MAXDWORD, 0, 0, 0, 0)));
    // A record set in between survives a second read in the same mode ...
    const COMMTIMEOUTS marker = Record(MAXDWORD, 0, 0, 9, 9);
    ASSERT_TRUE(port.SetTimeouts(&marker));
    EXPECT_EQ(port.Recv(buf, 8, -5), 0);
    EXPECT_TRUE(SameRecord(Current(port), marker));
    // ... and a different mode replaces it.
    EXPECT_EQ(port.Recv(buf, 8, -6), 0);
    EXPECT_TRUE(SameRecord(Current(port), Record(MAXDWORD, 0, 0, 100, 1000)));
}

TEST(ComPortRecv, ReopenAppliesTheModeAgain) {
    Pty pty;
    COMPort port;
    OpenOn(port, pty);
    char buf[16];
    EXPECT_EQ(port.Recv(buf, 8, -5), 0);
    port.ClosePort();
    // Reopening restores the open-time record, all zero for timeout -1, and forgets the last mode.
    ASSERT_EQ(port.OpenPort(), 0);
    EXPECT_TRUE(SameRecord(Current(port), Record(0, 0, 0, 0, 0)));
    // Without this the read would run under the open-time record and, with
    // no timeout set, wait for ever.
    EXPECT_EQ(port.Recv(buf, 8, -5), 0);
    EXPECT_TRUE(SameRecord(Current(port), Record(MAXDWORD, 0, 0, 0, 0)));
}

TEST(ComPortRecv, FailuresReturnMinusOne) {
    Pty pty;
    COMPort port;
    char buf[4];
    EXPECT_EQ(port.Recv(buf, 3, -5), -1);  // closed: the mode cannot be applied
    int error = 0;
    // Receive reports the failure through error as -1 and returns empty.
    EXPECT_EQ(port.Receive(3, -5, &error), "");
    EXPECT_EQ(error, -1);
    COMMTIMEOUTS t;
    EXPECT_FALSE(port.GetTimeouts(&t));
    EXPECT_FALSE(port.SetTimeouts(&t));
    OpenOn(port, pty);
    // A null buffer fails even on an open port.
    EXPECT_EQ(port.Recv(nullptr, 3, -5), -1);
    EXPECT_FALSE(port.SetTimeouts(nullptr));
}

TEST(ComPortRecv, HungUpLineFails) {
    Pty pty;
    COMPort port;
    OpenOn(port, pty);
    // Closing the master hangs the line up, and Receive then reports -1 rather than an empty read
    // with error 0.
    pty.CloseMaster();
    int error = 0;
    EXPECT_EQ(port.Receive(10, 200, &error), "");
    EXPECT_EQ(error, -1);
}

// What each kind of read returns; the peer either has written already, writes
// a little later, or stays silent.
TEST(ComPortRecv, ReadResultsByMode) {
    enum class Peer { Before, Later, Silent };
    struct Case {
        const char* what;
        long mode;
        Peer peer;
        unsigned count;
        std::string expected;
    };
    // Reading the rows: -5 returns at once with what is there. A positive mode waits up to that
    // many ms in all, returning fewer bytes if that is all that came. Interval modes stop when the
    // line goes quiet after data, or when the count is reached. A timeout with nothing read still
    // leaves error 0.
    const Case cases[] = {
        {"at once: what has arrived", -5, Peer::Before, 100, "hello"},
        {"at once: nothing yet", -5, Peer::Silent, 100, ""},
        {"at once, write timeouts", -6, Peer::Before, 100, "hello"},
        {"total constant: silent line", 300, Peer::Silent, 5, ""},
        {"total constant: bytes arriving in time", 1500, Peer::Later, 5, "hello"},
        {"total constant: fewer bytes than asked", 300, Peer::Before, 50, "hello"},
        {"interval: bytes then silence", -2, Peer::Before, 50, "hello"},
        {"interval: silent line", -3, Peer::Silent, 5, ""},
        {"interval: count reached", -1, Peer::Before, 3, "hel"},
    };
    for (const Case& c : cases) {
        Pty pty;
        COMPort port;
        OpenOn(port, pty);
        if (c.peer == Peer::Before) {
            pty.Write("hello");
            ASSERT_TRUE(pty.WaitSlaveInput());
        }
        int error = 1;
        std::string got;
        {
            // Scoped to this block, so any LateWriter is gone before the checks and before the
            // next pty.
            std::optional<LateWriter> writer;
            if (c.peer == Peer::Later) writer.emplace(pty, "hello", 50ms);
            got = port.Receive(c.count, c.mode, &error);
        }
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(error, 0) << c.what;
    }
}

TEST(ComPortRecv, FirstByteRecordWaitsForTheFirstByteOnly) {
    Pty pty;
    COMPort port;
    OpenOn(port, pty);
    char buf[64];
    ASSERT_EQ(port.Recv(buf, 0, -5), 0);  // settle the mode so the record below stays
    // With the interval and the read multiplier at MAXDWORD, the constant bounds only the wait for
    // the first byte; once bytes are there, the read returns at once.
    const COMMTIMEOUTS firstByte = Record(MAXDWORD, MAXDWORD, 1500, 0, 0);
    ASSERT_TRUE(port.SetTimeouts(&firstByte));
    {
        LateWriter writer(pty, "abc", 50ms);
        std::string got;
        // The bytes may come in more than one piece; each read returns what
        // is there once something is.
        while (got.size() < 3) {
            const int n = port.Recv(buf, 60, -5);
            ASSERT_GT(n, 0);
            got.append(buf, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(got, "abc");
    }
    const COMMTIMEOUTS shortWait = Record(MAXDWORD, MAXDWORD, 100, 0, 0);
    ASSERT_TRUE(port.SetTimeouts(&shortWait));
    // On a silent line the 100 ms wait ends with 0.
    EXPECT_EQ(port.Recv(buf, 60, -5), 0);
}

TEST(ComPortRecv, ReceiveAvailableWaitsForTheFirstByteThenTakesWhatIsThere) {
    Pty pty;
    COMPort port;
    OpenOn(port, pty);
    int error = 1;
    std::string none;
    // The arguments are the string to append to, the most bytes to take, the wait in ms, and
    // error; a silent line gives 0 after the wait, with error 0.
    EXPECT_EQ(port.ReceiveAvailable(none, 10, 50, &error), 0u);  // silent line
    EXPECT_EQ(none, "");
    EXPECT_EQ(error, 0);
    {
        // Each piece goes behind what the string holds.
        LateWriter writer(pty, "abc", 50ms);
        std::string got = ">";
        while (got.size() < 4) ASSERT_GT(port.ReceiveAvailable(got, 10, 2000, &error), 0u);
        EXPECT_EQ(got, ">abc");
    }
    {
        // Larger than Receive's buffer, taken as it stands.
        const std::string big(20000, 'z');
        // 20000 bytes exceed Receive's limit of 10239, but ReceiveAvailable takes them.
        LateWriter writer(pty, big, 0ms);
        std::string got;
        while (got.size() < big.size())
            ASSERT_GT(port.ReceiveAvailable(got, unsigned(big.size() - got.size()), 2000, &error), 0u);
        EXPECT_EQ(got, big);
    }
    // The next Recv applies its mode again.
    char buf[8];
    // Mode 0 would change nothing on a fresh port, but ReceiveAvailable cleared the remembered
    // mode, so the at-once record is set again.
    EXPECT_EQ(port.Recv(buf, 4, 0), 0);
    EXPECT_TRUE(SameRecord(Current(port), Record(MAXDWORD, 0, 0, 0, 0)));
    port.ClosePort();
    std::string kept = "kept";
    // On a closed port ReceiveAvailable returns 0, leaves the string as it was and reports -1.
    EXPECT_EQ(port.ReceiveAvailable(kept, 10, 0, &error), 0u);
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(error, -1);
}

TEST(ComPortRecv, LargestTotalsWaitWithoutLimit) {
    Pty pty;
    COMPort port;
    OpenOn(port, pty);
    // The buffer is one byte over the count, for the zero that Recv appends.
    std::vector<char> buf(5001);
    ASSERT_EQ(port.Recv(buf.data(), 0, -5), 0);
    // An interval of 0 turns the interval timeout off, and every total is MAXDWORD, so the read
    // waits until all 5000 bytes arrive and Send still completes.
    const COMMTIMEOUTS longest = Record(0, MAXDWORD, MAXDWORD, MAXDWORD, MAXDWORD);
    ASSERT_TRUE(port.SetTimeouts(&longest));
    const std::string bytes(5000, 'q');
    LateWriter writer(pty, bytes, 20ms);
    EXPECT_EQ(port.Recv(buf.data(), 5000, -5), 5000);
    EXPECT_EQ(std::string(buf.data(), 5000), bytes);
    EXPECT_EQ(port.Send(bytes), 0);
}

TEST(ComPortPurge, DiscardsPendingInput) {
    Pty pty;
    COMPort port;
    OpenOn(port, pty);
    pty.Write("stale bytes");
    ASSERT_TRUE(pty.WaitSlaveInput());
    // Purge drops the bytes already waiting; the at-once read then finds nothing, and later bytes
    // arrive as usual.
    EXPECT_EQ(port.Purge(), 0);
    int error = 1;
    EXPECT_EQ(port.Receive(100, -5, &error), "");
    EXPECT_EQ(error, 0);
    pty.Write("fresh");
    ASSERT_TRUE(pty.WaitSlaveInput());
    EXPECT_EQ(port.Receive(100, -5, &error), "fresh");
    COMPort closed;
    // On a closed port Purge still returns 0.
    EXPECT_EQ(closed.Purge(), 0);
}

TEST(ComPortLines, FailureThrowsTheFixedTexts) {
    // A pseudo-terminal has no modem lines, so both calls fail there as on a
    // closed port.
    Pty pty;
    COMPort open;
    OpenOn(open, pty);
    COMPort closed;
    // Both lines, both states and both ports throw an ri::Exception with the fixed text.
    for (COMPort* port : {&open, &closed}) {
        for (bool on : {true, false}) {
            try {
                port->rts(on);
                ADD_FAILURE() << "rts did not throw";
            } catch (const ri::Exception& e) {
                EXPECT_EQ(e.What(), "COMPort::rts: Unable to change RTS state");
            }
            try {
                port->dtr(on);
                ADD_FAILURE() << "dtr did not throw";
            } catch (const ri::Exception& e) {
                EXPECT_EQ(e.What(), "COMPort::dtr: Unable to change DTR state");
            }
        }
    }
}

TEST(ComPortList, ListsThePortsThatOpen) {
    testsupport::TempDir dir;
    Pty second, fifth, busy, twelfth;
    namespace fs = std::filesystem;
    fs::create_symlink(second.path(), dir / "ttyS1");     // COM2
    fs::create_symlink(fifth.path(), dir / "ttyCOM5");    // COM5, pinned
    fs::create_symlink(busy.path(), dir / "ttyS6");       // COM7, in use
    fs::create_symlink(twelfth.path(), dir / "ttyS11");   // COM12
    fs::create_symlink(dir / "gone", dir / "ttyS2");      // COM3, dangling
    COMPort user;
    // Holding busy open makes its exclusive open fail during the scan.
    user.SetPortName(busy.path());
    ASSERT_EQ(user.OpenPort(), 0);
    // GetList keeps only the links that open, so the busy port and the dangling link drop out, and
    // here the numbers come back in ascending order.
    EXPECT_EQ(COMPort::GetList(dir.dir()), (std::vector<int>{2, 5, 12}));
}
