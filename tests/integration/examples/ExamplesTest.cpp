// The example cash registers (examples/purchase.cpp through libzelvan.so,
// examples/purchase.c through libdorvix.so) as an integrator runs them: the
// built programs started as processes in a throw-away installation, against
// the simulated terminal, judged by what they print and their exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Installation.h"
#include "Program.h"
#include "ScriptedTerminal.h"
#include "ZelvanLibrary.h"
#include "termsim/Simulator.h"

namespace {

using testsupport::TempDir;

struct Example {
    const char* name;
    const char* program;
};
const Example kExamples[] = {{"cxx", PURCHASE_CXX}, {"c", PURCHASE_C}};
void PrintTo(const Example& example, std::ostream* out) { *out << example.program; }

struct Outcome {
    int status = -1;  // exit status, 128 + signal when killed
    std::string out;
    std::string err;
};

// Runs this program's copy of the example with the arguments in the current
// folder and waits for its end. The copy finds this program's copies of the
// libraries in ../lib, as the built one finds the build's.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args) {
    testsupport::CopyBesideZelvan(DORVIX_LIBRARY);
    // As a till without a screen: the shipped dialogs library then answers
    // as an absent operator.
    testsupport::ProgramOptions headless;
    headless.newSession = true;
    testsupport::Program run(testsupport::OwnCopy(program), args, headless);
    Outcome outcome;
    outcome.status = run.Wait(120000);
    outcome.out = run.Out();
    outcome.err = run.Err();
    return outcome;
}

// Replaces the first from in text; false when there is none.
bool ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    return true;
}

class Examples : public ::testing::TestWithParam<Example> {
protected:
    void SetUp() override {
        install_.Ini("ops.ini", "1=1,1,Purchase\n2=2,2,Cancel\n");
        install_.Ini("rc_res.ini", "0=Approved\n999=No answer from the terminal\n");
        install_.Ini("rc_conv.ini", "");
    }

    // The simulated terminal on a free loopback port.
    termsim::Simulator& Play(termsim::Scenario scenario) { return sim_.Play(std::move(scenario)); }
    // The scenario text played, and the main settings that lead the program to it.
    termsim::Simulator& Simulate(const std::string& scenario) {
        auto& sim = sim_.Play(scenario);
        Configure(sim.endpoint().port);
        return sim;
    }
    void Configure(int port) {
        install_.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(port) +
                                        "\nTIMEOUT=300\nPPAD_IDLE_TO=5000\nOPERATION_INI_FILE=ops.ini\n"
                                        "NODIALOGS\nUSEAPPLOG=1\nRESULT_FILE=rc.txt\nCHEQ_FILE=cheq.txt\n");
    }
    Outcome Run(const std::vector<std::string>& args) { return RunProgram(GetParam().program, args); }
    // An operation was started: the engine creates the result file first.
    bool OperationStarted() const { return std::filesystem::exists(install_.ExchangeDir() + "rc.txt"); }

    testsupport::Installation install_;
    testsupport::ScopedEnv root_{"ORVAN_ROOT", install_.Root().dir()};
    // The INI search of the program looks in its current folder first.
    testsupport::ScopedCurrentPath cwd_{install_.Root().path()};
    TempDir output_;
    testsupport::ScriptedTerminal sim_;
};

// The amount and currency of the command line reach the terminal in the
// start message, and what the terminal answers is printed.
TEST_P(Examples, RunAnApprovedPurchaseAgainstTheTerminal) {
    auto& sim = Simulate(R"(
expect 1\e1\e978\e12.34\e\e
send BEGINTR:
expect OK
send-tags SETTAGS:
  pan        hex   411111DDDDDD1111
  auth_code  text  A1B2C3
  rrn        text  000012345678
end
expect OK
send PRINT:SHOP 1\nPURCHASE 12.34\nAPPROVED
expect OK
)" + testsupport::kStoreZeroAndEnd);
    // No library on the command line: the one beside the program is used.
    const Outcome outcome = Run({"1234", "978"});
    const termsim::Result played = sim.Wait();
    EXPECT_TRUE(played.ok) << played.message << "\n" << sim.record().Print();

    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out,
              "result:        0\n"
              "response code: 000\n"
              "message:       Approved\n"
              "RRN:           000012345678\n"
              "auth code:     A1B2C3\n"
              "card:          411111******1111\n"
              "receipt:\n"
              "SHOP 1\nPURCHASE 12.34\nAPPROVED\n");
    EXPECT_EQ(outcome.err, "");
}

