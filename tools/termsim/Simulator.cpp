#include "Simulator.h"


#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "Text.h"
#include "Tlv.h"

namespace termsim {
namespace {

constexpr char kGreetingAccepted = 0x05;
constexpr char kGreetingRefused = 0x15;
constexpr std::string_view kNak = "NAK";

// A step that did not go as written; the message names the step.
struct StepFailure {
    std::string message;
};

std::string Quoted(std::string_view bytes) { return "\"" + Printable(bytes) + "\""; }

std::string Seconds(int millis) {
    if (millis % 1000 == 0) return std::to_string(millis / 1000) + "s";
    return std::to_string(millis) + "ms";
}

// Plays the steps of one scenario run on one link.
class Session {
public:
    Session(Link& link, Record& record, BankHost* bank, const platform::WakeEvent& stop, const Scenario& scenario,
            int timeoutMs, std::optional<int> firstWaitMs)
        : link_(link), record_(record), bank_(bank), stop_(stop), scenario_(scenario),
          timeoutMs_(timeoutMs), firstWaitMs_(firstWaitMs) {
        if (bank_) {
            vars_[std::string(kBankAddrVar)] = bank_->bound().host;
            vars_[std::string(kBankPortVar)] = std::to_string(bank_->bound().port);
        }
    }

    void Play() { Run(scenario_.steps, ""); }
    // Whether anything arrived from the other side.
    bool started() const { return !firstWaitMs_; }

private:
    struct Incoming {
        enum class Kind { Frame, Timeout, Closed } kind;
        std::string payload;
    };

    [[noreturn]] void Fail(const Step& step, const std::string& context, const std::string& what) const {
        std::string msg = scenario_.origin + ":" + std::to_string(step.line) + ": step \"" + step.source + "\"";
        if (!context.empty()) msg += " (" + context + ")";
        throw StepFailure{msg + ": " + what};
    }

    std::string Resolve(const Step& step) const { return Unescape(Substitute(step.text, vars_, false)); }

    // The next frame, skipping NAK frames when asked to.
    Incoming Next(int timeoutMs) {
        // Until the other side shows up, the first wait has its own limit.
        const platform::Deadline deadline = Within(firstWaitMs_ ? *firstWaitMs_ : timeoutMs);
        while (true) {
            auto payload = link_.reader().Next();
            NoteGarbage();
            if (payload) {
                record_.Add(RecordEntry::Kind::Received, *payload);
                if (skipNak_ && *payload == kNak) continue;
                return {Incoming::Kind::Frame, std::move(*payload)};
            }
            std::string bytes;
            const IoResult r = link_.Read(bytes, deadline, stop_);
            if (r == IoResult::Stopped) throw StepFailure{"stopped before the scenario ended"};
            if (r == IoResult::Closed) return {Incoming::Kind::Closed, {}};
            if (r == IoResult::Timeout) return {Incoming::Kind::Timeout, {}};
            firstWaitMs_.reset();
            link_.reader().Feed(bytes);
        }
    }

    // Bytes outside any frame are dropped by the reader; the record says so.
    void NoteGarbage() {
        const std::size_t garbage = link_.reader().Garbage();
        if (garbage == garbageSeen_) return;
        record_.Add(RecordEntry::Kind::Note,
                    std::to_string(garbage - garbageSeen_) + " byte(s) before a frame start dropped");
        garbageSeen_ = garbage;
    }

    // "received ..." for a failure message.
    std::string Received(const Incoming& in, int timeoutMs) const {
        const std::size_t pending = link_.reader().Pending();
        switch (in.kind) {
        case Incoming::Kind::Frame: return "received " + Quoted(in.payload);
        case Incoming::Kind::Timeout:
            if (pending)
                return "received only " + std::to_string(pending) + " byte(s) of an unfinished frame within " +
                       Seconds(timeoutMs);
            return "received nothing within " + Seconds(timeoutMs);
        case Incoming::Kind::Closed: break;
        }
        return "the other side closed the line";
    }

    void Run(const std::vector<Step>& steps, const std::string& context) {
        for (const Step& step : steps) RunStep(step, context);
    }

