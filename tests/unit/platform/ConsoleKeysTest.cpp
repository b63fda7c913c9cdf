// The console keyboard on real pseudo-terminals: key decoding, the two
// terminal modes and their way back (also through signals and exit), and
// reading keys and lines.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "Pty.h"
#include "platform/ConsoleKeys.h"
#include "platform/TerminalRestore.h"

namespace {

using platform::ConsoleKeys;
using platform::ConsoleMode;
using platform::DecodeKey;
namespace VK = platform::VirtualKey;

using serialtest::Pty;

// Waits until the slave side can read what was typed.
bool Arrived(const Pty& pty) { return pty.WaitSlaveInput(); }

bool Same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Settings no mode would make, so that a restore is seen to be exact.
termios Unusual(const Pty& pty) {
    termios t = pty.SlaveSettings();
    t.c_lflag = ICANON | ISIG | ECHOE;
    t.c_iflag &= ~tcflag_t(ICRNL);
    t.c_cc[VMIN] = 3;
    t.c_cc[VTIME] = 7;
    tcsetattr(pty.slave(), TCSANOW, &t);
    return pty.SlaveSettings();
}

TEST(DecodeKey, GivesVirtualKeyCodes) {
    const struct Case {
        const char* bytes;
        int key;
        std::size_t used;
    } cases[] = {
        {"\r", VK::Return, 1}, {"\n", VK::Return, 1}, {"\x7f", VK::Back, 1}, {"\b", VK::Back, 1},
        {"\t", VK::Tab, 1}, {" ", VK::Space, 1}, {"a", 'A', 1}, {"Z", 'Z', 1}, {"7", '7', 1},
        {"\x1b[A", VK::Up, 3}, {"\x1b[B", VK::Down, 3}, {"\x1b[C", VK::Right, 3}, {"\x1b[D", VK::Left, 3},
        {"\x1bOA", VK::Up, 3}, {"\x1b[1;5B", VK::Down, 6}, {"\x1b[3~", VK::Delete, 4},
        {"\x1b[5~", VK::PageUp, 4}, {"\x1b[6~", VK::PageDown, 4}, {"\x1b[H", VK::Home, 3},
        {"\x1b[4~", VK::End, 4}, {"\x1bOP", VK::F1, 3}, {"\x1b[15~", VK::F1 + 4, 5},
        {"\x1b[24~", VK::F1 + 11, 5}, {"\x1b[[A", VK::F1, 4},
        // Escape followed by a key of its own; the rest comes next time.
        {"\x1bq", VK::Escape, 1},
        // No keys: taken and dropped.
        {",", 0, 1}, {"\xd0", 0, 1}, {"\x01", 0, 1}, {"\x1b[Z", 0, 3}, {"\x1b[99~", 0, 5},
        // Only the first key is taken.
        {"ab", 'A', 1}, {"\x1b[Ax", VK::Up, 3},
    };
    for (const auto& c : cases) {
        std::size_t used = 99;
        EXPECT_EQ(DecodeKey(c.bytes, &used), c.key) << c.bytes + (c.bytes[0] == 0x1b);
        EXPECT_EQ(used, c.used) << c.bytes + (c.bytes[0] == 0x1b);
    }
}

TEST(DecodeKey, WaitsForTheRestOfASequenceUnlessNothingMoreComes) {
    for (const std::string start : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[["}) {
        std::size_t used = 99;
        EXPECT_EQ(DecodeKey(start, &used), 0) << start.substr(1);
        EXPECT_EQ(used, 0u) << start.substr(1);
        EXPECT_EQ(DecodeKey(start, &used, true), VK::Escape) << start.substr(1);
        EXPECT_EQ(used, start.size()) << start.substr(1);
    }
    // A "sequence" that never ends is cut, not waited for.
    const std::string garbage = "\x1b[" + std::string(40, '1');
    std::size_t used = 0;
    EXPECT_EQ(DecodeKey(garbage, &used), VK::Escape);
    EXPECT_GT(used, 0u);
    EXPECT_EQ(DecodeKey("", &used, true), 0);
    EXPECT_EQ(used, 0u);
}

TEST(ConsoleMode, GivesBackExactlyWhatItFoundAlsoWhenNested) {
    Pty pty{Pty::Line::Console};
    const termios before = Unusual(pty);
    {
        const ConsoleMode keys(pty.slave(), ConsoleMode::Kind::Keys);
        ASSERT_TRUE(keys.Active());
        const termios inKeys = pty.SlaveSettings();
        EXPECT_FALSE(inKeys.c_lflag & ICANON);
        EXPECT_FALSE(inKeys.c_lflag & ECHO);
        EXPECT_TRUE(inKeys.c_lflag & ISIG);
        EXPECT_EQ(inKeys.c_cc[VMIN], 0);
        {
            const ConsoleMode lines(pty.slave(), ConsoleMode::Kind::Lines);
            const termios inLines = pty.SlaveSettings();
            EXPECT_TRUE(inLines.c_lflag & ICANON);
            EXPECT_TRUE(inLines.c_lflag & ECHO);
            EXPECT_TRUE(inLines.c_iflag & ICRNL);
        }
        EXPECT_TRUE(Same(pty.SlaveSettings(), inKeys));
    }
    EXPECT_TRUE(Same(pty.SlaveSettings(), before));
}

TEST(ConsoleMode, LeavesWhatIsNoTerminalAlone) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        const ConsoleMode mode(fds[0], ConsoleMode::Kind::Keys);
        EXPECT_FALSE(mode.Active());
    }
    close(fds[0]);
    close(fds[1]);
}

// Runs body in a child process; body sets the terminal up and calls hold(),
// after which the test looks at the terminal (look) and ends the child with
// the signal (0: the child calls exit(3)). Checks how the child ended.
void EndChild(const std::function<void(const std::function<void()>& hold)>& body, int signal,
              const std::function<void()>& look) {
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        body([&] {
            if (write(ready[1], "r", 1) != 1) _exit(10);
            char goByte = 0;
            if (read(go[0], &goByte, 1) == 1) std::exit(3);
            _exit(11);
        });
        _exit(12);
    }
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    look();
    if (signal)
        kill(child, signal);
    else
        EXPECT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (signal) {
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);
    }
}

