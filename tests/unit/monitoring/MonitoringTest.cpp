// The terminal monitor over a real pseudo-terminal with a scripted terminal
// on its master side, and its reports delivered to a real HTTP server on
// loopback.
#include "aux/Monitoring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CheckedTerminal.h"
#include "HttpPeer.h"
#include "Installation.h"
#include "ProcessTrace.h"
#include "Program.h"
#include "Pty.h"
#include "TempDir.h"
#include "aux/ReportDelivery.h"
#include "protocol/Frame.h"
#include "log/Trace.h"
#include "ri/ComPort.h"

namespace {

using monitoringtest::HttpPeer;
using monitoringtest::kCheck;
using monitoringtest::CheckedTerminal;
using serialtest::Pty;

// Every class writes to the process-wide trace (support/ProcessTrace.h).
class MonitoringTest : public ::testing::Test {
protected:

    // "zudorur.ini" with the pseudo-terminal as PORT and the extra lines.
    void Settings(const std::string& extra = "") const {
        install_.Ini("zudorur.ini", "PORT=" + pty_.path() + "\nSPEED=115200\n" + extra);
    }

    std::string Traced() const { return trace_.Text(); }
    bool Has(const std::string& text) const { return trace_.Has(text); }
    std::size_t Count(const std::string& text) const {
        const std::string all = Traced();
        std::size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    // Waits (30 seconds at most) until the trace holds the text.
    bool WaitTraced(const std::string& text) const {
        return testsupport::WaitUntil([&] { return Has(text); });
    }

    testsupport::Installation install_;
    Pty pty_;
    const testsupport::TraceSince trace_;
};

TEST_F(MonitoringTest, SetTimeoutKeepsTheIntervalWithinFiveToAThousandSeconds) {
    Settings();
    Monitoring monitor;
    EXPECT_EQ(monitor.GetTimeout(), 10);
    const std::pair<int, int> cases[] = {{1, 5}, {-3, 5}, {5, 5}, {6, 6}, {1000, 1000}, {5000, 1000}};
    for (const auto& [given, kept] : cases) {
        monitor.SetTimeout(given);
        EXPECT_EQ(monitor.GetTimeout(), kept) << given;
    }
}

TEST_F(MonitoringTest, TheTerminalsAnswerSetsTheStatus) {
    struct Case {
        std::vector<std::string> answers;
        int status;
        const char* traced;
    };
    const Case cases[] = {
        {{"STORERC:0", "ENDTR"}, 0, "RECV: STORERC: 0 [0]"},
        {{"STORERC:17", "ENDTR"}, 2, "RECV: STORERC: 2 [17]"},
        {{"PRINT:hello", "STORERC:005", "ENDTR"}, 2, "RECV: STORERC: 2 [5]"},
        // Without a response code the status stays as it was.
        {{"ENDTR"}, 255, "RECV: ENDTR"},
    };
    for (const Case& c : cases) {
        Pty pty;
        install_.Ini("zudorur.ini", "PORT=" + pty.path() + "\n");
        CheckedTerminal terminal(pty, c.answers);
        Monitoring monitor;
        EXPECT_EQ(monitor.Ping(), 0) << c.traced;
        EXPECT_EQ(monitor.GetStatus(), c.status) << c.traced;
        EXPECT_TRUE(Has(c.traced)) << c.traced;
        // One check, and every message of the terminal acknowledged; a
        // status never set makes GetStatus check once more.
        std::vector<std::string> expected;
        for (int check = 0; check < (c.status == 255 ? 2 : 1); ++check) {
            expected.push_back(kCheck);
            expected.insert(expected.end(), c.answers.size(), "OK");
        }
        EXPECT_EQ(terminal.Received(expected.size()), expected) << c.traced;
    }
    EXPECT_TRUE(Has("[INF] Monitoring: Ping: OK\n"));
    EXPECT_TRUE(Has("[DBG] SEND CMD\n"));
}

TEST_F(MonitoringTest, ASilentTerminalFailsAfterTheDeadline) {
    Settings();
    CheckedTerminal terminal(pty_, {});
    Monitoring monitor;
    EXPECT_EQ(monitor.Ping(), -1);
    EXPECT_EQ(monitor.GetStatus(), 1);
    EXPECT_EQ(terminal.Received(), std::vector<std::string>{kCheck});
    EXPECT_TRUE(Has("[WAR] * RECV EMPTY\n"));
    EXPECT_TRUE(Has("[INF] Monitoring: Ping: fail\n"));
}

TEST_F(MonitoringTest, APortThatDoesNotOpenFails) {
    install_.Ini("zudorur.ini", "PORT=" + install_.Root() / "no-such-device" + "\n");
    Monitoring monitor;
    EXPECT_EQ(monitor.Ping(), -1);
    EXPECT_EQ(monitor.GetStatus(), 1);
    EXPECT_TRUE(Has("[DBG] Monitoring: OpenPort: [-1]\n"));
    EXPECT_TRUE(Has("[INF] Monitoring: Ping: fail\n"));
}

TEST_F(MonitoringTest, GetStatusChecksOnlyWhenThereWasNoCheck) {
    Settings();
    CheckedTerminal terminal(pty_, {"STORERC:0", "ENDTR"});
    Monitoring monitor;
    EXPECT_EQ(monitor.GetStatus(), 0);
    EXPECT_EQ(monitor.GetStatus(), 0);
    EXPECT_EQ(terminal.Received(3), (std::vector<std::string>{kCheck, "OK", "OK"}));
    EXPECT_EQ(Count("[INF] Monitoring: GetStatus: [0]\n"), 2u);
}

TEST_F(MonitoringTest, WithoutAPortStartReturnsAtOnce) {
    install_.Ini("zudorur.ini", "PORT=\n");
    Monitoring monitor;
    EXPECT_EQ(monitor.Start(nullptr), 0);
    EXPECT_EQ(monitor.GetStatus(), 1);
    EXPECT_TRUE(Has("[INF] Monitoring: Start [255]\n"));
    EXPECT_TRUE(Has("[INF] Monitoring: Exit\n"));
    EXPECT_FALSE(Has("SEND CMD"));
}

TEST_F(MonitoringTest, StopDuringTheWaitEndsTheLoopWithoutACheck) {
    Settings();
    CheckedTerminal terminal(pty_, {"STORERC:0", "ENDTR"});
    Monitoring monitor;
    // Twice: a loop that was stopped can be started again.
    for (int round = 0; round < 2; ++round) {
        auto loop = std::async(std::launch::async, [&] { return monitor.Start(nullptr); });
        ASSERT_TRUE(WaitTraced(std::string("Monitoring: Start [") + (round == 0 ? "255" : "1") + "]"));
        EXPECT_EQ(monitor.Stop(), 0);
        EXPECT_EQ(loop.get(), 0);
    }
    EXPECT_TRUE(terminal.Received().empty());
    EXPECT_EQ(monitor.GetStatus(), 1);
    EXPECT_EQ(Count("[INF] Monitoring: Stop\n"), 2u);
    EXPECT_EQ(Count("[INF] Monitoring: Exit\n"), 2u);
    // Stop with no loop running returns at once.
    EXPECT_EQ(monitor.Stop(), 0);
}

TEST_F(MonitoringTest, TheLoopChecksAndSendsTheStatusReport) {
    HttpPeer server;
    Settings("MONITORING_ID=KASSA-7\nMONITORING_STATUS_SERVER=" + server.Url("/status") + "\n");
    CheckedTerminal terminal(pty_, {"STORERC:17", "ENDTR"});
    Monitoring monitor;
    monitor.SetTimeout(5);
    auto loop = std::async(std::launch::async, [&] { return monitor.Start(nullptr); });
    const auto request = server.WaitRequest(0);
    EXPECT_EQ(monitor.Stop(), 0);
    EXPECT_EQ(loop.get(), 0);

    ASSERT_TRUE(request);
    EXPECT_EQ(request->head.rfind("POST /status HTTP/1.1\r\n", 0), 0u) << request->head;
    EXPECT_NE(request->head.find("Content-Type: text/xml; charset=windows-1251\r\n"), std::string::npos);
    EXPECT_EQ(request->body,
              "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\" ?><STATUS-LIST><ID>KASSA-7</ID>"
              "<STATUS><Type>89</Type><RC>2 0 0 0</RC></STATUS>"
              "<STATUS><Type>73</Type><RC>1 0 0 0 0</RC></STATUS>"
              "<STATUS><Type>74</Type><RC>1 0 0 0 0</RC></STATUS>"
              "<STATUS><Type>75</Type><RC>1 0 0 0 0</RC></STATUS>"
              "<STATUS><Type>78</Type><RC>1 0 0 0 0</RC></STATUS>"
              "<STATUS><Type>79</Type><RC>1 0 0 0 0</RC></STATUS>"
              "<STATUS><Type>87</Type><RC>1 0 0 0 0</RC></STATUS>"
              "<STATUS><Type>25</Type></STATUS></STATUS-LIST>");
    const std::vector<std::string> received = terminal.Received(3);
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(received.begin(), received.begin() + 3),
              (std::vector<std::string>{kCheck, "OK", "OK"}));
    EXPECT_EQ(monitor.GetStatus(), 1);  // the loop has ended
    EXPECT_TRUE(Has("[DBG] Exchange: [" + server.Url("/status") + "]\n<?xml"));
}

TEST_F(MonitoringTest, StatusReportPlaceholders) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\" ?><STATUS-LIST><ID>A&amp;B &lt;1&gt;</ID>";
    for (const auto& [status, type] : {std::pair{0, "31"}, {1, "25"}, {2, "25"}}) {
        const std::string report = Monitoring::StatusReport("A&B <1>", status);
        EXPECT_EQ(report.rfind(head, 0), 0u) << status;
        EXPECT_NE(report.find("<RC>" + std::to_string(status) + " 0 0 0</RC>"), std::string::npos) << status;
        EXPECT_NE(report.find(std::string("<STATUS><Type>") + type + "</Type></STATUS></STATUS-LIST>"),
                  std::string::npos)
            << status;
    }
}

