// A session of the field replayed at the desk: the terminal's side of what
// an operation log (and, for the exact bytes, the trace) recorded, written
// as a scenario that termsim plays against the cash register.
#pragma once

#include <string>
#include <vector>

#include "LogReading.h"

namespace termsim {

struct ReplayOptions {
    // The cash register's TIMEOUT: pauses of the terminal longer than it
    // (those the register answered with NAK) are kept as waits.
    int lineTimeoutMillis = 1000;
    std::string traceOrigin;  // for the header, when a trace is given
};

// The scenario text. Raises LogError, naming the line, for a log from which
// no faithful scenario can be made (no frames, a trace of another session).
std::string ScenarioFromLog(const OperationLog& log, const std::vector<TraceFrame>* trace,
                            const ReplayOptions& options);

}  // namespace termsim