    void RunStep(const Step& step, const std::string& context) {
        if (Raised(stop_)) throw StepFailure{"stopped before the scenario ended"};
        switch (step.kind) {
        case StepKind::Send: {
            const std::string payload = Resolve(step) + step.bytes;
            if (payload.size() > frame::kMaxPayload) Fail(step, context, "the frame is longer than 65535 bytes");
            const IoResult r = link_.Write(frame::Make(payload), timeoutMs_, stop_);
            if (r == IoResult::Stopped) throw StepFailure{"stopped before the scenario ended"};
            if (r == IoResult::Closed) Fail(step, context, "the other side closed the line");
            if (r == IoResult::Timeout) Fail(step, context, "the other side took nothing within " + Seconds(timeoutMs_));
            record_.Add(RecordEntry::Kind::Sent, payload);
            return;
        }
        case StepKind::SendRaw: {
            // A broken frame or a stray byte: the bytes go out as they stand.
            const std::string bytes = Resolve(step);
            const IoResult r = link_.Write(bytes, timeoutMs_, stop_);
            if (r == IoResult::Stopped) throw StepFailure{"stopped before the scenario ended"};
            if (r == IoResult::Closed) Fail(step, context, "the other side closed the line");
            if (r == IoResult::Timeout) Fail(step, context, "the other side took nothing within " + Seconds(timeoutMs_));
            record_.Add(RecordEntry::Kind::Note, "raw bytes sent: " + Printable(bytes));
            return;
        }
        case StepKind::Expect: {
            const std::string expected = Resolve(step);
            const Incoming in = Next(timeoutMs_);
            if (in.kind != Incoming::Kind::Frame || in.payload != expected)
                Fail(step, context, "expected " + Quoted(expected) + ", " + Received(in, timeoutMs_));
            return;
        }
        case StepKind::Match: {
            const std::string source = Substitute(step.text, vars_, false);
            const Pattern pattern = Pattern::Parse(source);
            const Incoming in = Next(timeoutMs_);
            if (in.kind != Incoming::Kind::Frame || !pattern.Matches(in.payload))
                Fail(step, context, "expected a frame matching \"" + source + "\", " + Received(in, timeoutMs_));
            return;
        }
        case StepKind::ExpectTags: {
            const std::string prefix = Resolve(step);
            const Incoming in = Next(timeoutMs_);
            if (in.kind != Incoming::Kind::Frame || in.payload.compare(0, prefix.size(), prefix) != 0)
                Fail(step, context, "expected a tag block after " + Quoted(prefix) + ", " + Received(in, timeoutMs_));
            const auto tags = ParseTlv(std::string_view(in.payload).substr(prefix.size()));
            std::string wrong;
            for (const TagCheck& t : step.tags) {
                const auto found = tags.find(t.id);
                if (found == tags.end())
                    wrong += "; " + TagLabel(t.id) + " missing";
                else if (found->second != t.value)
                    wrong += "; " + TagLabel(t.id) + " expected " + Quoted(t.value) + ", received " +
                             Quoted(found->second);
            }
            if (!wrong.empty()) Fail(step, context, "in " + Quoted(in.payload) + wrong);
            return;
        }
        case StepKind::BankReply:
            bank_->QueueReply(Resolve(step));
            return;
        case StepKind::BankReceived: {
            const std::string expected = Resolve(step);
            const std::string got = bank_->TakeReceived(expected.size(), timeoutMs_);
            if (got != expected)
                Fail(step, context, "the bank host expected " + Quoted(expected) + ", received " + Quoted(got) +
                                        (got.size() < expected.size() ? " within " + Seconds(timeoutMs_) : ""));
            return;
        }
        case StepKind::Wait: {
            if (Raised(stop_, step.millis)) throw StepFailure{"stopped before the scenario ended"};
            return;
        }
        case StepKind::Silent: {
            const Incoming in = Next(step.millis);
            if (in.kind != Incoming::Kind::Timeout)
                Fail(step, context, "expected silence for " + Seconds(step.millis) + ", " + Received(in, step.millis));
            return;
        }
        case StepKind::Closed: {
            // A serial line has no end; the pseudo-terminal stays open.
            if (!link_.socket()) return;
            const Incoming in = Next(timeoutMs_);
            if (in.kind != Incoming::Kind::Closed)
                Fail(step, context, "expected the other side to close the line, " + Received(in, timeoutMs_));
            record_.Add(RecordEntry::Kind::Note, "the other side closed the line");
            return;
        }
        case StepKind::Drop:
            if (link_.socket()) {
                link_.Close();
                record_.Add(RecordEntry::Kind::Note, "line dropped");
            } else {
                record_.Add(RecordEntry::Kind::Note, "line dropped (the terminal falls silent)");
            }
            return;
        case StepKind::Repeat:
            for (int pass = 1; pass <= step.count; ++pass) {
                const std::string inner = "pass " + std::to_string(pass) + " of " + std::to_string(step.count);
                Run(step.body, context.empty() ? inner : context + ", " + inner);
            }
            return;
        case StepKind::Timeout:
            timeoutMs_ = step.millis;
            return;
        case StepKind::Nak:
            skipNak_ = step.flag;
            return;
        }
    }

