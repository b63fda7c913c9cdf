#include "Terminal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Session.h"
#include "Text.h"
#include "Tlv.h"
#include "platform/FileReplace.h"

namespace termsim {
namespace {

constexpr char kEsc = '\x1B';

// Start message types of the shipped operations table, by name.
struct TypeName {
    int type;
    const char* kind;
};
constexpr TypeName kTypes[] = {
    {1, "purchase"}, {2, "cancel"},     {3, "refund"},        {4, "reversal"},
    {6, "report"},   {7, "end-of-day"}, {10, "short-report"}, {99, "admin-menu"},
};
constexpr int kCheck = 9;

// Response codes the terminal stores besides 0.
constexpr int kDeclined = 51;         // the host declines the purchase or refund
constexpr int kNothingToCancel = 12;  // no operation to cancel, or it was cancelled already
constexpr int kUnknownRrn = 25;       // no charged operation bears the RRN to reverse
constexpr int kNotSupported = 40;     // a type the terminal does not know

// The tag of the RRN in the cash register's answer to "GETTAGS:".
constexpr std::uint32_t kRrnTag = 0x1F03;

// The silence of a terminal that answers nothing more: until the other
// side closes the line (at once on the pseudo-terminal), or a day.
const std::string kSilence = "timeout 86400s\nclosed\n";
const std::string kBegin = "send BEGINTR:\nexpect OK\n";
const std::string kEnd = "send ENDTR\nexpect OK\n";

std::string KindOf(int type) {
    if (type == kCheck) return "check";
    for (const auto& t : kTypes)
        if (t.type == type) return t.kind;
    return "other";
}

// "10.51" -> "51": the two digits that choose a money operation's answer.
std::string MinorDigits(std::string_view amount) {
    if (amount.size() < 2) return {};
    const std::string_view two = amount.substr(amount.size() - 2);
    for (char c : two)
        if (c < '0' || c > '9') return {};
    return std::string(two);
}

// "10.00" -> 1000: units, a point, two digits; 0 for anything else.
long long MinorUnits(std::string_view amount) {
    const std::size_t point = amount.find('.');
    if (point == std::string_view::npos || amount.size() - point != 3 || point == 0 || point > 10) return 0;
    long long units = 0;
    for (std::size_t i = 0; i < amount.size(); ++i) {
        if (i == point) continue;
        if (amount[i] < '0' || amount[i] > '9') return 0;
        units = units * 10 + (amount[i] - '0');
    }
    return units;
}

// Bytes from the cash register written into a scenario line as they stand.
std::string Literal(std::string_view bytes) {
    std::string out;
    for (char c : Printable(bytes)) {
        if (c == '$') out += '\\';
        out += c;
    }
    return out;
}

std::string Digits(unsigned long long value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llu", width, value);
    return text;
}

// With a pace, a pause before each thing the terminal does.
std::string Paced(const std::string& steps, int paceMs) {
    if (paceMs <= 0) return steps;
    const std::string pause = "wait " + std::to_string(paceMs) + "ms\n";
    std::string out;
    std::size_t start = 0;
    while (start < steps.size()) {
        std::size_t end = steps.find('\n', start);
        end = end == std::string::npos ? steps.size() : end + 1;
        const std::string_view line(steps.data() + start, end - start);
        if (line.starts_with("send") || line.starts_with("drop") || line.starts_with("timeout")) out += pause;
        out += line;
        start = end;
    }
    return out;
}

}  // namespace

std::optional<StartMessage> StartMessage::Parse(std::string_view payload) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t esc = payload.find(kEsc, start);
        fields.push_back(payload.substr(start, esc == std::string_view::npos ? std::string_view::npos : esc - start));
        if (esc == std::string_view::npos) break;
        start = esc + 1;
    }
    // Type, code, currency, amount and the empty field at least (the check
    // message stops there); the type is a number.
    if (fields.size() < 5 || fields[0].empty() || fields[0].size() > 4) return std::nullopt;
    StartMessage m;
    for (char c : fields[0]) {
        if (c < '0' || c > '9') return std::nullopt;
        m.type = m.type * 10 + (c - '0');
    }
    m.code = std::string(fields[1]);
    m.currency = std::string(fields[2]);
    m.amount = std::string(fields[3]);
    return m;
}