TEST_F(MonitoringTest, TheTransactionReportCarriesTheCardMasked) {
    HttpPeer server;
    Settings("MONITORING_ID=Kassa \"7\"\nMONITORING_TRANSACTION_SERVER=" + server.Url("/tx") + "\n");
    Monitoring monitor;
    monitor.SendTransaction({"12345", "643", "4276123456789012", "123456789012"}, 0, 1);
    const auto request = server.WaitRequest(0);
    ASSERT_TRUE(request);
    EXPECT_NE(request->head.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_TRUE(std::regex_match(request->body,
                                 std::regex(R"(\{"Amount":"123\.45","Card":"427612\*\*\*\*\*\*9012","Currency":"643",)"
                                            R"("Datetime":"\d\d/\d\d/\d{4} \d\d:\d\d:\d\d","PaymentNumber":"123456789012",)"
                                            R"("Result":"0","Terminal":"Kassa \\"7\\"","Type":"1"\})")))
        << request->body;
    EXPECT_FALSE(Has("4276123456789012"));
}

TEST_F(MonitoringTest, NothingIsSentWithoutAServer) {
    Settings();
    Monitoring monitor;
    monitor.SendTransaction({}, 0, 1);
    monitor.ExchangeServer("", "report");
    EXPECT_FALSE(Has("Exchange:"));
}

TEST_F(MonitoringTest, AServerThatDoesNotAnswerHoldsNothingUp) {
    HttpPeer server(0);
    Settings("MONITORING_STATUS_SERVER=" + server.Url("/status") + "\nMONITORING_TIMEOUT=1\n");
    CheckedTerminal terminal(pty_, {"STORERC:0", "ENDTR"});
    auto monitor = std::make_unique<Monitoring>();
    // Handed over and back at once: the server has the report but never
    // answers it, and the monitor goes on checking meanwhile.
    monitor->ExchangeServer(server.Url("/status"), "<first/>");
    ASSERT_TRUE(server.WaitRequest(0));
    EXPECT_EQ(monitor->Ping(), 0);
    EXPECT_TRUE(WaitTraced("[WAR] * Monitoring: report to [" + server.Url("/status") + "] not delivered: Timeout was reached"));
    // Destroyed while a delivery hangs: the transfer is abandoned.
    monitor->ExchangeServer(server.Url("/status"), "<second/>");
    ASSERT_TRUE(server.WaitRequest(1));
    monitor.reset();
}

TEST_F(MonitoringTest, ChecksAndTheCallersOwnExchangesNeverOverlap) {
    Settings();
    CheckedTerminal terminal(pty_, {"STORERC:0", "ENDTR"});
    Monitoring monitor;
    std::mutex portLock;
    auto loop = std::async(std::launch::async, [&] { return monitor.Start(&portLock); });
    ASSERT_TRUE(WaitTraced("Monitoring: Start ["));

    constexpr int kRounds = 15;
    auto checks = std::async(std::launch::async, [&] {
        int failed = 0;
        for (int i = 0; i < kRounds; ++i) failed += monitor.Ping() != 0;
        return failed;
    });
    // The caller's own exchange on the same port, under the same mutex.
    int callerFailed = 0;
    for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<std::mutex> guard(portLock);
        ri::COMPort port;
        port.SetPortName(pty_.path());
        if (port.OpenPort() != 0) {
            ++callerFailed;
            continue;
        }
        const std::string n = std::to_string(i);
        port.Send(frame::Make("CALLER:" + n));
        std::string answer = port.Receive(3, 2000, nullptr);
        if (answer.size() == 3) answer += port.Receive(static_cast<unsigned char>(answer[2]), 2000, nullptr);
        callerFailed += answer != frame::Make("ACK:" + n);
        port.Send(frame::Make("DONE:" + n));
        port.ClosePort();
    }
    EXPECT_EQ(checks.get(), 0);
    EXPECT_EQ(callerFailed, 0);
    EXPECT_EQ(monitor.Stop(), 0);
    EXPECT_EQ(loop.get(), 0);

    // Whole exchanges only: a check is followed by its two acknowledgements,
    // a caller's request by the caller's own end.
    int seenChecks = 0, seenCallers = 0;
    const std::vector<std::string> received = terminal.ReceivedWhen([&](const std::vector<std::string>& r) {
        seenChecks = seenCallers = 0;
        for (std::size_t i = 0; i < r.size();) {
            if (r[i] == kCheck && i + 2 < r.size() && r[i + 1] == "OK" && r[i + 2] == "OK") {
                ++seenChecks;
                i += 3;
            } else if (r[i].rfind("CALLER:", 0) == 0 && i + 1 < r.size() && r[i + 1] == "DONE:" + r[i].substr(7)) {
                ++seenCallers;
                i += 2;
            } else {
                return false;
            }
        }
        return seenCallers == kRounds;
    });
    EXPECT_GE(seenChecks, kRounds) << testing::PrintToString(received);
    EXPECT_EQ(seenCallers, kRounds) << testing::PrintToString(received);
}

