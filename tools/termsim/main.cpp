// termsim: a simulated payment terminal for people and scripts. Plays a
// scenario file against the cash-register side over TCP or a
// pseudo-terminal; see README.md for the scenario format.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/ModulePath.h"
#include "platform/ProgramInfo.h"
#include "platform/StopSignals.h"
#include "termsim/LogReading.h"
#include "termsim/Replay.h"
#include "termsim/Scenario.h"
#include "termsim/Simulator.h"
#include "termsim/Terminal.h"

namespace {

// Exit code when the other side did not answer as the scenario says.
constexpr int kExitFailed = 1;
// Exit code for bad options, unreadable or invalid scenario and log files, and a server that
// cannot start.
constexpr int kExitUsage = 2;

// TERMSIM_DATA_DIR is a string macro spliced between two raw literals, so the help shows the data
// folder path the program was built with.
const char* const kHelp = R"(usage: termsim [options] SCENARIO
       termsim --terminal [--ledger FILE] [--pace DURATION] [options]
       termsim --from-log LOG [--trace TRACE] [--line-timeout DURATION] [--out SCENARIO]

Plays the payment terminal's side of the terminal link: waits for the start
message, sends the scenario's commands and checks the answers.

SCENARIO is a scenario file, or the name of a shipped scenario
(purchase-approved, purchase-declined, purchase-online, purchase-dialogs,
refund, reversal, cancel, report, short-report, interrupted, end-of-day,
admin-menu, file-transfer, large-frames, bench-status, direct-dialog,
proxy-mode), looked up
in $TERMSIM_SCENARIOS and then in the installed data folder
()" TERMSIM_DATA_DIR R"( beside the program).

options:
  --listen ADDR:PORT     listen on TCP (default 127.0.0.1:0); port 0 picks a
                         free one. The first line on standard output is
                         "listening on ADDR:PORT".
  --pty NAME             serve on a new pseudo-terminal instead of TCP and
                         make NAME a symbolic link to it (under /dev only as
                         root; an existing NAME is replaced only if it is a
                         symbolic link); "-" makes no link. The first line on
                         standard output is "pty NAME on /dev/pts/N".
  --greeting ID          require the network service's greeting: read the
                         identifier ID right after connecting, answer 0x05
                         when it matches, refuse it (0x15, close) otherwise.
  --bank ADDR:PORT       where the bank host listens (default 127.0.0.1:0
                         when the scenario uses it); the scenario reaches it
                         as ${BANK_ADDR} and ${BANK_PORT}.
  --loop N               serve N connections (or runs on the pseudo-terminal)
                         in turn; 0 serves until stopped. Default 1.
  --timeout DURATION     default time limit of each expect (default 10s);
                         DURATION is like 500ms or 10s.
  --accept-timeout DURATION
                         give up when nobody connects (or, on the
                         pseudo-terminal, nothing arrives) within DURATION;
                         default: wait without limit.
  --set NAME=VALUE       value of ${NAME} in the scenario (repeatable).
  --quiet                do not print the frames as they pass.
  --check                read the scenario and stop (exit 0 when it is valid).
  --help                 show this text.
  --version              show the version.

terminal mode (no scenario; with --listen, --pty, --greeting, --timeout,
--accept-timeout, --quiet):
  --terminal             answer whatever the cash register asks for,
                         operation after operation and connection after
                         connection, until stopped (or nobody connects within
                         --accept-timeout); the answer of a purchase or refund
                         is chosen by the amount's minor digits (.51 declined,
                         .91 to .94 cut off, see README.md), and the terminal
                         keeps a ledger of the money it moved.
  --ledger FILE          write the ledger as JSON to FILE, replaced whole
                         after every change.
  --pace DURATION        pause before each of the terminal's steps (default 0).

replay of a session from the field:
  --from-log LOG         write the scenario that plays the terminal's side of
                         the session the operation log LOG records (to
                         standard output, or to --out), and stop.
  --trace TRACE          the cash register's trace of the same session (level
                         4 or more): the frames' exact bytes.
  --line-timeout DURATION
                         the cash register's TIMEOUT (default 1s): longer
                         pauses of the terminal are kept as waits.
  --out SCENARIO         where to write the scenario.

Standard output carries the frames as they pass ("recv": from the cash
register, "send": from the terminal, "bank<"/"bank>": the bank host) in the
scenario's escapes, and finally "ok: N run(s) as written".

exit codes: 0 the scenario ran as written; 1 the other side did not answer
as written (the message names the step, the expected and the received
bytes); 2 bad options, a bad scenario file (the message names the line) or
an address that cannot be used.
)";

