// An installer's first hour with "cmake --install" and the default
// configuration as it is installed: every verb of dorvixrun and every
// operation termprobe documents runs against the installed termsim and ends
// with the terminal's answer (never "not in the operations table"), with
// the operation type and index of the shipped operations table; zelvancon
// and portanchor run from the installed bin folder and write only in the
// installation's folders (configuration, state, logs), never beside
// themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "InstalledTree.h"
#include "Pty.h"

namespace {

namespace fs = std::filesystem;
using installtest::Finished;
using installtest::Installed;
using installtest::InstalledTerminal;
using installtest::RunToEnd;
using testsupport::Program;
using testsupport::TempDir;

constexpr const char* kNotInTable = "not in the operations table";

// Every file below folder, relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
    std::set<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
    return files;
}

// One start of dorvixrun as the cash register makes it, and what the
// terminal sees: the type and index that begin each start message.
struct LauncherStep {
    const char* verb;
    const char* receipt;
    bool refund;
    const char* scenario;  // empty: the step does not reach the terminal
    std::vector<std::string> starts;
    const char* responseCode;  // empty: no response file is written
};

void PrintTo(const LauncherStep& step, std::ostream* out) { *out << step.verb << " " << step.receipt; }

TEST_F(Installed, EveryDorvixrunVerbEndsWithTheTerminalsAnswer) {
    // Authorise twice: the first, never confirmed, is reversed (operation 4)
    // before the second; "cancel" reverses the second; then a refund, the
    // reports, an authorisation confirmed by "commit", and the end of day.
    const LauncherStep steps[] = {
        {"authorize", "17", false, "purchase-approved", {"1\\e1\\e"}, "0"},
        {"authorize", "18", false, "purchase-approved", {"4\\e4\\e", "1\\e1\\e"}, "0"},
        {"cancel", "18", false, "reversal", {"4\\e4\\e"}, ""},
        {"authorize", "19", true, "refund", {"3\\e3\\e"}, "0"},
        {"report", "", false, "report", {"6\\e6\\e"}, "0"},
        {"shortrep", "", false, "short-report", {"10\\e10\\e"}, "0"},
        {"authorize", "20", false, "purchase-approved", {"1\\e1\\e"}, "0"},
        {"commit", "20", false, "", {}, "0"},
        {"endofday", "", false, "end-of-day", {"7\\e7\\e"}, "0"},
    };
    TempDir till;
    for (const LauncherStep& step : steps) {
        SCOPED_TRACE(::testing::PrintToString(step));
        fs::remove(till / "response.txt");
        std::unique_ptr<InstalledTerminal> terminal;
        if (*step.scenario)
            terminal = std::make_unique<InstalledTerminal>(*prefix_, step.scenario, int(step.starts.size()));
        const Finished run =
            RunToEnd(Prefix("bin/dorvixrun"), {step.verb},
                     InInstallation(till.path().string(),
                                    {"RESPONSE_FILE_NAME=" + (till / "response.txt"), "PAYMENT_AMOUNT=1000",
                                     std::string("PAYMENT_IS_RETURN=") + (step.refund ? "true" : "false"),
                                     std::string("RECEIPT_NUMBER=") + step.receipt, "VELTA_CHEQ_CNT=1"}));
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err.find(kNotInTable), std::string::npos) << run.err;
        if (terminal) {
            EXPECT_EQ(terminal->Wait(), 0) << terminal->Out() << terminal->Err();
            const std::vector<std::string> starts = terminal->Starts();
            ASSERT_EQ(starts.size(), step.starts.size()) << terminal->Out();
            for (std::size_t i = 0; i < starts.size(); ++i)
                EXPECT_EQ(starts[i].rfind(step.starts[i], 0), 0u) << starts[i];
        }
        if (*step.responseCode) {
            const std::string response = TempDir::read(till / "response.txt");
            EXPECT_EQ(response.rfind("RESPONSE_CODE=" + std::string(step.responseCode) + "\n", 0), 0u) << response;
        }
        EXPECT_FALSE(fs::exists(till / "canretr")) << "a reversal is left pending";
        EXPECT_EQ(TempDir::read(till / "env.txt").find(kNotInTable), std::string::npos);
    }
}

// termprobe's documented command lines (its help text and the README).
struct ProbeRun {
    std::vector<std::string> arguments;
    const char* scenario;
    int runs;
    const char* start;
    // How the admin menu is answered: with no console at all the shipped
    // dialogs library answers as an absent operator; termprobe's own console
    // dialogs are answered by a key.
    enum { Console, Headless, TypeMenuItem } operatorSeat = Console;
};