TEST(ReportDelivery, EveryOutcomeIsTraced) {
    HttpPeer ok(200), refusing(500), silent(0);
    // A port on which nobody listens: bound, then closed at once.
    std::string closedUrl;
    {
        HttpPeer gone;
        closedUrl = gone.Url("/closed");
    }
    struct Case {
        std::string url;
        std::string line;
    };
    const Case cases[] = {
        {ok.Url("/ok"), "[DBG] Monitoring: report to [" + ok.Url("/ok") + "] delivered: HTTP 200"},
        {refusing.Url("/r"), "[WAR] * Monitoring: report to [" + refusing.Url("/r") + "] not delivered: HTTP 500"},
        {silent.Url("/s"), "[WAR] * Monitoring: report to [" + silent.Url("/s") + "] not delivered: Timeout was reached"},
        {closedUrl, "[WAR] * Monitoring: report to [" + closedUrl + "] not delivered: Couldn't connect to server"},
    };
    const testsupport::TraceSince since;
    ReportDelivery delivery(ri::Trace::Get());
    delivery.SetTimeout(1);
    for (const Case& c : cases) delivery.Post(c.url, "report", "text/plain");
    delivery.Flush();
    const std::string traced = since.Text();
    for (const Case& c : cases) EXPECT_NE(traced.find(c.line + "\n"), std::string::npos) << c.line;
    const auto request = ok.WaitRequest(0);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body, "report");
}

TEST(ReportDelivery, DestructionAbandonsATransferInFlight) {
    HttpPeer silent(0);
    const testsupport::TraceSince since;
    {
        ReportDelivery delivery(ri::Trace::Get());
        delivery.SetTimeout(3600);
        delivery.Post(silent.Url("/s"), "report", "text/plain");
        ASSERT_TRUE(silent.WaitRequest(0));
    }
    EXPECT_NE(since.Text().find("Monitoring: report to [" + silent.Url("/s") + "] abandoned\n"), std::string::npos);
}

TEST(ReportDelivery, AddressesAreLoggedWithoutCredentials) {
    EXPECT_EQ(UrlForLog("http://user:secret@monitor.example:8080/status?x=1"),
              "http://monitor.example:8080/status?x=1");
    EXPECT_EQ(UrlForLog("http://monitor.example/status"), "http://monitor.example/status");
    EXPECT_EQ(UrlForLog("monitor.example:81/s"), "http://monitor.example:81/s");
}

}  // namespace
