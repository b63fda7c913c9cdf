// The verbs of the launcher's command line. The cash register passes one
// text; a verb counts wherever it appears in it. "commit" wins over
// everything, then "cancel"; of "authorize", "endofday", "report" and
// "shortrep" the last one in that order that appears wins.
#pragma once

#include <string>

namespace dorvixrun {

enum class Verb { None, Commit, Cancel, Authorize, EndOfDay, Report, ShortReport };

struct VerbRow {
    const char* word;
    Verb verb;
    int operType;    // operation code of the legacy record (0: no operation of its own)
    bool decisive;   // found: chosen at once, whatever else the text holds
    bool report;     // the record starts empty and the receipt spool anew
};

// The row of the verb the text names; the row of Verb::None when none.
const VerbRow& FindVerb(const std::string& commandLine);

// Operation code of an authorisation that is a refund.
inline constexpr int kRefundOperType = 3;
// Operation code of a reversal.
inline constexpr int kReversalOperType = 4;
// Operation code of the terminal's cancellation of its last operation (the
// one the engine's guard runs).
inline constexpr int kCancelLastOperType = 2;

}  // namespace dorvixrun