// A child process puts the terminal into key mode and is then ended; the
// terminal must be as it was before.
TEST(ConsoleMode, SignalsAndExitGiveTheTerminalBack) {
    const struct Case {
        const char* name;
        int signal;  // 0: the child calls exit(3)
    } cases[] = {{"SIGINT", SIGINT},   {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT},
                 {"SIGPIPE", SIGPIPE}, {"SIGABRT", SIGABRT}, {"exit", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty{Pty::Line::Console};
        const termios before = Unusual(pty);
        EndChild(
            [&](const auto& hold) {
                // Both nested, as a dialog inside the stop watch has them.
                const ConsoleMode keys(pty.slave(), ConsoleMode::Kind::Keys);
                const ConsoleMode lines(pty.slave(), ConsoleMode::Kind::Lines);
                const ConsoleMode inner(pty.slave(), ConsoleMode::Kind::Keys);
                hold();
            },
            c.signal, [&] { EXPECT_FALSE(pty.SlaveSettings().c_lflag & ICANON); });
        EXPECT_TRUE(Same(pty.SlaveSettings(), before));
    }
}

// A text screen's restorer (a closing sequence, the exit left to the
// program) inside a key mode, both armed in one process: an ending signal
// writes the screen's closing sequence and the terminal ends as the key mode
// found it; a normal exit writes no closing sequence and still gives the
// terminal back.
TEST(TerminalRestore, NestedRestorersEndAsTheFirstFoundIt) {
    const std::string closing = "\x1b[?1049l";
    for (const int signal : {SIGTERM, 0}) {
        SCOPED_TRACE(signal);
        Pty pty{Pty::Line::Console};
        const termios before = Unusual(pty);
        EndChild(
            [&](const auto& hold) {
                const ConsoleMode keys(pty.slave(), ConsoleMode::Kind::Keys);
                termios screen = pty.SlaveSettings();
                screen.c_lflag &= ~tcflag_t(ISIG);
                tcsetattr(pty.slave(), TCSANOW, &screen);
                const platform::TerminalRestore restore(pty.slave(), pty.SlaveSettings(), closing, false);
                hold();
            },
            signal, [] {});
        EXPECT_TRUE(Same(pty.SlaveSettings(), before));
        EXPECT_EQ(pty.TerminalPeer::Read(closing.size(), 500), signal ? closing : "");
    }
}

TEST(ConsoleKeys, PollKeyLooksOnceWithTimeoutZeroAndTakesKeysInOrder) {
    Pty pty{Pty::Line::Console};
    const ConsoleMode mode(pty.slave(), ConsoleMode::Kind::Keys);
    ConsoleKeys keys(pty.slave());
    EXPECT_EQ(keys.PollKey(std::chrono::milliseconds(0)), 0);
    pty.Write("a,\x1b[B\r");
    ASSERT_TRUE(Arrived(pty));
    EXPECT_EQ(keys.PollKey(std::chrono::milliseconds(0)), 'A');
    EXPECT_EQ(keys.PollKey(std::chrono::milliseconds(0)), VK::Down);  // the comma is no key
    EXPECT_EQ(keys.PollKey(std::chrono::milliseconds(0)), VK::Return);
    EXPECT_EQ(keys.PollKey(std::chrono::milliseconds(0)), 0);
    // A lone Escape is a key once nothing follows it.
    pty.Write("\x1b");
    ASSERT_TRUE(Arrived(pty));
    EXPECT_EQ(keys.PollKey(std::chrono::milliseconds(0)), VK::Escape);
}

TEST(ConsoleKeys, TakeInputTakesEverythingTypedSoFar) {
    Pty pty{Pty::Line::Console};
    const ConsoleMode mode(pty.slave(), ConsoleMode::Kind::Keys);
    ConsoleKeys keys(pty.slave());
    EXPECT_FALSE(keys.TakeInput());
    pty.Write("xyz");
    ASSERT_TRUE(Arrived(pty));
    EXPECT_TRUE(keys.TakeInput());
    EXPECT_FALSE(keys.TakeInput());
    EXPECT_EQ(keys.PollKey(std::chrono::milliseconds(0)), 0);
    pty.Write("k");
    EXPECT_TRUE(keys.WaitAnyInput());
    EXPECT_FALSE(keys.TakeInput());
}

TEST(ConsoleKeys, ReadsLinesAndSeesTheEndOfInput) {
    Pty pty{Pty::Line::Console};
    ConsoleKeys keys(pty.slave());
    {
        const ConsoleMode mode(pty.slave(), ConsoleMode::Kind::Lines);
        pty.Write("first\nsecond\n");
        EXPECT_EQ(keys.ReadLine(), "first");
        EXPECT_EQ(keys.ReadLine(), "second");
    }
    pty.CloseMaster();
    EXPECT_EQ(keys.ReadLine(), std::nullopt);
    EXPECT_EQ(keys.PollKey(std::chrono::milliseconds(0)), 0);
    EXPECT_FALSE(keys.WaitAnyInput());
}

TEST(ConsoleKeys, ALastLineWithoutItsEndCounts) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "one\r\ntwo", 8), 8);
    close(fds[1]);
    ConsoleKeys keys(fds[0]);
    EXPECT_EQ(keys.ReadLine(), "one");
    EXPECT_EQ(keys.ReadLine(), "two");
    EXPECT_EQ(keys.ReadLine(), std::nullopt);
    close(fds[0]);
}

}  // namespace
