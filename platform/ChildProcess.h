// A program run to its end with its output captured: the stand-in for
// process creation with redirected standard output and error.
//
// The program is started directly (posix_spawn), never through a shell, so
// no argument is ever read as shell syntax. Standard input is /dev/null;
// standard output and standard error share one pipe, as a console tool's
// output reads when both are redirected to the same handle. The environment
// is the caller's.
//
// Error model: nothing throws; a program that cannot be started is reported
// in the result (started false, error = errno). Thread model: RunProgram may
// be called from several threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct ProgramResult {
    bool started = false;
    int error = 0;       // errno when the program could not be started
    int exitCode = -1;   // exit status; 128 + the signal number when killed
    std::string output;  // standard output and error as written, cut at kMaxOutput
};

inline constexpr std::size_t kMaxProgramOutput = 1 << 20;

// Runs argv[0] with the arguments argv and waits for it to end. argv[0] with
// a slash names the file; without one it is looked up in PATH.
ProgramResult RunProgram(const std::vector<std::string>& argv);

}  // namespace platform