// One operation while it is played.
struct Terminal::Operation {
    int seq = 0;  // 0: a check, which makes no ledger entry
    StartMessage start;
    std::string origin;  // names it in failure messages
    std::string asked;   // the terminal's last command, until answered
    bool chargesOnBegin = false;  // the host approves once the operation began
    std::optional<int> cancels;   // a cancellation: what it cancels once it began
    bool lineEnded = false;       // the other side closed the line as the answer wanted
};

Terminal::Terminal(Options options, TerminalOptions terminal)
    : terminal_(std::move(terminal)),
      // RRNs of one run follow each other; those of runs a few seconds
      // apart do not meet either.
      rrnBase_(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()) %
               10000000ULL * 100000ULL),
      sim_(std::move(options), [this](Session& session, int connection) { ServeLine(session, connection); }) {}

Terminal::~Terminal() { sim_.Stop(); }

void Terminal::Start() {
    {
        std::lock_guard lock(mutex_);
        if (!terminal_.ledgerFile.empty() &&
            !platform::ReplaceFile(terminal_.ledgerFile, ledger_.Json(), platform::kSettingsFileMode,
                                   platform::Durability::Unsynced))
            throw std::runtime_error("cannot write the ledger " + terminal_.ledgerFile + ": " + std::strerror(errno));
    }
    sim_.Start();
}

Result Terminal::Wait() { return sim_.Wait(); }

void Terminal::Stop() { sim_.Stop(); }

Ledger Terminal::ledger() const {
    std::lock_guard lock(mutex_);
    return ledger_;
}

bool Terminal::WaitSettled(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !ledger_.inProgress; });
}

template <typename Change>
void Terminal::Update(Change change) {
    std::lock_guard lock(mutex_);
    change(ledger_);
    // Under the lock: the file follows the changes in their order.
    Publish();
    changed_.notify_all();
}

void Terminal::Publish() {
    if (terminal_.ledgerFile.empty()) return;
    if (platform::ReplaceFile(terminal_.ledgerFile, ledger_.Json(), platform::kSettingsFileMode,
                              platform::Durability::Unsynced))
        return;
    const std::string error = "cannot write the ledger " + terminal_.ledgerFile + ": " + std::strerror(errno);
    if (error != ledgerError_) sim_.record().Add(RecordEntry::Kind::Note, error);
    ledgerError_ = error;
}

void Terminal::ServeLine(Session& session, int connection) {
    Update([connection](Ledger& l) { l.connections = std::max(l.connections, connection); });
    try {
        while (session.link().open()) {
            const Session::Incoming in = session.Next(-1);
            if (in.kind == Session::Incoming::Kind::Closed) {
                session.Note("the other side closed the line");
                return;
            }
            // Nothing arrived on the pseudo-terminal within the accept time-out.
            if (in.kind == Session::Incoming::Kind::Timeout) return;
            const auto start = StartMessage::Parse(in.payload);
            if (!start) {
                session.Note("not a start message: ignored");
                continue;
            }
            if (!Serve(session, connection, *start)) return;
        }
    } catch (const StepFailure&) {
        // Stopped.
    }
}

bool Terminal::Serve(Session& session, int connection, const StartMessage& start) {
    Operation op;
    op.start = start;
    if (start.type == kCheck) {
        op.origin = "terminal check";
        Update([](Ledger& l) { ++l.checks; });
    } else {
        Update([&](Ledger& l) {
            LedgerEntry e;
            e.seq = static_cast<int>(l.operations.size()) + 1;
            e.connection = connection;
            e.type = start.type;
            e.kind = KindOf(start.type);
            e.code = start.code;
            e.amount = start.amount;
            l.operations.push_back(e);
            l.inProgress = e.seq;
            op.seq = e.seq;
        });
        op.origin = "terminal operation " + std::to_string(op.seq) + " (" + KindOf(start.type) + ")";
    }
    bool failed = false;
    try {
        Answer(session, op);
    } catch (const StepFailure& f) {
        if (f.message != kStoppedMidway) session.Note(op.origin + " cut off: " + f.message);
        failed = true;
    }
    if (op.seq)
        Update([&op](Ledger& l) {
            l.Find(op.seq)->finished = true;
            l.inProgress.reset();
        });
    // An exchange that went otherwise leaves the line in no known state:
    // the terminal drops it. A serial line stays for the next operation.
    if (session.link().socket() && (failed || op.lineEnded)) session.link().Close();
    return session.link().open();
}

