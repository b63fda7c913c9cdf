/*
 * Runs scenario steps against one link: each step's text is resolved (variables filled in, escapes
 * decoded), then either written out as a frame or raw bytes, or checked against the next incoming
 * frame, and every payload both ways goes into the record. Next pulls whole frames from the link's
 * reader and feeds it more bytes from Link::Read until it has a frame, a close, a timeout or a
 * stop. Timeout and Nak steps change state that the steps after them share, and Play resets both
 * at the start of each scenario, so several scenarios can play on one session. Any step that does
 * not go as written throws StepFailure, with the origin, line, source and repeat context.
 */
#include "Session.h"

#include "Text.h"
#include "Tlv.h"

namespace termsim {
namespace {

// Compared against the whole payload: only a frame whose payload is exactly these bytes counts as
// a NAK.
constexpr std::string_view kNak = "NAK";

}  // namespace

std::string Quoted(std::string_view bytes) { return "\"" + Printable(bytes) + "\""; }

// Whole seconds print as seconds, anything else as milliseconds: 2000 gives "2s", 1500 gives
// "1500ms".
std::string Seconds(int millis) {
    if (millis % 1000 == 0) return std::to_string(millis / 1000) + "s";
    return std::to_string(millis) + "ms";
}

// defaultTimeoutMs_ is kept apart from timeoutMs_ so that Play can restore the limit a Timeout
// step changed.
Session::Session(Link& link, Record& record, BankHost* bank, const platform::WakeEvent& stop, int timeoutMs,
                 std::optional<int> firstWaitMs)
    : link_(link), record_(record), bank_(bank), stop_(stop), defaultTimeoutMs_(timeoutMs), timeoutMs_(timeoutMs),
      firstWaitMs_(firstWaitMs) {
    // The bank host's bound address fills ${BANK_ADDR} and ${BANK_PORT}; without a bank host
    // neither is set in vars_.
    if (bank_) {
        vars_[std::string(kBankAddrVar)] = bank_->bound().host;
        vars_[std::string(kBankPortVar)] = std::to_string(bank_->bound().port);
    }
}

void Session::Play(const Scenario& scenario, const Played& played) {
    origin_ = scenario.origin;
    // Reset for each scenario because the terminal mode plays several scenarios one after the
    // other on the same session.
    timeoutMs_ = defaultTimeoutMs_;
    skipNak_ = true;
    for (const Step& step : scenario.steps) {
        RunStep(step, "");
        // played only sees steps that returned, because a failing step throws before this line.
        if (played) played(step);
    }
}

void Session::Fail(const Step& step, const std::string& context, const std::string& what) const {
    // For example: "pay.scn:12: step "expect X" (pass 2 of 3): expected ...".
    std::string msg = origin_ + ":" + std::to_string(step.line) + ": step \"" + step.source + "\"";
    if (!context.empty()) msg += " (" + context + ")";
    throw StepFailure{msg + ": " + what};
}

// Substitution runs before unescaping, so escapes inside a variable's value are decoded as well.
std::string Session::Resolve(const Step& step) const { return Unescape(Substitute(step.text, vars_, false)); }

Session::Incoming Session::Next(int timeoutMs) {
    // Until the other side shows up, the first wait has its own limit.
    const platform::Deadline deadline = Within(firstWaitMs_ ? *firstWaitMs_ : timeoutMs);
    while (true) {
        // Frames already buffered in the reader are returned before anything more is read.
        auto payload = link_.reader().Next();
        NoteGarbage();
        if (payload) {
            record_.Add(RecordEntry::Kind::Received, *payload);
            // A skipped NAK is still recorded as received.
            if (skipNak_ && *payload == kNak) continue;
            return {Incoming::Kind::Frame, std::move(*payload)};
        }
        std::string bytes;
        const IoResult r = link_.Read(bytes, deadline, stop_);
        if (r == IoResult::Stopped) throw StepFailure{std::string(kStoppedMidway)};
        if (r == IoResult::Closed) return {Incoming::Kind::Closed, {}};
        if (r == IoResult::Timeout) return {Incoming::Kind::Timeout, {}};
        // Once bytes arrive, the first-wait limit is gone: started() turns true and later calls
        // use their own timeoutMs.
        firstWaitMs_.reset();
        link_.reader().Feed(bytes);
    }
}

// Bytes outside any frame are dropped by the reader; the record says so.
void Session::NoteGarbage() {
    const std::size_t garbage = link_.reader().Garbage();
    // garbageSeen_ is the count already noted, so each note shows only the new bytes: counts 3 and
    // then 10 give notes of 3 and 7.
    if (garbage == garbageSeen_) return;
    record_.Add(RecordEntry::Kind::Note,
                std::to_string(garbage - garbageSeen_) + " byte(s) before a frame start dropped");
    garbageSeen_ = garbage;
}

// "received ..." for a failure message.
std::string Session::Received(const Incoming& in, int timeoutMs) const {
    const std::size_t pending = link_.reader().Pending();
    switch (in.kind) {
    case Incoming::Kind::Frame: return "received " + Quoted(in.payload);
    case Incoming::Kind::Timeout:
        // Pending bytes tell a half-received frame apart from total silence.
        if (pending)
            return "received only " + std::to_string(pending) + " byte(s) of an unfinished frame within " +
                   Seconds(timeoutMs);
        return "received nothing within " + Seconds(timeoutMs);
    case Incoming::Kind::Closed: break;
    }
    return "the other side closed the line";
}

void Session::Run(const std::vector<Step>& steps, const std::string& context) {
    for (const Step& step : steps) RunStep(step, context);
}

void Session::RunStep(const Step& step, const std::string& context) {
    // Checked before every step, including each step of every Repeat pass.
    if (Raised(stop_)) throw StepFailure{std::string(kStoppedMidway)};
    switch (step.kind) {
    case StepKind::Send: {
        // step.bytes is appended after Resolve, so the TLV block is not unescaped or substituted.
        const std::string payload = Resolve(step) + step.bytes;
        if (payload.size() > frame::kMaxPayload) Fail(step, context, "the frame is longer than 65535 bytes");
        const IoResult r = link_.Write(frame::Make(payload), timeoutMs_, stop_);
        if (r == IoResult::Stopped) throw StepFailure{std::string(kStoppedMidway)};
        if (r == IoResult::Closed) Fail(step, context, "the other side closed the line");
        if (r == IoResult::Timeout) Fail(step, context, "the other side took nothing within " + Seconds(timeoutMs_));
        // Recorded only after the write succeeded; Fail is noreturn, so a failed write never
        // reaches this line.
        record_.Add(RecordEntry::Kind::Sent, payload);
        return;
    }
    case StepKind::SendRaw: {
        // A broken frame or a stray byte: the bytes go out as they stand.
        const std::string bytes = Resolve(step);
        const IoResult r = link_.Write(bytes, timeoutMs_, stop_);
        if (r == IoResult::Stopped) throw StepFailure{std::string(kStoppedMidway)};
        if (r == IoResult::Closed) Fail(step, context, "the other side closed the line");
        if (r == IoResult::Timeout) Fail(step, context, "the other side took nothing within " + Seconds(timeoutMs_));
        // Recorded as a note rather than Sent because these bytes are not a frame.
        record_.Add(RecordEntry::Kind::Note, "raw bytes sent: " + Printable(bytes));
        return;
    }
    case StepKind::Expect: {
        const std::string expected = Resolve(step);
        const Incoming in = Next(timeoutMs_);
        // Kept even when the frame does not match, so lastFrame() shows what arrived after a
        // failure.
        if (in.kind == Incoming::Kind::Frame) lastFrame_ = in.payload;
        if (in.kind != Incoming::Kind::Frame || in.payload != expected)
            Fail(step, context, "expected " + Quoted(expected) + ", " + Received(in, timeoutMs_));
        return;
    }
    case StepKind::Match: {
        // Substituted but not unescaped: the pattern parser gets the escapes as written, and the
        // message quotes that text.
        const std::string source = Substitute(step.text, vars_, false);
        const Pattern pattern = Pattern::Parse(source);
        const Incoming in = Next(timeoutMs_);
        if (in.kind == Incoming::Kind::Frame) lastFrame_ = in.payload;
        if (in.kind != Incoming::Kind::Frame || !pattern.Matches(in.payload))
            Fail(step, context, "expected a frame matching \"" + source + "\", " + Received(in, timeoutMs_));
        return;
    }
    case StepKind::ExpectTags: {
        const std::string prefix = Resolve(step);
        const Incoming in = Next(timeoutMs_);
        if (in.kind == Incoming::Kind::Frame) lastFrame_ = in.payload;
        if (in.kind != Incoming::Kind::Frame || in.payload.compare(0, prefix.size(), prefix) != 0)
            Fail(step, context, "expected a tag block after " + Quoted(prefix) + ", " + Received(in, timeoutMs_));
        // Tags are read after the prefix; tags not listed in the step are ignored, and every wrong
        // or missing tag is gathered into one failure.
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
        // Asks for exactly as many bytes as expected; a shorter result means the limit ran out,
        // hence the "within" suffix.
        const std::string got = bank_->TakeReceived(expected.size(), timeoutMs_);
        if (got != expected)
            Fail(step, context, "the bank host expected " + Quoted(expected) + ", received " + Quoted(got) +
                                    (got.size() < expected.size() ? " within " + Seconds(timeoutMs_) : ""));
        return;
    }
    case StepKind::Wait: {
        // Sleeps for the step's duration, but a raised stop ends the wait early and fails the
        // step.
        if (Raised(stop_, step.millis)) throw StepFailure{std::string(kStoppedMidway)};
        return;
    }
    case StepKind::Silent: {
        // Uses the step's own duration, not the current time limit; any frame or a close breaks
        // the silence.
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
        // The context nests for inner repeats, e.g. "pass 1 of 2, pass 3 of 3"; a count of zero or
        // less runs nothing.
        for (int pass = 1; pass <= step.count; ++pass) {
            const std::string inner = "pass " + std::to_string(pass) + " of " + std::to_string(step.count);
            Run(step.body, context.empty() ? inner : context + ", " + inner);
        }
        return;
    case StepKind::Timeout:
        // Holds until the scenario ends, including after the end of a Repeat body it appeared in.
        timeoutMs_ = step.millis;
        return;
    case StepKind::Nak:
        skipNak_ = step.flag;
        return;
    }
}

}  // namespace termsim
