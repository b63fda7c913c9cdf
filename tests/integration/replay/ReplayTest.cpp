// Every shipped scenario, a silent terminal and a broken frame, played
// against the library with its operation log on; the log (alone, and with
// the trace) turned back into a scenario; that scenario played against the
// library again: the two operation logs agree line by line, times and
// masked card data aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Installation.h"
#include "ProcessTrace.h"
#include "ScriptedTerminal.h"
#include "ZelvanLibrary.h"
#include "orvan/Zelvan.h"
#include "termsim/LogReading.h"
#include "termsim/Replay.h"
#include "termsim/Scenario.h"

namespace {

using testsupport::TempDir;

// How the cash register runs the session: an operation, or the commands of
// one of the modes it leads.
using Drive = std::function<void(Zelvan&)>;

void Purchase(Zelvan& api) {
    api.Set("amount", "1000", -1, -1);
    api.Set("currency", "643", -1, -1);
    api.Run(1);
}

Drive Commands(const char* mode, std::vector<std::string> commands, std::string timeout = "") {
    return [=](Zelvan& api) {
        if (!timeout.empty()) api.Set("TIMEOUT", timeout.c_str(), -1, -1);
        for (const std::string& c : commands) api.Run(mode, c.c_str(), int(c.size()));
    };
}

struct Session {
    Session(std::string n, std::string s, Drive d = Purchase, bool t = false, std::string extra = "")
        : name(std::move(n)), scenario(std::move(s)), drive(std::move(d)), needsTrace(t), settings(std::move(extra)) {}
    std::string name;
    std::string scenario;
    Drive drive;
    // Frames with zero bytes other than in tag blocks: only the trace has
    // their bytes, the log line ends at the first one.
    bool needsTrace;
    std::string settings;  // further lines of the main settings
};
void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }

std::string Shipped(const std::string& name) { return TempDir::read(std::string(SCENARIO_DIR) + "/" + name + ".sim"); }

// What one run left behind.
struct Played {
    std::string log;
    std::string trace;
    std::string bank;  // the bank host's address, when it ran
    std::string root;  // the installation's folder
};

constexpr int kLineTimeoutMs = 300;

Played Play(const Session& session, termsim::Scenario scenario) {
    testsupport::Installation install;
    const testsupport::Seat seat(install, "LogType=4\n");
    install.Ini("ops.ini", "1=1,1,Purchase\n");
    install.Ini("rc_conv.ini", "");
    install.Ini("rc_res.ini", "0=Approved\n5=Declined\n");
    testsupport::ScriptedTerminal sim;
    sim.Play(std::move(scenario));
    install.Ini("zudorur.ini", "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim->endpoint().port) +
                                   "\nTIMEOUT=" + std::to_string(kLineTimeoutMs) +
                                   "\nPPAD_IDLE_TO=2000\nOPERATION_INI_FILE=ops.ini\nUSEAPPLOG=1\nNODIALOGS\n"
                                   "RESULT_FILE=rc.txt\nCHEQ_FILE=cheq.txt\nOUTPUT_FILE=output.dat\n" +
                                   session.settings);
    const testsupport::TraceSince trace(testsupport::ZelvanTracePath());
    {
        std::unique_ptr<Zelvan> api(testsupport::ZelvanFactory()());
        session.drive(*api);
    }
    sim.ExpectRanAsWritten();
    Played run{install.OperationLogs(), trace.Text(), {}, install.Root().dir()};
    if (const auto host = sim->bankEndpoint()) run.bank = host->Text();
    return run;
}

// The lines without their time stamps, masked card numbers as one mark,
// the installation's folder and the bank host's address as names.
std::vector<std::string> Comparable(const Played& run) {
    const std::string& log = run.log;
    static const std::regex stamp(R"(^(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d|\d{8} \d{6}\.\d{3}|\d{13}) )");
    static const std::regex card(R"(\d{6}\*+\d{4})");
    // Each play listens on a port of its own.
    static const std::regex terminal(R"(the terminal at [0-9.]+:\d+)");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end - start);
        std::string shown = std::regex_replace(std::regex_replace(line, stamp, ""), card, "<card>");
        shown = std::regex_replace(shown, terminal, "the terminal at <terminal>");
        const std::string bankPort = run.bank.empty() ? "" : run.bank.substr(run.bank.rfind(':') + 1);
        for (const auto& [text, name] :
             {std::pair{run.root, "<root>/"}, std::pair{run.bank, "<bank>"}, std::pair{bankPort, "<port>"}})
            for (std::size_t at; !text.empty() && (at = shown.find(text)) != std::string::npos;)
                shown.replace(at, text.size(), name);
        lines.push_back(shown);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // When the terminal drops the line, the drop and the cash register's
    // next read race: a read that the drop ends is logged as silence.
    static const std::string kGiveUp = "PPAD: Start: ";
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
        if (lines[i] == "ERROR: recive message: empty" && lines[i + 1] == "SEND -> NAK" &&
            lines[i + 2].rfind(kGiveUp, 0) == 0)
            lines.erase(lines.begin() + std::ptrdiff_t(i), lines.begin() + std::ptrdiff_t(i) + 2);
    return lines;
}