void Terminal::Play(Session& session, Operation& op, const std::string& steps) {
    const Scenario scenario = Scenario::Parse(Paced(steps, terminal_.paceMs), op.origin);
    session.Play(scenario, [&](const Step& step) {
        if (step.kind == StepKind::Send) {
            op.asked = Unescape(step.text);
            return;
        }
        if (step.kind == StepKind::Closed && session.link().socket()) op.lineEnded = true;
        if (step.kind != StepKind::Expect && step.kind != StepKind::Match) return;
        const std::string& answer = session.lastFrame();
        const std::string asked = std::exchange(op.asked, {});
        if (!op.seq || answer != "OK") return;
        Update([&](Ledger& l) {
            LedgerEntry& e = *l.Find(op.seq);
            if (asked == "BEGINTR:") {
                e.begun = true;
                // The host approves (or reverses) once the card is read:
                // from here on the money has moved.
                if (op.chargesOnBegin) e.charged = true;
                if (op.cancels) {
                    LedgerEntry& cancelled = *l.Find(*op.cancels);
                    cancelled.cancelledBy = e.seq;
                    if (cancelled.charged) cancelled.reversedBy = e.seq;
                    else cancelled.voided = true;
                }
            } else if (asked.starts_with("STORERC:")) {
                e.storedCode = std::atoi(asked.c_str() + std::strlen("STORERC:"));
            } else if (asked == "ENDTR") {
                e.ended = true;
            }
        });
    });
}

void Terminal::Answer(Session& session, Operation& op) {
    switch (op.start.type) {
    case kCheck:
        // Are you there, or new settings: the terminal ends the exchange.
        Play(session, op, kEnd);
        return;
    case 1:
    case 3: AnswerMoney(session, op); return;
    case 2: AnswerCancel(session, op); return;
    case 4: AnswerReversal(session, op); return;
    case 6:
    case 7:
    case 10:
    case 99: {
        Update([&op](Ledger& l) { l.Find(op.seq)->answer = "approved"; });
        std::string name = KindOf(op.start.type);
        for (char& c : name) c = c == '-' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        Play(session, op,
             kBegin + "send PRINT:SHOP 1\\n" + name + "\\nOPERATIONS 0\\nEND\nexpect OK\nsend STORERC:0\nexpect OK\n" +
                 kEnd);
        return;
    }
    default:
        Update([&op](Ledger& l) { l.Find(op.seq)->answer = "not-supported"; });
        Play(session, op, kBegin + "send STORERC:" + std::to_string(kNotSupported) + "\nexpect OK\n" + kEnd);
        return;
    }
}