// A terminal that declines: the program says so and ends with status 1.
TEST_P(Examples, ADeclinedPurchaseEndsWithStatusOne) {
    auto& sim = Simulate(R"(
match *
send STORERC:5
expect OK
send ENDTR
expect OK
)");
    const Outcome outcome = Run({});
    EXPECT_TRUE(sim.Wait().ok) << sim.record().Print();
    EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("result:        5\nresponse code: 005\n"), std::string::npos) << outcome.out;
}

TEST_P(Examples, HelpPrintsTheUsageAndRunsNothing) {
    Configure(1);
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const Outcome outcome = Run({option});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out.rfind("usage: ", 0), 0u) << outcome.out;
        EXPECT_NE(outcome.out.find("AMOUNT"), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.err, "");
    }
    EXPECT_FALSE(OperationStarted());
}

TEST_P(Examples, ArgumentsThatAreNoPurchaseAreUsageErrors) {
    Configure(1);
    const std::vector<std::string> cases[] = {
        {"ten"},          {"12a"},      {"-5"},  {""}, {"1234567890123"}, {"1000", "RUB"},
        {"1000", "6430"}, {"1000", ""}, {"1000", "643", "lib.so", "extra"}, {"--version"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind("usage: ", 0), 0u) << outcome.err;
    }
    EXPECT_FALSE(OperationStarted());
}

TEST_P(Examples, ALibraryThatCannotBeLoadedIsNamedWithTheReason) {
    const std::string missing = output_ / "no-such-library.so";
    const Outcome outcome = Run({"1000", "643", missing});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("cannot load " + missing + ": ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("No such file"), std::string::npos) << outcome.err;
}

// The commented example configuration of docs/examples, placeholders filled
// in and the terminal's port set, runs the shipped approved purchase.
TEST_P(Examples, TheExampleConfigurationRunsTheShippedPurchase) {
    auto& sim = Play(testsupport::ScriptedTerminal::Shipped("purchase-approved"));

    const std::string shipped = std::string(EXAMPLE_CONFIGURATION) + "/";
    const std::pair<const char*, std::string> placeholders[] = {
        {"@ORVAN_INI_DIR@", install_.IniDir()},
        {"@ORVAN_WORK_DIR@", install_.WorkDir()},
        {"@ORVAN_EXCHANGE_DIR@", install_.ExchangeDir()},
        {"@ORVAN_DIALOGS_LIBRARY@", testsupport::OwnCopy(TTY_DIALOGS_LIBRARY)},
        {"@ORVAN_DORVIX_LIBRARY@", "libdorvix.so"},
    };
    std::string registry = TempDir::read(shipped + "registry.ini");
    for (const auto& [placeholder, value] : placeholders)
        ASSERT_TRUE(ReplaceOnce(registry, placeholder, value)) << placeholder;
    ASSERT_EQ(registry.find("@ORVAN_"), std::string::npos) << registry;
    install_.Root().write("registry.ini", registry);

    for (const char* table : {"ops.ini", "rc_conv.ini", "rc_res.ini"})
        install_.Ini(table, TempDir::read(shipped + table));
    std::string settings = TempDir::read(shipped + "zudorur.ini");
    ASSERT_TRUE(ReplaceOnce(settings, "\nPORT_IP=8000\n", "\nPORT_IP=" + std::to_string(sim.endpoint().port) + "\n"));
    install_.Ini("zudorur.ini", settings);

    const Outcome outcome = Run({"1000", "643"});
    const termsim::Result played = sim.Wait();
    EXPECT_TRUE(played.ok) << played.message << "\n" << sim.record().Print();
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out.rfind("result:        0\nresponse code: 000\nmessage:       Approved\n", 0), 0u)
        << outcome.out;
    EXPECT_EQ(install_.Exchange("rc.txt"), "000\n");
    EXPECT_NE(install_.Exchange("cheq.txt"), "");
    EXPECT_NE(install_.OperationLogs().find("Connection OK"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, Examples, ::testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
