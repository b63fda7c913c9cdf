/*
 * Checks a terminal on its serial port at intervals and builds the status and transaction reports
 * sent to the monitoring servers. Start loads the settings and runs Loop, which sleeps on wakeUp_
 * for the interval, runs one Ping and posts a status report, until Stop or the destructor raises
 * stopRequest_ and waits on exited_. Ping holds the caller's ping lock and then portLock_ for the
 * whole exchange, and records the outcome in status_. status_ is atomic, while reports_, the port
 * and the stop flags each have their own mutex.
 */
#include "aux/Monitoring.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "config/Registry.h"
#include "config/Settings.h"
#include "protocol/Frame.h"
#include "protocol/LogMask.h"
#include "protocol/TagDictionary.h"
#include "ri/Exception.h"
#include "log/Trace.h"
#include "ri/Conv.h"
#include "ri/Map.h"
#include "ri/TimeFormat.h"

namespace {

using Clock = std::chrono::steady_clock;

// A start message of type "9", code "6" and every other field empty: the
// terminal runs its check and ends the exchange.
const std::string kPingFrame = frame::Make("9\x1B" "6\x1B\x1B\x1B\x1B");
// Sent back for every frame the terminal sends during a check, ENDTR included.
const std::string kOkFrame = frame::Make("OK");

// Upper bound on one read's wait. With kPingSeconds at 3 the time left is never above 3000 ms, so
// that time is what limits a read.
constexpr long kReadMode = 60000;         // longest wait of one read, ms
// The trace shows only the first 10 bytes of the frame header plus masked payload, written in hex.
constexpr std::size_t kShownBytes = 10;   // of a frame, in the trace

// rfind starting at position 0 can only match at the very start, so this is a prefix test; an
// empty prefix always matches.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Escapes &, <, > and " one character at a time, so an & that is added is never escaped a second
// time; apostrophes pass through unchanged.
std::string XmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// A value inside a JSON string: quotes, backslashes and control characters
// escaped, so no value can end its string early.
std::string JsonText(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(u));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// The card number as every log of the system shows it.
std::string MaskedCard(const std::string& pan) {
    // The id is looked up once, on the first call. If "pan" is not in the dictionary, every
    // character is hidden: 16 digits become 16 stars.
    static const auto id = TagDictionary::FindId("pan");
    return id ? TagDictionary::MaskForLog(*id, pan) : std::string(pan.size(), '*');
}

// The choice is made from the first character. The XML status report starts with "<", and its type
// names the same windows-1251 encoding as its declaration. The JSON transaction report starts with
// "{".
const char* ContentTypeOf(const std::string& report) {
    if (StartsWith(report, "<")) return "text/xml; charset=windows-1251";
    if (StartsWith(report, "{")) return "application/json";
    return "text/plain";
}

}  // namespace

// trace_ is declared before delivery_, so it is already set when delivery_ receives it.
Monitoring::Monitoring() : trace_(ri::Trace::Get()), delivery_(trace_) { LoadSettings(); }

Monitoring::~Monitoring() {
    // A loop still running on another thread must be over before the
    // members it uses go away.
    std::unique_lock<std::mutex> guard(waitLock_);
    // stopped_ starts out true, so when no loop has ever run the destructor returns at once.
    if (!stopped_) {
        stopRequest_ = true;
        wakeUp_.notify_all();
        exited_.wait(guard, [this] { return stopped_; });
    }
}

// For example, 2 becomes 5 and 5000 becomes 1000; the new value is used at the loop's next wait.
void Monitoring::SetTimeout(int seconds) { interval_ = std::clamp(seconds, kMinInterval, kMaxInterval); }

