/*
 * Builds the version text from the four numbers of orvan/Version.h and scans a program's arguments
 * for the two standard options, writing the answer to a given stream or to standard output.
 */
#include "platform/ProgramInfo.h"

#include <iostream>

#include "orvan/Version.h"

namespace platform {

std::string VersionText() {
    return std::to_string(ORVAN_VERSION_MAJOR) + "." + std::to_string(ORVAN_VERSION_MINOR) + "." +
           std::to_string(ORVAN_VERSION_PATCH) + "." + std::to_string(ORVAN_VERSION_BUILD);
}

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view name,
                                       std::string_view usage, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        // A null argument is taken as empty and matches neither option.
        const std::string_view argument = argv[i] ? argv[i] : "";
        if (argument == "--help") {
            out << usage;
            // A usage text without a final line end gets one.
            if (!usage.empty() && usage.back() != '\n') out << '\n';
        } else if (argument == "--version") {
            out << name << ' ' << VersionText() << '\n';
        } else {
            continue;
        }
        // Flushed before returning, so the answer is out even when the program ends at once.
        out.flush();
        return 0;
    }
    return std::nullopt;
}

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view name,
                                       std::string_view usage) {
    return AnswerHelpOrVersion(argc, argv, name, usage, std::cout);
}

}  // namespace platform