class Replay : public ::testing::TestWithParam<Session> {};

TEST_P(Replay, ReproducesTheOperationLog) {
    const Session& session = GetParam();
    const Played original = Play(session, termsim::Scenario::Parse(session.scenario, session.name + ".sim"));
    ASSERT_NE(original.log.find("RECV <- "), std::string::npos) << original.log;

    const termsim::OperationLog log = termsim::ReadOperationLog(original.log, session.name + ".log");
    const std::vector<termsim::TraceFrame> frames = termsim::ReadTraceFrames(original.trace);
    for (const bool withTrace : {false, true}) {
        SCOPED_TRACE(withTrace ? "log and trace" : "log alone");
        if (!withTrace && session.needsTrace) continue;
        termsim::ReplayOptions options;
        options.lineTimeoutMillis = kLineTimeoutMs;
        if (withTrace) options.traceOrigin = "zelvan.log";
        const std::string text = termsim::ScenarioFromLog(log, withTrace ? &frames : nullptr, options);
        const Played replayed = Play(session, termsim::Scenario::Parse(text, "replay.sim"));
        const auto want = Comparable(original), got = Comparable(replayed);
        for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
            const std::string w = i < want.size() ? want[i] : "<none>", g = i < got.size() ? got[i] : "<none>";
            ASSERT_EQ(g, w) << "line " << i + 1 << " of the operation log; the replay:\n" << text;
        }
    }
}

const std::string kSilentTerminal = R"(# silent: the terminal keeps the cash register waiting, which answers NAK
match *\e*\e*\e?*\e\e*
send BEGINTR:
expect OK
wait 1050ms
send STATUS:Reading card
expect OK
)" + testsupport::kStoreZeroAndEnd;

const std::string kBrokenFrame = R"(# broken: a stray byte, then a frame shorter than its header says
match *\e*\e*\e?*\e\e*
send BEGINTR:
expect OK
send-raw \x02
nak expect
expect NAK
nak ignore
send-raw \x01\x00\x09STAT
wait 750ms
send STATUS:Reading card
expect OK
)" + testsupport::kStoreZeroAndEnd;

const std::string kCardData = R"(# card: a card number in a receipt and in the result tags
match *\e*\e*\e?*\e\e*
send PRINT:CARD 5500001234567894\nTRACK 5500001234567894=25121010000\nEND
expect OK
send-tags SETTAGS:
  pan           text 5500001234567894
  track2_data   hex  5500001234567894D2512101000F
  rrn           text 000012345678
end
expect OK
send ENDTR
expect OK
)";

INSTANTIATE_TEST_SUITE_P(
    Sessions, Replay,
    ::testing::Values(
        Session{"purchase-approved", Shipped("purchase-approved"), Purchase, true},
        Session{"purchase-declined", Shipped("purchase-declined")},
        Session{"purchase-online", Shipped("purchase-online")},
        Session{"purchase-dialogs", Shipped("purchase-dialogs")},
        Session{"refund", Shipped("refund")},
        Session{"reversal", Shipped("reversal")},
        Session{"cancel", Shipped("cancel")},
        Session{"report", Shipped("report")},
        Session{"short-report", Shipped("short-report")},
        Session{"interrupted", Shipped("interrupted")},
        Session{"end-of-day", Shipped("end-of-day")},
        Session{"admin-menu", Shipped("admin-menu")},
        Session{"file-transfer", Shipped("file-transfer"), Purchase, true},
        Session{"large-frames", Shipped("large-frames")},
        Session{"bench-status", Shipped("bench-status")},
        Session{"direct-dialog", Shipped("direct-dialog"),
                Commands("DLG_DIRECT",
                         {"START", "CLEAR", "WRITE|0|0|Amount:", "READ|1|0|0|10|8", "READKEY|10",
                          "MENU|Select|Pay|Refund|Exit", "END"},
                         "1000")},
        Session{"proxy-mode", Shipped("proxy-mode"),
                Commands("PROXY_MODE",
                         {"START", "CONNECT|HomeAP", "SEND|0100 AUTH REQUEST", "RECV|512", "GETAPLIST", "DISCONNECT",
                          "END"})},
        // Time stamps with milliseconds: the pause is kept as it was.
        Session{"silent-terminal", kSilentTerminal, Purchase, false, "DATETIME_FORMAT=1\n"},
        // Time stamps in whole seconds: the NAKs tell the pauses.
        Session{"silent-terminal-seconds", kSilentTerminal}, Session{"broken-frame", kBrokenFrame},
        Session{"card-data", kCardData}),
    [](const ::testing::TestParamInfo<Session>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