bool Monitoring::LoadSettings() {
    const Registry registry;
    Cashreq settings;
    settings.SetFile(registry.IniPath + "zudorur.ini");
    {
        std::lock_guard<std::mutex> guard(reportsLock_);
        reports_.identifier = settings["MONITORING_ID"];
        reports_.statusServer = settings["MONITORING_STATUS_SERVER"];
        reports_.transactionServer = settings["MONITORING_TRANSACTION_SERVER"];
    }
    delivery_.SetTimeout(settings.GetInt("MONITORING_TIMEOUT"));

    const std::string name = settings["PORT"];
    // The port is closed and reconfigured under portLock_, so a Ping on another thread never meets
    // half-applied settings, and the next OpenPort uses the new ones.
    std::lock_guard<std::mutex> guard(portLock_);
    port_.ClosePort();
    port_.SetPortName(name);
    port_.SetPortBaud(settings.GetInt("SPEED"));
    port_.SetPortParity(static_cast<unsigned char>(settings.GetChar("PARITY")));
    port_.SetPortData(static_cast<unsigned char>(settings.GetChar("BYTE")));
    // A number here, unlike the engine's "1.5"/"2" text.
    port_.SetPortStop(static_cast<unsigned char>(settings.GetChar("STOP")));
    return !name.empty();
}

// Returns a copy, so callers work with one consistent set of values and do not hold the lock while
// a report is posted.
Monitoring::Reports Monitoring::CurrentReports() {
    std::lock_guard<std::mutex> guard(reportsLock_);
    return reports_;
}

int Monitoring::Start(std::mutex* lock) {
    // A null lock keeps whatever ping lock an earlier Start gave.
    if (lock) pingLock_ = lock;
    trace_->Info("Monitoring: Start [%d]", status_.load());
    const bool watch = LoadSettings();
    {
        std::lock_guard<std::mutex> guard(waitLock_);
        // From here on, Stop and the destructor wait for this run to end. A stopRequest_ that is
        // still set makes the first wait return at once.
        stopped_ = false;
    }
    if (watch) Loop();
    trace_->Info("Monitoring: Exit");
    std::lock_guard<std::mutex> guard(waitLock_);
    stopped_ = true;
    // The request is spent: a later Start runs again.
    stopRequest_ = false;
    // After the loop has ended the status reads 1, the same as a terminal that did not answer.
    status_ = 1;
    // Wakes any Stop or destructor waiting for stopped_.
    exited_.notify_all();
    return 0;
}

void Monitoring::Loop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(waitLock_);
            // The predicate is checked under waitLock_, so a Stop that arrives just before the
            // wait is not missed and cuts the sleep short.
            wakeUp_.wait_for(guard, std::chrono::seconds(interval_.load()), [this] { return stopRequest_; });
            if (stopRequest_) return;
        }
        try {
            Ping();
            const Reports reports = CurrentReports();
            ExchangeServer(reports.statusServer, StatusReport(reports.identifier, status_));
        } catch (const std::exception& e) {
            // Monitoring goes on whatever one round met.
            trace_->Error("Monitoring: %s", e.what());
        } catch (...) {
            trace_->Error("Monitoring: unknown error");
        }
        // The port is closed even when Ping threw, so another user of the port under the ping lock
        // finds it free.
        std::lock_guard<std::mutex> guard(portLock_);
        port_.ClosePort();
    }
}

int Monitoring::Stop() {
    trace_->Info("Monitoring: Stop");
    std::unique_lock<std::mutex> guard(waitLock_);
    stopRequest_ = true;
    wakeUp_.notify_all();
    exited_.wait(guard, [this] { return stopped_; });
    return 0;
}

int Monitoring::GetStatus() {
    if (status_ == 255) Ping();
    const int status = status_;
    trace_->Info("Monitoring: GetStatus: [%d]", status);
    return status;
}

// Called only from Ping, which already holds portLock_.
int Monitoring::Fail() {
    port_.ClosePort();
    status_ = 1;
    trace_->Info("Monitoring: Ping: fail");
    return -1;
}

