// The termsim program as scripts call it: its first output line, its exit
// codes and its messages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CashRegister.h"
#include "platform/Deadline.h"
#include "TempDir.h"

using namespace termsim_test;

namespace {

// A running termsim with its standard output and error on pipes.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(TERMSIM_EXE));
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(TERMSIM_EXE, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Program() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // The next line of standard output (without its end), empty after 5 s.
    std::string Line() {
        while (true) {
            const auto nl = outText_.find('\n', outPos_);
            if (nl != std::string::npos) {
                std::string line = outText_.substr(outPos_, nl - outPos_);
                outPos_ = nl + 1;
                return line;
            }
            if (!ReadInto(out_, outText_, 5000)) return {};
        }
    }

    // Waits for the exit (at most 10 s) and collects the rest of the output.
    int Exit() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                waited_ = true;
                while (ReadInto(out_, outText_, 0)) {}
                while (ReadInto(err_, errText_, 0)) {}
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
    void Signal(int sig) { kill(pid_, sig); }
    const std::string& out() const { return outText_; }
    const std::string& err() const { return errText_; }

private:
    static bool ReadInto(int fd, std::string& text, int timeoutMs) {
        if (!platform::WaitReadable(fd, unsigned(timeoutMs))) return false;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        text.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string outText_, errText_;
    std::size_t outPos_ = 0;
    bool waited_ = false;
};

// "listening on 127.0.0.1:PORT" -> PORT
int PortOf(const std::string& line) {
    const std::string head = "listening on 127.0.0.1:";
    if (line.rfind(head, 0) != 0) return -1;
    return std::stoi(line.substr(head.size()));
}

}  // namespace

TEST(TermsimProgram, PlaysAShippedScenarioByName) {
    Program p({"--listen", "127.0.0.1:0", "--accept-timeout", "5s", "purchase-online"});
    const int port = PortOf(p.Line());
    ASSERT_GT(port, 0);
    EXPECT_EQ(p.Line().rfind("bank host on 127.0.0.1:", 0), 0u);
    CashRegister kkm(Stream::Tcp("127.0.0.1", port));
    kkm.Run(kPurchaseStart);
    EXPECT_TRUE(kkm.ended);
    EXPECT_EQ(p.Exit(), 0) << p.err();
    EXPECT_NE(p.out().find(" send  BEGINTR:\n"), std::string::npos) << p.out();
    EXPECT_NE(p.out().find(" recv  OK:2\n"), std::string::npos) << p.out();
    EXPECT_NE(p.out().find("ok: 1 run(s) as written\n"), std::string::npos) << p.out();
}

TEST(TermsimProgram, ExitsWithOneWhenTheOtherSideAnswersOtherwise) {
    testsupport::TempDir dir;
    const std::string file = dir.write("s.sim", "# s\nexpect START\nsend BEGINTR:\nexpect OK\n");
    Program p({"--quiet", "--greeting", "KKM", file});
    const int port = PortOf(p.Line());
    ASSERT_GT(port, 0);
    Stream kkm = Stream::Tcp("127.0.0.1", port);
    kkm.Write("KKM");
    ASSERT_EQ(kkm.ReadSome(5000), "\x05");
    kkm.SendFrame("START");
    ASSERT_EQ(kkm.NextFrame(), "BEGINTR:");
    kkm.SendFrame("ER");
    EXPECT_EQ(p.Exit(), 1);
    EXPECT_EQ(p.err(), "termsim: FAILED: " + file + ":4: step \"expect OK\": expected \"OK\", received \"ER\"\n");
}

TEST(TermsimProgram, ExitsWithTwoForBadOptionsAndBadScenarios) {
    testsupport::TempDir dir;
    const std::string bad = dir.write("bad.sim", "send A\n\nexpect\\q\nrepeat two\n");
    const std::string good = dir.write("good.sim", "send A\n");
    const struct { std::vector<std::string> args; std::string message; } cases[] = {
        {{bad}, bad + ":3: unknown step \"expect\\q\""},
        {{dir / "missing.sim"}, "cannot read the scenario file"},
        {{}, "no scenario given"},
        {{"--frobnicate", good}, "unknown option --frobnicate"},
        {{"--listen", "localhost", good}, "is not ADDR:PORT"},
        {{"--listen", "127.0.0.1:70000", good}, "is not a port number"},
        {{"--loop", "-1", good}, "--loop needs a number of 0 or more"},
        {{"--timeout", "5", good}, "\"ms\" or \"s\""},
        {{"--set", "=x", good}, "--set needs NAME=VALUE"},
        {{"--listen", "127.0.0.1:0", "--pty", "-", good}, "exclude each other"},
        {{"--pty", dir / "bad.sim", good}, "not a symbolic link"},
        {{good, good}, "only one scenario"},
    };
    for (const auto& c : cases) {
        Program p(c.args);
        EXPECT_EQ(p.Exit(), 2) << c.message;
        EXPECT_NE(p.err().find(c.message), std::string::npos) << p.err();
    }
}

TEST(TermsimProgram, HelpNamesEveryOption) {
    Program p({"--help"});
    EXPECT_EQ(p.Exit(), 0);
    for (const char* option : {"--listen ADDR:PORT", "--pty NAME", "--greeting ID", "--bank ADDR:PORT", "--loop N",
                               "--timeout", "--accept-timeout", "--set NAME=VALUE", "--quiet", "--check", "exit codes"})
        EXPECT_NE(p.out().find(option), std::string::npos) << option;
}

TEST(TermsimProgram, EndlessLoopEndsCleanlyOnTermination) {
    testsupport::TempDir dir;
    const std::string name = dir / "ttyKKM";
    Program p({"--pty", name, "--loop", "0", "end-of-day"});
    const std::string first = p.Line();
    EXPECT_EQ(first.rfind("pty " + name + " on /dev/pts/", 0), 0u) << first;
    {
        CashRegister kkm(Stream::Serial(name));
        kkm.Run("9\x1B" "7\x1B\x1B\x1B\x1B");
        EXPECT_TRUE(kkm.ended);
    }
    // Stop once the run has seen its last answer.
    for (std::string line = p.Line(); line.find(" send  ENDTR") == std::string::npos; line = p.Line())
        ASSERT_FALSE(line.empty());
    EXPECT_NE(p.Line().find(" recv  OK"), std::string::npos);
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Exit(), 0) << p.err();
    EXPECT_NE(p.out().find("ok: 1 run(s) as written"), std::string::npos) << p.out();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name)));
}
