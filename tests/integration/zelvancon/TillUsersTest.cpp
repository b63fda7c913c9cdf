// Several users of one till take turns at an installed zelvancon: each is a
// member of the till's group with a private group of its own and the usual
// umask 022. Each start leaves that start's answer, readable and replaceable
// by the next user; where a user cannot write the answer, the start says so
// and fails before the terminal is asked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FileModes.h"
#include "Program.h"
#include "ScriptedTerminal.h"
#include "TempDir.h"
#include "LoopbackPeer.h"
#include "TillFixture.h"

namespace zelvancontest {
namespace {

using Identity = testsupport::ProgramOptions::Identity;

constexpr gid_t kTillGroup = 61000;
const Identity kFirst{61001, 61011, {kTillGroup}};
const Identity kSecond{61002, 61012, {kTillGroup}};

class TillUsers : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "making two till users needs root";
        // The installation below a prefix, as the packages lay it out: the
        // settings readable by all, the data folder the till group's.
        std::filesystem::permissions(root_.path(), std::filesystem::perms(0711));
        std::filesystem::create_directories(root_ / "bin");
        std::filesystem::create_symlink(ZELVANCON_EXE, Program());
        std::filesystem::create_directories(root_ / "etc/orvan");
        root_.write("etc/orvan/ops.ini", kOps);
        std::filesystem::create_directories(root_ / "var/lib/orvan");
        ASSERT_EQ(::chown((root_ / "var/lib/orvan").c_str(), 0, kTillGroup), 0);
        ASSERT_EQ(::chmod((root_ / "var/lib/orvan").c_str(), 02770), 0);
    }

    std::string Program() const { return root_ / "bin/zelvancon"; }
    std::string Work(const std::string& name) const { return root_ / ("var/lib/orvan/zelvancon/" + name); }

    // One purchase by who against a terminal that answers code; the exit code.
    int Purchase(const Identity& who, int code) {
        auto& sim = terminal_.Play(termsim::Scenario::Parse(kOperation, "terminal.sim", {{"RC", std::to_string(code)}}),
                                   {});
        root_.write("etc/orvan/zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" +
                                                 std::to_string(sim.endpoint().port) +
                                                 "\nOPERATION_INI_FILE=ops.ini\nRESULT_FILE=rc.txt\n"
                                                 "CHEQ_FILE=cheq.txt\nTIMEOUT=300\nPPAD_IDLE_TO=3000\n");
        testsupport::ProgramOptions options;
        options.newSession = true;
        options.as = who;
        testsupport::Program client({Program(), "/o1", "/a1000", "/c643"}, options);
        const int exit = client.Wait(60000);
        stderr_ = client.Err();
        return exit;
    }

    testsupport::TempDir root_;
    testsupport::ScopedUmask usual_{022};
    testsupport::ScriptedTerminal terminal_;
    std::string stderr_;
};

TEST_F(TillUsers, EachGetsItsOwnAnswer) {
    const struct Turn {
        const Identity& who;
        int code;
        const char* answer;
    } turns[] = {{kFirst, 0, "000"}, {kSecond, 5, "005"}, {kFirst, 0, "000"}, {kSecond, 0, "000"}};
    for (const Turn& turn : turns) {
        SCOPED_TRACE(std::to_string(turn.who.uid) + " " + turn.answer);
        EXPECT_EQ(Purchase(turn.who, turn.code), 0) << stderr_;
        terminal_.ExpectRanAsWritten();
        EXPECT_EQ(testsupport::TempDir::read(Work("rc.txt")), std::string(turn.answer) + "\n");
        EXPECT_NE(testsupport::TempDir::read(Work("var.env")).find(std::string("RESPONSE_CODE=") + turn.answer + "\n"),
                  std::string::npos);
        EXPECT_EQ(stderr_, "");
    }
    // Made for the group whatever the umask; the folder passes its group on.
    EXPECT_EQ(testsupport::ModeOf(Work("")), 02770);
    for (const char* name : {"rc.txt", "var.env", "cheq.txt", "lastop.stb"}) {
        EXPECT_EQ(testsupport::ModeOf(Work(name)), 0660) << name;
        struct stat facts{};
        ASSERT_EQ(::stat(Work(name).c_str(), &facts), 0);
        EXPECT_EQ(facts.st_gid, kTillGroup) << name;
    }
}

// A working folder made by an earlier version for its first user alone:
// the second user's start says why on standard error and fails at once; the
// terminal is never asked, so nothing is charged for an answer nobody reads.
TEST_F(TillUsers, AnAnswerThatCannotBeWrittenFailsTheStart) {
    ASSERT_EQ(Purchase(kFirst, 0), 0) << stderr_;
    terminal_.ExpectRanAsWritten();
    ASSERT_EQ(::chmod(Work("").c_str(), 02750), 0);

    testsupport::LoopbackPeer nobodyAsked;
    root_.write("etc/orvan/zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(nobodyAsked.port()) +
                                             "\nOPERATION_INI_FILE=ops.ini\nRESULT_FILE=rc.txt\n");
    testsupport::ProgramOptions options;
    options.newSession = true;
    options.as = kSecond;
    testsupport::Program client({Program(), "/o1", "/a1000", "/c643"}, options);
    EXPECT_EQ(client.Wait(60000), 1);
    EXPECT_EQ(client.Err(), "ERROR: cannot write the answer files in " + Work("") + ": Permission denied\n");
    EXPECT_FALSE(nobodyAsked.Accept(100));
}

}  // namespace
}  // namespace zelvancontest