// Returns kExitUsage so that every caller can return its result straight from main.
int Usage(const std::string& message) {
    std::cerr << "termsim: " << message << "\n(termsim --help shows the options)\n";
    return kExitUsage;
}

// Reads the whole file in binary so its bytes reach the parsers unchanged; false only when it
// cannot be opened.
bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// --from-log: the scenario of a logged session, checked by the scenario
// reader before it is written.
int Replay(const std::string& logPath, const std::string& tracePath, const std::string& outPath,
           termsim::ReplayOptions options) {
    // An empty tracePath means no trace: nothing is read, traceText stays empty and
    // ScenarioFromLog gets a null trace.
    std::string logText, traceText;
    if (!ReadFile(logPath, logText)) return Usage("cannot read the log " + logPath);
    if (!tracePath.empty() && !ReadFile(tracePath, traceText)) return Usage("cannot read the trace " + tracePath);
    std::string scenario;
    try {
        const termsim::OperationLog log = termsim::ReadOperationLog(logText, logPath);
        // The trace text is parsed even when it is empty; the result is passed on only with a
        // trace path.
        const std::vector<termsim::TraceFrame> trace = termsim::ReadTraceFrames(traceText);
        options.traceOrigin = tracePath;
        scenario = termsim::ScenarioFromLog(log, tracePath.empty() ? nullptr : &trace, options);
        // Parsing the generated text, under the output's name or "replay", makes a scenario the
        // reader would reject fail here with exit 2 instead of being written.
        termsim::Scenario::Parse(scenario, outPath.empty() ? "replay" : outPath);
    } catch (const std::runtime_error& e) {
        std::cerr << "termsim: " << e.what() << "\n";
        return kExitUsage;
    }
    if (outPath.empty()) {
        std::cout << scenario;
        return 0;
    }
    // An existing output file is truncated and replaced whole.
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out << scenario;
    // Closing first flushes the data, so a failed write shows up in the stream state checked next.
    out.close();
    if (!out) {
        std::cerr << "termsim: cannot write " << outPath << "\n";
        return kExitUsage;
    }
    std::cout << "wrote " << outPath << " from " << logPath << "\n";
    return 0;
}

// The error_code form makes a path that cannot be examined count as no file instead of throwing.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The scenarios shipped with the program: the data folder at the same place
// relative to the program in an installation and in the build folder.
std::string ShippedScenarios() {
    // Without a known program file there is no shipped folder; the empty string is skipped by
    // FindScenario.
    const std::filesystem::path program = platform::ProgramFile();
    return program.empty() ? std::string() : (program.parent_path() / TERMSIM_DATA_DIR).lexically_normal().string();
}

// A path as given, or a shipped scenario's name.
std::string FindScenario(const std::string& name) {
    // An existing file, or any name with a slash, is used as given even when it does not exist,
    // leaving the error to the loader.
    if (IsFile(name) || name.find('/') != std::string::npos) return name;
    // Names longer than four characters that end in ".sim" are kept; "refund" becomes
    // "refund.sim".
    const std::string file = name.size() > 4 && name.compare(name.size() - 4, 4, ".sim") == 0 ? name : name + ".sim";
    const char* const chosen = std::getenv("TERMSIM_SCENARIOS");
    // $TERMSIM_SCENARIOS is searched before the shipped folder; an unset variable gives an empty
    // folder that is skipped.
    for (const std::string& dir : {std::string(chosen ? chosen : ""), ShippedScenarios()}) {
        if (!dir.empty() && IsFile(dir + "/" + file)) return dir + "/" + file;
    }
    // An unresolved name goes back unchanged, so the loader's message names what the user typed.
    return name;
}

