// Both modes over the serial path: the simulated terminal on a
// pseudo-terminal. The serial name "/dev/tty" is the controlling terminal of
// the process that opens it, so a child process that makes the
// pseudo-terminal its controlling terminal reaches it by that name, without
// a name under /dev (which only root may make).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Installation.h"
#include "ModeFixture.h"
#include "termsim/Simulator.h"

namespace modes {
namespace {

struct Command {
    const char* word;
    const char* data;
    int result;
};

const Command kCommands[] = {
    {"DLG_DIRECT", "START", 0},      {"DLG_DIRECT", "WRITE|1|2|Card?", 0}, {"DLG_DIRECT", "READKEY|10", 0},
    {"DLG_DIRECT", "READ|4", -2},    {"DLG_DIRECT", "END", 0},             {"PROXY_MODE", "START", 0},
    {"PROXY_MODE", "CONNECT|AP", 0}, {"PROXY_MODE", "RECV|8", 0},          {"PROXY_MODE", "END", 0},
};
constexpr int kCount = int(std::size(kCommands));

const char* const kTerminal = R"(expect 2\e32\e\e
send DL:START
expect DL:WRLINE:0,1,2,Card?
send DL:OK
expect DL:RDKEY:0,10
send DL:DATA:13
expect DL:RDLINE:0,,,,,4
send DL:DATA:
expect DL:END:
send DL:OK
expect 9\e38\e\e
send PROXY:START
expect PROXY:CONNECT:AP
send PROXY:CONNECTED
expect PROXY:RECV:8
send PROXY:DATA:8 bytes.
expect PROXY:END
send ENDTR
expect OK
)";

// The serial transport purges the line before every send. On a
// pseudo-terminal that purge also drops what the simulator has not read yet,
// so the script never makes the cash register send twice in a row (as an
// "OK" to "ENDTR" followed at once by the next command would), except at the
// very end.

// Runs the commands in a child process whose controlling terminal is the
// pseudo-terminal and sends their results (and one tag) back through a pipe.
[[noreturn]] void RunInChild(const std::string& pty, int out) {
    setsid();
    const int tty = open(pty.c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(2);
    ObjectCaller caller;
    std::string report;
    for (const Command& c : kCommands) {
        report += std::to_string(caller.RunCmd(c.word, c.data)) + " ";
        if (std::string(c.data) == "RECV|8") report += caller.Get("PROXY_RECV") + " ";
    }
    const bool written = write(out, report.data(), report.size()) == ssize_t(report.size());
    _exit(written ? 0 : 3);
}

// What the child sent before it ended, waiting at most a minute.
std::string ReadAll(int in) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{in, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return text;
        char buffer[256];
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n <= 0) return text;
        text.append(buffer, std::size_t(n));
    }
}

TEST(ModesOverTheSerialLine, CommandsOfBothModesReachTheTerminal) {
    testsupport::Installation install;
    testsupport::ScopedEnv root("ORVAN_ROOT", install.Root().dir());
    const testsupport::ScopedCurrentPath here(install.Root().path());
    install.Root().write("zelvan.ini", "[Settings]\nConsole=0\n");
    install.Ini("zudorur.ini", "PORT=/dev/tty\nSPEED=115200\nTIMEOUT=300\nUSEAPPLOG=1\n");

    termsim::Options options;
    options.pty = "-";
    options.acceptTimeoutMs = 20000;
    termsim::Simulator sim(termsim::Scenario::Parse(kTerminal, "serial.sim"), options);
    sim.Start();
    testsupport::ZelvanFactory();  // loaded before the child starts

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        RunInChild(sim.ptyPath(), pipeFds[1]);
    }
    close(pipeFds[1]);
    const std::string report = ReadAll(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    std::string expected;
    for (const Command& c : kCommands) {
        expected += std::to_string(c.result) + " ";
        if (std::string(c.data) == "RECV|8") expected += "8 bytes. ";
    }
    EXPECT_EQ(report, expected);
    const termsim::Result result = sim.Wait();
    EXPECT_TRUE(result.ok) << result.message << "\n" << sim.record().Print();
}

}  // namespace
}  // namespace modes
