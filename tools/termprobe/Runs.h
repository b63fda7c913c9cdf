// One run of termprobe against the bound library: the operation through the
// handle-based entry points or through a record call, or the direct-dialog
// test; the results appended to the lists and the run's files written.
#pragma once

#include <cstdio>
#include <functional>

#include "Keyboard.h"
#include "Library.h"
#include "Options.h"
#include "Paths.h"
#include "Results.h"

namespace termprobe {

class Runner {
public:
    Runner(const BoundLibrary& library, const CommandLine& commandLine, PathMap& paths, Keyboard& keyboard,
           std::FILE* out);

    // One run; false when the remaining runs must not follow.
    bool Run(int operation);

    const Results& results() const { return results_; }

private:
    bool RunZelvan(int operation);
    bool RunRecord(int operation);
    // The library call: a purchase under the stop watch when the library can
    // stop it, anything else directly.
    int Call(int operation, const std::function<int()>& call, const std::function<void()>& stop);

    const BoundLibrary& library_;
    const CommandLine& commandLine_;
    PathMap& paths_;
    Keyboard& keyboard_;
    std::FILE* out_;
    Results results_;
    bool idAppended_ = false;
};

// The values of a run that never reached the terminal, in the output order
// of the library's handle-based calls: the response code and the text,
// every other value empty.
void AppendNotReached(Results& results, const std::string& code, const std::string& text);

}  // namespace termprobe
