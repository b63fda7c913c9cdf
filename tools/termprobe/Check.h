// termprobe --check: is the terminal there? One check message through the
// library's ping ("TEST_PING"), answered with one line on standard output,
// "reachable" or "not reachable", the library's answer code and the round
// trip in milliseconds, and exit code 0 only when the terminal answered.
#pragma once

#include <string>

namespace termprobe {

inline constexpr const char* kCheckOption = "--check";

// The exit codes of a check.
inline constexpr int kReachable = 0;
inline constexpr int kNotReachable = 1;
inline constexpr int kCannotCheck = 2;  // no library, or one without the ping

// The lines --help adds for --check (the /? text lists the operations'
// options only).
std::string CheckHelpText();

// Loads the library at libraryPath and asks the terminal of the
// installation's settings.
int CheckTerminal(const std::string& libraryPath);

}  // namespace termprobe
