// The step runner: plays scenario steps on one link, the only code that
// speaks for the terminal. A scripted run plays its whole scenario on one
// session; the terminal mode reads each start message itself and plays the
// steps it chose for it, one after the other, on the same session.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BankHost.h"
#include "Io.h"
#include "Record.h"
#include "Scenario.h"

namespace termsim {

// A step that did not go as written; the message names the step.
struct StepFailure {
    std::string message;
};

// The text of a failure when the simulator was stopped.
inline constexpr std::string_view kStoppedMidway = "stopped before the scenario ended";

// Bytes in quotes, in the scenario's escapes, for messages.
std::string Quoted(std::string_view bytes);
// A duration for messages: "10s", "250ms".
std::string Seconds(int millis);

class Session {
public:
    struct Incoming {
        enum class Kind { Frame, Timeout, Closed } kind;
        std::string payload;
    };

    // firstWaitMs limits the wait for the first bytes from the other side
    // (negative: no limit); nothing: the other side is there already.
    Session(Link& link, Record& record, BankHost* bank, const platform::WakeEvent& stop, int timeoutMs,
            std::optional<int> firstWaitMs);

    // Sees each step of a scenario's top level once it went as written.
    using Played = std::function<void(const Step& step)>;

    // Plays the scenario's steps, from the default time limit and NAK mode;
    // a step that does not go as written raises StepFailure, named after the
    // scenario's origin and the step's line.
    void Play(const Scenario& scenario, const Played& played = {});
    // The next frame within timeoutMs (negative: no limit), NAK frames
    // skipped unless the last scenario said "nak expect". Raises
    // StepFailure when the simulator is stopped.
    Incoming Next(int timeoutMs);
    // The payload of the last frame an expect, match or expect-tags took.
    const std::string& lastFrame() const { return lastFrame_; }
    // Whether anything arrived from the other side.
    bool started() const { return !firstWaitMs_; }
    Link& link() { return link_; }
    // A note in the record.
    void Note(std::string text) { record_.Add(RecordEntry::Kind::Note, std::move(text)); }

private:
    [[noreturn]] void Fail(const Step& step, const std::string& context, const std::string& what) const;
    std::string Resolve(const Step& step) const;
    void NoteGarbage();
    std::string Received(const Incoming& in, int timeoutMs) const;
    void Run(const std::vector<Step>& steps, const std::string& context);
    void RunStep(const Step& step, const std::string& context);

    Link& link_;
    Record& record_;
    BankHost* bank_;
    const platform::WakeEvent& stop_;
    std::string origin_;
    std::map<std::string, std::string> vars_;
    const int defaultTimeoutMs_;
    int timeoutMs_;
    bool skipNak_ = true;
    std::optional<int> firstWaitMs_;
    std::size_t garbageSeen_ = 0;
    std::string lastFrame_;
};

}  // namespace termsim