int Monitoring::Ping() {
    // The ping lock is always taken before portLock_, the same order Loop follows, so the two
    // locks cannot deadlock each other.
    std::unique_lock<std::mutex> caller;
    if (std::mutex* lock = pingLock_.load()) caller = std::unique_lock<std::mutex>(*lock);
    std::lock_guard<std::mutex> guard(portLock_);

    const int opened = port_.OpenPort();
    trace_->Debug("Monitoring: OpenPort: [%d]", opened);
    if (opened != 0) return Fail();
    if (port_.Send(kPingFrame) != 0) return Fail();
    trace_->Debug("SEND CMD");

    // One deadline covers the whole exchange; frames from the terminal do not extend it.
    const auto deadline = Clock::now() + std::chrono::seconds(kPingSeconds);
    // Reads take one frame at most: what follows it stays on the line.
    frame::Reader reader;
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        // No read waits past the deadline: a silent terminal must not hold
        // the port, and the caller's mutex with it, any longer.
        const long left = long(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        // Truncating to milliseconds can leave 0, which the clamp raises to 1 ms.
        const long mode = std::clamp(left, 1L, kReadMode);
        int error = 0;
        // Asks only for the bytes the current frame still needs, at most the receive buffer less
        // one.
        reader.Feed(port_.Receive(unsigned(std::min<std::size_t>(reader.Wanted(), ri::COMPort::kReceiveBuffer - 1)),
                                  mode, &error));
        if (error != 0) return Fail();  // the line is gone
        if (reader.Pending() == 0) trace_->Warning("RECV EMPTY");
        const std::optional<std::string> received = reader.Next();
        if (!received) continue;

        const std::string& payload = *received;
        trace_->Debug("RECV: %s",
                      ri::Log::WriteHex((std::string(frame::Header(payload.size()).View()) + LogMask::Payload(payload))
                                            .substr(0, kShownBytes))
                          .c_str());
        if (payload.size() > 4 && StartsWith(payload, "ENDTR")) {
            trace_->Debug("RECV: ENDTR\n");
            port_.Send(kOkFrame);
            trace_->Info("Monitoring: Ping: OK");
            port_.ClosePort();
            return 0;
        }
        // The code is read after the 8 characters of "STORERC:": "STORERC:05" gives 5 and status
        // 2, while "STORERC:0" gives status 0.
        if (payload.size() > 7 && StartsWith(payload, "STORERC:")) {
            const long code = ri::Conv::String::ToInt(payload.substr(8));
            status_ = code != 0 ? 2 : 0;
            trace_->Debug("RECV: STORERC: %d [%ld]", status_.load(), code);
        }
        port_.Send(kOkFrame);
        trace_->Debug("SEND OK");
    }
    // The deadline passed without ENDTR.
    return Fail();
}

// Type 89 carries the status in its first RC field: status 2 gives "<RC>2 0 0 0</RC>" and closing
// type 25, status 0 gives closing type 31.
std::string Monitoring::StatusReport(const std::string& identifier, int status) {
    std::string report =
        "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\" ?><STATUS-LIST><ID>" + XmlText(identifier) +
        "</ID><STATUS><Type>89</Type><RC>" + std::to_string(status) + " 0 0 0</RC></STATUS>";
    for (int type : {73, 74, 75, 78, 79, 87})
        report += "<STATUS><Type>" + std::to_string(type) + "</Type><RC>1 0 0 0 0</RC></STATUS>";
    report += std::string("<STATUS><Type>") + (status != 0 ? "25" : "31") + "</Type></STATUS></STATUS-LIST>";
    return report;
}

void Monitoring::SendTransaction(const Transaction& transaction, int result, int type) {
    const Reports reports = CurrentReports();
    // Without a transaction server nothing is built.
    if (reports.transactionServer.empty()) return;
    ri::Map report;
    report.Set("Terminal", JsonText(reports.identifier));
    report.Set("Amount", JsonText(ri::Conv::String::AmountPrint(transaction.amount, true)));
    report.Set("Currency", JsonText(transaction.currency));
    report.Set("Card", JsonText(MaskedCard(transaction.pan)));
    // The date and time and the two numbers below contain no quotes or control characters, so they
    // are not escaped.
    report.Set("Datetime", ri::TimeFormat::Get(ri::TimeFormat::TT_DDMMYYYY, '/', true, ':'));
    report.Set("Result", std::to_string(result));
    report.Set("Type", std::to_string(type));
    report.Set("PaymentNumber", JsonText(transaction.rrn));
    ExchangeServer(reports.transactionServer, report.Make(ri::Map::FORMAT_JSON));
}

void Monitoring::ExchangeServer(const std::string& server, const std::string& message) {
    if (server.empty()) return;
    trace_->Debug("Exchange: [%s]\n%s", UrlForLog(server).c_str(), message.c_str());
    // Returns without waiting; the worker thread in delivery_ sends the report with its own
    // timeout.
    delivery_.Post(server, message, ContentTypeOf(message));
}