    Link& link_;
    Record& record_;
    BankHost* bank_;
    const platform::WakeEvent& stop_;
    const Scenario& scenario_;
    std::map<std::string, std::string> vars_;
    int timeoutMs_;
    bool skipNak_ = true;
    std::optional<int> firstWaitMs_;
    std::size_t garbageSeen_ = 0;
};

}  // namespace

Simulator::Simulator(Scenario scenario, Options options)
    : scenario_(std::move(scenario)), options_(std::move(options)), record_(options_.onRecord) {
    if (!options_.greeting.empty()) scenario_.greeting = options_.greeting;
}

Simulator::~Simulator() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

void Simulator::Start() {
    if (stop_.Fd() < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    if (scenario_.usesBank || !options_.bank.empty())
        bank_ = std::make_unique<BankHost>(Endpoint::Parse(options_.bank.empty() ? "127.0.0.1:0" : options_.bank),
                                           record_);
    if (!options_.pty.empty()) {
        pty_ = std::make_unique<platform::PseudoTerminal>();
        if (!pty_->Open()) throw std::system_error(errno, std::generic_category(), "openpty");
        ptyPath_ = pty_->SlavePath();
        if (options_.pty != "-") ptyName_ = std::make_unique<NameLink>(options_.pty, ptyPath_);
        ptyLink_ = std::make_unique<Link>(*pty_);
    } else {
        listener_ = std::make_unique<Listener>(Endpoint::Parse(options_.listen));
        endpoint_ = listener_->bound();
    }
    thread_ = std::thread([this] { result_ = Serve(); });
}

Result Simulator::Wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
}

void Simulator::Stop() { stop_.Raise(); }

std::optional<Endpoint> Simulator::bankEndpoint() const {
    if (!bank_) return std::nullopt;
    return bank_->bound();
}

Result Simulator::Serve() {
    Result r;
    try {
        r = ptyLink_ ? ServePty() : ServeTcp();
    } catch (const std::exception& e) {
        r.ok = false;
        r.message = e.what();
    }
    if (bank_) bank_->Stop();
    return r;
}

Result Simulator::ServeTcp() {
    Result r;
    for (int n = 1; options_.loop == 0 || n <= options_.loop; ++n) {
        std::string peer;
        auto connection = listener_->Accept(Within(options_.acceptTimeoutMs), stop_, &peer);
        if (!connection) {
            r.ok = options_.loop == 0 && Raised(stop_);
            if (!r.ok)
                r.message = Raised(stop_) ? "stopped while waiting for a connection"
                                           : "nobody connected within " + Seconds(options_.acceptTimeoutMs);
            return r;
        }
        record_.Add(RecordEntry::Kind::Note, "connection " + std::to_string(n) + " from " + peer);
        Link link(std::move(*connection));
        r.message = Greet(link);
        bool started = false;
        if (r.message.empty()) r.message = Play(link, std::nullopt, started);
        if (!r.message.empty()) return r;
        ++r.runs;
    }
    r.ok = true;
    return r;
}

Result Simulator::ServePty() {
    Result r;
    for (int n = 1; options_.loop == 0 || n <= options_.loop; ++n) {
        record_.Add(RecordEntry::Kind::Note, "run " + std::to_string(n) + " on " + ptyPath_);
        bool started = false;
        r.message = Play(*ptyLink_, options_.acceptTimeoutMs, started);
        if (!r.message.empty()) {
            // Stopped while waiting for the next run of an endless loop.
            r.ok = options_.loop == 0 && Raised(stop_) && !started;
            if (r.ok) r.message.clear();
            return r;
        }
        ++r.runs;
    }
    r.ok = true;
    return r;
}

std::string Simulator::Greet(Link& link) {
    const std::string& id = scenario_.greeting;
    if (id.empty()) return {};
    std::string got;
    const platform::Deadline deadline = platform::Deadline::After(std::max(0, options_.timeoutMs));
    while (got.size() < id.size() && !deadline.Expired()) {
        // Read no further than the identifier: what follows is framed.
        std::string bytes;
        const IoResult res = link.Read(bytes, deadline, stop_);
        if (res == IoResult::Stopped) return "stopped before the scenario ended";
        if (res != IoResult::Data) break;
        got += bytes;
    }
    if (got.size() > id.size()) {
        link.reader().Feed(std::string_view(got).substr(id.size()));
        got.resize(id.size());
    }
    const bool accepted = got == id;
    link.Write(std::string(1, accepted ? kGreetingAccepted : kGreetingRefused), options_.timeoutMs, stop_);
    record_.Add(RecordEntry::Kind::Note, "greeting " + Quoted(got) + (accepted ? " accepted" : " refused"));
    if (accepted) return {};
    link.Close();
    return scenario_.origin + ": greeting: expected the identifier " + Quoted(id) + ", received " +
           (got.empty() ? std::string("nothing within ") + Seconds(options_.timeoutMs) : Quoted(got));
}

std::string Simulator::Play(Link& link, std::optional<int> firstWaitMs, bool& started) {
    Session session(link, record_, bank_.get(), stop_, scenario_, options_.timeoutMs, firstWaitMs);
    try {
        session.Play();
        started = true;
        return {};
    } catch (const StepFailure& f) {
        started = session.started();
        if (!started && Raised(stop_)) return "stopped while waiting for the other side";
        record_.Add(RecordEntry::Kind::Note, "FAILED: " + f.message);
        return f.message;
    }
}

}  // namespace termsim
