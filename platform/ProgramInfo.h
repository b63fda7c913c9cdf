// The two options every program of the installation answers as Linux users
// expect: "--help" prints how the program is used, "--version" its name and
// the installation's version on one line; both on standard output, and the
// program then ends with 0 without doing anything else (no terminal is
// contacted, no window opened, no file written). A program's own help
// switches and exit codes stay as they are beside these.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The installation's version, "MAJOR.MINOR.PATCH.BUILD" (orvan/Version.h).
std::string VersionText();

// When an argument after the program name is exactly "--help" or
// "--version" (the first one found decides): writes the usage text, or
// "NAME VERSION" and a line end, to out and returns the exit code 0.
// Otherwise nothing is written and the result is empty.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view name,
                                       std::string_view usage, std::ostream& out);

// The same on standard output.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view name,
                                       std::string_view usage);

}  // namespace platform
