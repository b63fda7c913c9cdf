/*
 * Verb lookup walks a fixed table of verb rows in order and picks one by a substring search of the
 * whole command line.
 */
#include "Verbs.h"

namespace dorvixrun {

namespace {

// In the order the verbs are looked for.
constexpr VerbRow kVerbs[] = {
    {"commit", Verb::Commit, 0, true, false},
    {"cancel", Verb::Cancel, kReversalOperType, true, false},
    {"authorize", Verb::Authorize, 1, false, false},
    {"endofday", Verb::EndOfDay, 7, false, true},
    {"report", Verb::Report, 6, false, true},
    {"shortrep", Verb::ShortReport, 10, false, true},
};

constexpr VerbRow kNone{"", Verb::None, 0, false, false};

}  // namespace

const VerbRow& FindVerb(const std::string& commandLine) {
    const VerbRow* chosen = &kNone;
    // A decisive row stops the scan, while a later non-decisive hit overwrites an earlier one, so
    // "report endofday" yields report.
    for (const VerbRow& row : kVerbs) {
        if (commandLine.find(row.word) == std::string::npos)
            continue;
        chosen = &row;
        if (row.decisive)
            break;
    }
    return *chosen;
}

}  // namespace dorvixrun