void Terminal::AnswerMoney(Session& session, Operation& op) {
    const std::string digits = MinorDigits(op.start.amount);
    const std::string answer = digits == "51"   ? "declined"
                               : digits == "91" ? "drop-after-begin"
                               : digits == "92" ? "drop-before-end"
                               : digits == "93" ? "silent-before-end"
                               : digits == "94" ? "silent-after-code"
                                                : "approved";
    const std::string rrn = Digits(rrnBase_ + static_cast<unsigned>(op.seq), 12);
    Update([&](Ledger& l) {
        LedgerEntry& e = *l.Find(op.seq);
        e.answer = answer;
        e.rrn = rrn;
    });
    op.chargesOnBegin = answer != "declined" && answer != "drop-after-begin";
    Play(session, op, kBegin);

    const std::string title = op.start.type == 1 ? "PURCHASE" : "REFUND";
    const std::string amount = "AMOUNT " + Literal(op.start.amount) + " " + Literal(op.start.currency);
    if (answer == "declined") {
        Play(session, op,
             "send PRINT:SHOP 1\\n" + title + "\\nVISA 411111******1111\\n" + amount + "\\nDECLINED (" +
                 std::to_string(kDeclined) + ")\nexpect OK\nsend STORERC:" + std::to_string(kDeclined) +
                 "\nexpect OK\nsend-tags SETTAGS:\n  rrn text " + rrn +
                 "\n  terminal_id text 00012345\nend\nexpect OK\n" + kEnd);
        return;
    }
    if (answer == "drop-after-begin") {
        Play(session, op, "drop\n");
        return;
    }
    const std::string auth = "A" + Digits(static_cast<unsigned>(op.seq) % 100000, 5);
    std::string steps = "send STATUS:Approved\nexpect OK\nsend PRINT:SHOP 1\\n" + title +
                        "\\nVISA 411111******1111\\n" + amount + "\\nAUTH " + auth + "  RRN " + rrn +
                        "\\nAPPROVED\nexpect OK\nsend STORERC:0\nexpect OK\n";
    if (answer == "silent-after-code") {
        Play(session, op, steps + kSilence);
        return;
    }
    steps += "send-tags SETTAGS:\n"
             "  pan              hex    411111DDDDDD1111\n"
             "  auth_code        text   " + auth + "\n"
             "  auth_code_source text   1\n"
             "  rrn              text   " + rrn + "\n"
             "  terminal_id      text   00012345\n"
             "  merchant_id      text   000000001234567\n"
             "  result_amount    digits " + Digits(static_cast<unsigned long long>(MinorUnits(op.start.amount)), 12) +
             "\nend\nexpect OK\n";
    if (answer == "drop-before-end") steps += "drop\n";
    else if (answer == "silent-before-end") steps += kSilence;
    else steps += kEnd;
    Play(session, op, steps);
}

void Terminal::AnswerCancel(Session& session, Operation& op) {
    // The last operation that began, cancellations aside, unless it was
    // cancelled or reversed already.
    std::optional<int> target;
    Update([&](Ledger& l) {
        for (auto it = l.operations.rbegin(); it != l.operations.rend(); ++it) {
            if (it->type == 2 || !it->begun) continue;
            if (!it->cancelledBy && !it->reversedBy) target = it->seq;
            break;
        }
        LedgerEntry& e = *l.Find(op.seq);
        e.answer = target ? "approved" : "nothing-to-cancel";
        e.target = target;
    });
    if (!target) {
        Play(session, op, kBegin + "send STORERC:" + std::to_string(kNothingToCancel) + "\nexpect OK\n" + kEnd);
        return;
    }
    op.cancels = target;
    Play(session, op,
         kBegin + "send PRINT:SHOP 1\\nCANCEL OF " + std::to_string(*target) +
             "\\nAPPROVED\nexpect OK\nsend STORERC:0\nexpect OK\n" + kEnd);
}

void Terminal::AnswerReversal(Session& session, Operation& op) {
    Play(session, op, kBegin + "send GETTAGS:\nmatch *\n");
    const auto tags = ParseTlv(session.lastFrame());
    const auto found = tags.find(kRrnTag);
    const std::string rrn = found == tags.end() ? std::string() : found->second;
    bool approved = false;
    Update([&](Ledger& l) {
        LedgerEntry& e = *l.Find(op.seq);
        e.rrn = rrn;
        e.answer = "unknown-rrn";
        if (rrn.empty()) return;
        for (auto& charged : l.operations) {
            if (charged.rrn != rrn || charged.seq == e.seq || !charged.charged) continue;
            // A repeated reversal is the one before: approved, nothing moves.
            e.answer = charged.reversedBy ? "already-reversed" : "approved";
            if (!charged.reversedBy) charged.reversedBy = e.seq;
            e.target = charged.seq;
            approved = true;
            break;
        }
    });
    if (!approved) {
        Play(session, op, "send STORERC:" + std::to_string(kUnknownRrn) + "\nexpect OK\n" + kEnd);
        return;
    }
    Play(session, op, "send PRINT:SHOP 1\\nREVERSAL\\nRRN " + Literal(rrn) +
                          "\\nAPPROVED\nexpect OK\nsend STORERC:0\nexpect OK\n" + kEnd);
}

}  // namespace termsim
