/*
 * Runs the simulator on its own thread. Start creates the bank host when it is needed, then either
 * a pseudo-terminal or a TCP listener, and starts a thread that runs Serve. ServeTcp accepts up to
 * options.loop connections (0: until stopped), checks the greeting on each, and either plays the
 * scenario or hands the link to the line server. ServePty plays repeated runs on the single
 * pseudo-terminal link. Every run gets a fresh Session that shares the record, the bank host and
 * the stop event. Serve turns exceptions into a failed Result, and Wait joins the thread before it
 * reads result_.
 */
#include "Simulator.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "Session.h"

namespace termsim {
namespace {

constexpr char kGreetingAccepted = 0x05;
constexpr char kGreetingRefused = 0x15;

}  // namespace

Simulator::Simulator(Scenario scenario, Options options)
    : scenario_(std::move(scenario)), options_(std::move(options)), record_(options_.onRecord) {
    // A greeting given in the options replaces the scenario's.
    if (!options_.greeting.empty()) scenario_.greeting = options_.greeting;
}

Simulator::Simulator(Options options, LineServer serve)
    : options_(std::move(options)), record_(options_.onRecord), serveLine_(std::move(serve)) {
    scenario_.origin = "terminal";
    scenario_.greeting = options_.greeting;
    // With bank cleared and usesBank left false, Start creates no bank host in the terminal mode.
    options_.loop = 0;
    options_.bank.clear();
}

Simulator::~Simulator() {
    // Stop comes before join so that any wait on the thread ends at once.
    Stop();
    if (thread_.joinable()) thread_.join();
}

void Simulator::Start() {
    if (stop_.Fd() < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    // Port 0 lets the system pick a free port; bankEndpoint() then reports the port it got.
    if (scenario_.usesBank || !options_.bank.empty())
        bank_ = std::make_unique<BankHost>(Endpoint::Parse(options_.bank.empty() ? "127.0.0.1:0" : options_.bank),
                                           record_);
    if (!options_.pty.empty()) {
        pty_ = std::make_unique<platform::PseudoTerminal>();
        if (!pty_->Open()) throw std::system_error(errno, std::generic_category(), "openpty");
        ptyPath_ = pty_->SlavePath();
        // "-" opens the pseudo-terminal without a named link to it.
        if (options_.pty != "-") ptyName_ = std::make_unique<NameLink>(options_.pty, ptyPath_);
        ptyLink_ = std::make_unique<Link>(*pty_);
    } else {
        listener_ = std::make_unique<Listener>(Endpoint::Parse(options_.listen));
        endpoint_ = listener_->bound();
    }
    // result_ is written by the thread and read only by Wait, after the join.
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
    // The bank host outlives every run and stops only after serving ends, success or failure.
    if (bank_) bank_->Stop();
    return r;
}

Result Simulator::ServeTcp() {
    Result r;
    for (int n = 1; options_.loop == 0 || n <= options_.loop; ++n) {
        std::string peer;
        auto connection = listener_->Accept(Within(options_.acceptTimeoutMs), stop_, &peer);
        if (!connection) {
            // A terminal serves until it is stopped or nobody comes any more.
            r.ok = serveLine_ || (options_.loop == 0 && Raised(stop_));
            if (!r.ok || (serveLine_ && !Raised(stop_)))
                r.message = Raised(stop_) ? "stopped while waiting for a connection"
                                           : "nobody connected within " + Seconds(options_.acceptTimeoutMs);
            return r;
        }
        record_.Add(RecordEntry::Kind::Note, "connection " + std::to_string(n) + " from " + peer);
        Link link(std::move(*connection));
        // A refused greeting skips Play for this connection.
        r.message = Greet(link);
        bool started = false;
        if (r.message.empty()) r.message = Play(link, std::nullopt, started, n);
        // The terminal mode moves on to the next connection; a scenario returns its first failure
        // with ok still false.
        if (!r.message.empty() && !serveLine_) return r;
        r.message.clear();
        ++r.runs;
    }
    r.ok = true;
    return r;
}

Result Simulator::ServePty() {
    Result r;
    if (serveLine_) {
        // One line for ever: the terminal serves it until it is stopped.
        record_.Add(RecordEntry::Kind::Note, "terminal on " + ptyPath_);
        bool started = false;
        Play(*ptyLink_, options_.acceptTimeoutMs, started, 1);
        r.ok = true;
        r.runs = 1;
        // ok stays true; the message only says why nothing was served.
        if (!started && !Raised(stop_)) r.message = "nothing arrived within " + Seconds(options_.acceptTimeoutMs);
        return r;
    }
    for (int n = 1; options_.loop == 0 || n <= options_.loop; ++n) {
        record_.Add(RecordEntry::Kind::Note, "run " + std::to_string(n) + " on " + ptyPath_);
        bool started = false;
        r.message = Play(*ptyLink_, options_.acceptTimeoutMs, started, n);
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
    // A negative time limit is clamped to 0, so the deadline has already expired.
    const platform::Deadline deadline = platform::Deadline::After(std::max(0, options_.timeoutMs));
    while (got.size() < id.size() && !deadline.Expired()) {
        // Read no further than the identifier: what follows is framed.
        std::string bytes;
        const IoResult res = link.Read(bytes, deadline, stop_);
        if (res == IoResult::Stopped) return "stopped before the scenario ended";
        if (res != IoResult::Data) break;
        got += bytes;
    }
    // Bytes past the identifier belong to the first frame, so they are fed to the reader for the
    // Session to find.
    if (got.size() > id.size()) {
        link.reader().Feed(std::string_view(got).substr(id.size()));
        got.resize(id.size());
    }
    const bool accepted = got == id;
    // The one-byte answer is sent whether the identifier was accepted or refused.
    link.Write(std::string(1, accepted ? kGreetingAccepted : kGreetingRefused), options_.timeoutMs, stop_);
    record_.Add(RecordEntry::Kind::Note, "greeting " + Quoted(got) + (accepted ? " accepted" : " refused"));
    if (accepted) return {};
    link.Close();
    return scenario_.origin + ": greeting: expected the identifier " + Quoted(id) + ", received " +
           (got.empty() ? std::string("nothing within ") + Seconds(options_.timeoutMs) : Quoted(got));
}

std::string Simulator::Play(Link& link, std::optional<int> firstWaitMs, bool& started, int connection) {
    // A fresh Session for each run resets the time limit, the NAK mode, the garbage count and the
    // last frame.
    Session session(link, record_, bank_.get(), stop_, options_.timeoutMs, firstWaitMs);
    if (serveLine_) {
        serveLine_(session, connection);
        started = session.started();
        return {};
    }
    try {
        session.Play(scenario_);
        // A run that ran as written counts as started even if nothing arrived.
        started = true;
        return {};
    } catch (const StepFailure& f) {
        started = session.started();
        // A stop before the other side showed up gets its own text, which ServePty treats as the
        // end of an endless loop.
        if (!started && Raised(stop_)) return "stopped while waiting for the other side";
        record_.Add(RecordEntry::Kind::Note, "FAILED: " + f.message);
        return f.message;
    }
}

}  // namespace termsim
