/*
 * Runs the device tool without a shell and logs both the command line and the outcome. The tool's
 * printed text and exit code become one result, where 0 means the expected text appeared anywhere
 * in the output.
 */
#include "CRunExe.h"

#include "AnchorLog.h"
#include "platform/ChildProcess.h"

#include <system_error>

namespace portanchor {

int CRunExe::Execute(const std::string& tool, const std::vector<std::string>& arguments,
                     const std::string& expected) {
    std::vector<std::string> argv{tool};
    std::string line = tool;
    for (const auto& argument : arguments) {
        argv.push_back(argument);
        line += " " + argument;
    }
    log_.Write("CRunExe::Execute", "cmd: " + line);
    const platform::ProgramResult result = platform::RunProgram(argv);
    if (!result.started) {
        log_.Write("CRunExe::Execute",
                   "Create exe fail: " + std::error_code(result.error, std::generic_category()).message());
        return result.error;
    }
    const bool seen = result.output.find(expected) != std::string::npos;
    log_.Write("CRunExe::Execute",
               "exit Code: " + std::to_string(result.exitCode) + " check result: " + (seen ? "1" : "0"));
    if (seen)
        return 0;
    // A tool that exits 0 without printing the expected text still fails, with -1.
    return result.exitCode != 0 ? result.exitCode : -1;
}

}  // namespace portanchor