TEST_F(Installed, EveryDocumentedTermprobeOperationEndsWithTheTerminalsAnswer) {
    const ProbeRun runs[] = {
        {{"/o1", "/a221", "/c643"}, "purchase-approved", 1, "1\\e1\\e643\\e2.21\\e"},
        {{"/o1", "/a221", "/c643", "/tM1000023000000034=1106?"}, "purchase-approved", 1, "1\\e1\\e643\\e2.21\\e"},
        {{"/o1", "/a221", "/c643", "/t;1000023000000034=06062011021300000641?"}, "purchase-approved", 1,
         "1\\e1\\e643\\e2.21\\e"},
        {{"/o1", "/a1000", "/c643", "--repeat=3", "/debug"}, "purchase-approved", 3, "1\\e1\\e643\\e10.00\\e"},
        {{"/o99"}, "admin-menu", 1, "99\\e99\\e", ProbeRun::Headless},
        {{"/o99", "/console"}, "admin-menu", 1, "99\\e99\\e", ProbeRun::TypeMenuItem},
    };
    for (const ProbeRun& probe : runs) {
        std::string line;
        for (const std::string& argument : probe.arguments) line += argument + " ";
        SCOPED_TRACE(line);
        TempDir folder;
        InstalledTerminal terminal(*prefix_, probe.scenario, probe.runs);
        // A console of its own, as at a till: the stop watch and the console
        // dialogs read its keys (none are pressed).
        serialtest::Pty console(serialtest::Pty::Line::Console);
        Program::Options options = InInstallation(folder.path().string());
        if (probe.operatorSeat == ProbeRun::Headless)
            options.newSession = true;
        else
            options.terminal = console.slave();
        Program termprobe(Prefix("bin/termprobe"), probe.arguments, options);
        if (probe.operatorSeat == ProbeRun::TypeMenuItem) {
            ASSERT_TRUE(termprobe.WaitForOut("Please, select menu number (99 to exit): ")) << termprobe.Out();
            console.Write("1\n");
        }
        EXPECT_EQ(termprobe.Wait(120000), 0) << termprobe.Out() << termprobe.Err();
        EXPECT_EQ(termprobe.Err().find(kNotInTable), std::string::npos) << termprobe.Err();
        EXPECT_EQ(terminal.Wait(), 0) << terminal.Out() << terminal.Err();
        const std::vector<std::string> starts = terminal.Starts();
        ASSERT_EQ(starts.size(), std::size_t(probe.runs)) << terminal.Out();
        for (const std::string& start : starts) EXPECT_EQ(start.rfind(probe.start, 0), 0u) << start;
        EXPECT_EQ(TempDir::read(Prefix("var/lib/orvan/exchange/rc.txt")), "000\n");
    }
}

// zelvancon and portanchor started from the installed bin folder: nothing
// lands beside them; zelvancon reads etc/orvan/ and keeps its files in
// var/lib/orvan/zelvancon/, portanchor logs to var/log/orvan/.
TEST_F(Installed, ZelvanconAndPortanchorWriteOnlyInTheInstallationsFolders) {
    const std::set<std::string> binBefore = FilesBelow(Prefix("bin"));
    {
        InstalledTerminal terminal(*prefix_, "purchase-approved");
        TempDir elsewhere;
        const Finished purchase =
            RunToEnd(Prefix("bin/zelvancon"), {"/o1", "/a1000", "/c643"}, InInstallation(elsewhere.path().string()));
        EXPECT_EQ(purchase.code, 0) << purchase.out << purchase.err;
        EXPECT_EQ(purchase.err, "");
        EXPECT_EQ(terminal.Wait(), 0) << terminal.Out() << terminal.Err();
        EXPECT_EQ(FilesBelow(elsewhere.path().string()), std::set<std::string>{});
    }
    const std::string work = Prefix("var/lib/orvan/zelvancon/");
    EXPECT_NE(TempDir::read(work + "var.env").find("RESPONSE_CODE=000\n"), std::string::npos)
        << TempDir::read(work + "var.env");
    EXPECT_EQ(TempDir::read(work + "rc.txt").substr(0, 3), "000");
    EXPECT_EQ(FilesBelow(work + "Logs").size(), 1u) << "one operation log (USEAPPLOG)";

    // portanchor's trace log, whatever its level, is opened in the log folder.
    const Finished config = RunToEnd(Prefix("bin/portanchor"), {"config", "VID_0403&PID_6001=5"},
                                     InInstallation("/", {"ORVAN_SERVICE=OrvanFirstHour" + std::to_string(getpid()),
                                                          "ORVAN_DEV_DIR=" + Prefix("dev")}));
    EXPECT_EQ(config.code, 1) << config.err;
    EXPECT_TRUE(fs::exists(Prefix("var/log/orvan/portanchor.log")));
    EXPECT_EQ(FilesBelow(Prefix("bin")), binBefore) << "nothing is written beside the programs";
}

}  // namespace