// A scenario's simulator or the terminal mode's terminal: started, its
// address printed, stopped by Ctrl-C or termination, its outcome printed.
template <typename Server, typename What>
int Serve(termsim::Options options, bool quiet, What what) {
    // One mutex orders every write to standard output between the record callback, which runs on
    // the server's threads, and this function.
    std::mutex outMutex;
    if (!quiet) {
        // std::endl flushes each frame line, so a script reading standard output sees frames as
        // they pass.
        options.onRecord = [&outMutex](const termsim::RecordEntry& e) {
            std::lock_guard lock(outMutex);
            std::cout << e.Print() << std::endl;
        };
    }

    // Ctrl-C and termination end the simulator cleanly (the pseudo-terminal's
    // name is removed); they are taken by a thread of their own, and blocked
    // here before the simulator's threads start.
    platform::StopSignals stop;

    // The two server types take their arguments in opposite orders, which the compile-time branch
    // sorts out.
    std::unique_ptr<Server> server;
    if constexpr (std::is_same_v<Server, termsim::Simulator>)
        server = std::make_unique<Server>(std::move(what), options);
    else
        server = std::make_unique<Server>(options, std::move(what));
    Server& sim = *server;
    {
        // The address line comes first: frames that pass meanwhile wait for it.
        std::lock_guard lock(outMutex);
        try {
            // A failed Start ends with exit 2 before the signal thread exists, so nothing needs
            // joining on this path.
            sim.Start();
        } catch (const std::exception& e) {
            std::cerr << "termsim: " << e.what() << "\n";
            return kExitUsage;
        }
        // An empty pty name means the server listens on TCP.
        if (options.pty.empty())
            std::cout << "listening on " << sim.endpoint().Text() << "\n";
        else
            std::cout << "pty " << options.pty << " on " << sim.ptyPath() << "\n";
        if constexpr (std::is_same_v<Server, termsim::Simulator>) {
            // Only the simulator can have a bank host, and the line is printed only when it has
            // one.
            if (const auto bank = sim.bankEndpoint()) std::cout << "bank host on " << bank->Text() << "\n";
        }
        // Flushed at once so a script waiting for the address line gets it without delay.
        std::cout.flush();
    }
    std::atomic<bool> ended{false};
    // Captures locals by reference, which holds because the thread is joined before Serve returns.
    std::thread signalThread([&sim, &stop, &ended] {
        // Looks every 100 ms whether the run has ended meanwhile.
        while (!ended) {
            // Stops the server only when a signal is readable and Take confirms it; sim.Stop then
            // makes Wait return.
            if (platform::WaitReadable(stop.Fd(), 100u) && stop.Take()) {
                sim.Stop();
                return;
            }
        }
    });

    // Blocks until the run ends, on its own or after Stop from the signal thread.
    const termsim::Result result = sim.Wait();
    // Lets the watcher leave its loop within one 100 ms wait, so join does not hang when no signal
    // came.
    ended = true;
    signalThread.join();
    // Holding the lock keeps the outcome lines from mixing with a late frame line.
    std::lock_guard lock(outMutex);
    if (!result.ok) {
        // Standard output is flushed before the failure goes to standard error, so the message
        // follows the frames already printed.
        std::cout.flush();
        std::cerr << "termsim: FAILED: " << result.message << "\n";
        return kExitFailed;
    }
    if constexpr (std::is_same_v<Server, termsim::Terminal>) {
        // The terminal's summary counts its operations, connections and operations still charged,
        // from the ledger.
        const termsim::Ledger ledger = sim.ledger();
        if (!result.message.empty()) std::cout << result.message << "\n";
        std::cout << "ok: " << ledger.operations.size() << " operation(s) on " << ledger.connections
                  << " line(s), " << ledger.StillCharged().size() << " still charged" << std::endl;
    } else {
        std::cout << "ok: " << result.runs << " run(s) as written" << std::endl;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    termsim::Options options;
    std::map<std::string, std::string> vars;
    std::string scenarioName, fromLog, trace, out;
    termsim::ReplayOptions replay;
    bool quiet = false, check = false, listenGiven = false, terminalMode = false, loopGiven = false;
    termsim::TerminalOptions terminal;

    // Options are read in one pass; the checks on how they combine come after the loop.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and skips over it; false when the option
        // is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // Any parse error from ParseDuration is left to the catch below.
        auto duration = [&](int& out) {
            std::string text;
            if (!value(text)) return false;
            out = termsim::ParseDuration(text);
            return true;
        };
        try {
            std::string text;
            if (arg == "--help" || arg == "-h") {
                std::cout << kHelp;
                return 0;
            } else if (arg == "--version") {
                std::cout << "termsim " << platform::VersionText() << "\n";
                return 0;
            } else if (arg == "--listen") {
                if (!value(options.listen)) return Usage("--listen needs ADDR:PORT");
                // Parsed only to check the address now; options keeps the text.
                termsim::Endpoint::Parse(options.listen);
                listenGiven = true;
            } else if (arg == "--pty") {
                if (!value(options.pty) || options.pty.empty()) return Usage("--pty needs a name (or -)");
            } else if (arg == "--greeting") {
                if (!value(options.greeting) || options.greeting.empty()) return Usage("--greeting needs the identifier");
            } else if (arg == "--bank") {
                if (!value(options.bank)) return Usage("--bank needs ADDR:PORT");
                termsim::Endpoint::Parse(options.bank);
            } else if (arg == "--loop") {
                if (!value(text)) return Usage("--loop needs a number");
                char* end = nullptr;
                const long n = std::strtol(text.c_str(), &end, 10);
                // A nonzero *end rejects trailing characters such as "3x", and the upper bound
                // keeps the cast to int in range; 0 means serving until stopped.
                if (text.empty() || *end || n < 0 || n > 1000000000) return Usage("--loop needs a number of 0 or more");
                options.loop = static_cast<int>(n);
                loopGiven = true;
            } else if (arg == "--timeout") {
                if (!duration(options.timeoutMs)) return Usage("--timeout needs a duration");
            } else if (arg == "--accept-timeout") {
                if (!duration(options.acceptTimeoutMs)) return Usage("--accept-timeout needs a duration");
            } else if (arg == "--set") {
                if (!value(text)) return Usage("--set needs NAME=VALUE");
                const auto eq = text.find('=');
                // "=x" is refused for its empty name; the value may be empty or hold further "=",
                // and a later --set of the same name wins.
                if (eq == std::string::npos || eq == 0) return Usage("--set needs NAME=VALUE");
                vars[text.substr(0, eq)] = text.substr(eq + 1);
            } else if (arg == "--from-log") {
                if (!value(fromLog) || fromLog.empty()) return Usage("--from-log needs the operation log");
            } else if (arg == "--trace") {
                if (!value(trace) || trace.empty()) return Usage("--trace needs the trace file");
            } else if (arg == "--out") {
                if (!value(out) || out.empty()) return Usage("--out needs the scenario file to write");
            } else if (arg == "--line-timeout") {
                if (!duration(replay.lineTimeoutMillis)) return Usage("--line-timeout needs a duration");
            } else if (arg == "--terminal") {
                terminalMode = true;
            } else if (arg == "--ledger") {
                if (!value(terminal.ledgerFile) || terminal.ledgerFile.empty()) return Usage("--ledger needs a file");
            } else if (arg == "--pace") {
                if (!duration(terminal.paceMs)) return Usage("--pace needs a duration");
            } else if (arg == "--quiet") {
                quiet = true;
            } else if (arg == "--check") {
                check = true;
            } else if (arg.size() > 1 && arg[0] == '-') {
                return Usage("unknown option " + arg);
            } else if (scenarioName.empty()) {
                scenarioName = arg;
            } else {
                return Usage("only one scenario can be played");
            }
        } catch (const std::invalid_argument& e) {
            // Any std::invalid_argument raised while reading an option becomes a usage error that
            // names the option.
            return Usage(arg + ": " + e.what());
        }
    }
    // --from-log takes precedence: it stops before any serving option is checked or used.
    if (!fromLog.empty()) {
        if (!scenarioName.empty()) return Usage("--from-log writes a scenario; it plays none");
        return Replay(fromLog, trace, out, replay);
    }
    if (!trace.empty() || !out.empty()) return Usage("--trace and --out go with --from-log");
    // listenGiven is checked instead of options.listen, which may hold a default.
    if (listenGiven && !options.pty.empty()) return Usage("--listen and --pty exclude each other");
    if (terminalMode) {
        if (!scenarioName.empty()) return Usage("--terminal plays no scenario");
        // Each of these options on its own marks a scenario run, so terminal mode refuses them.
        if (loopGiven || !vars.empty() || !options.bank.empty() || check)
            return Usage("--loop, --set, --bank and --check go with a scenario, not with --terminal");
        return Serve<termsim::Terminal>(std::move(options), quiet, terminal);
    }
    // Terminal-only settings are refused once terminal mode is known not to be chosen.
    if (!terminal.ledgerFile.empty() || terminal.paceMs != 0) return Usage("--ledger and --pace go with --terminal");
    if (scenarioName.empty()) return Usage("no scenario given");

    termsim::Scenario scenario;
    try {
        // The --set values are handed to the loader; only ScenarioError is caught here.
        scenario = termsim::Scenario::Load(FindScenario(scenarioName), vars);
    } catch (const termsim::ScenarioError& e) {
        std::cerr << "termsim: " << e.what() << "\n";
        return kExitUsage;
    }
    // --check ends once the scenario has loaded, without serving.
    if (check) {
        std::cout << "ok: " << scenario.origin << " is a valid scenario\n";
        return 0;
    }

    // The scenario is moved into the simulator, which plays it for the connections options.loop
    // allows.
    return Serve<termsim::Simulator>(std::move(options), quiet, std::move(scenario));
}
