/*
 * Reads the arguments the cash register passes and picks the settings and working folders from the
 * program's path.
 */
#include "CommandLine.h"

#include <cstdlib>
#include <filesystem>

#include "platform/InstalledFolders.h"
#include "platform/ModulePath.h"

namespace zelvancon {

CommandLine::CommandLine(int argc, const char* const* argv) {
    if (argc > 0 && argv[0]) program_ = argv[0];
    for (int i = 1; i < argc; ++i)
        if (argv[i]) arguments_.emplace_back(argv[i]);
}

std::string CommandLine::Option(std::string_view key) const {
    for (const std::string& argument : arguments_)
        if (argument.compare(0, key.size(), key) == 0) return argument.substr(key.size());
    return {};
}

// atoi reads the leading digits: "/o12x" gives 12, "/ox" gives 0.
int CommandLine::Operation() const { return std::atoi(Option(option::Operation).c_str()); }

std::string WorkingFolder(const std::string& programPath) {
    const auto slash = programPath.rfind('/');
    // "/usr/bin/zelvancon" gives "/usr/bin/"; "zelvancon" gives "./".
    return slash == std::string::npos ? "./" : programPath.substr(0, slash + 1);
}

Folders ChooseFolders(const std::string& programPath) {
    const std::string own = WorkingFolder(programPath);
    std::error_code ec;
    // With the error_code overload a failing check counts as no file instead of throwing.
    if (std::filesystem::exists(own + "zudorur.ini", ec)) return {own, own};
    // Not resolved through links: a link to the program in a folder of
    // its own is an installation of its own.
    const std::string file = programPath.find('/') == std::string::npos
                                 ? platform::ProgramFile()
                                 : std::filesystem::absolute(programPath, ec).string();
    const platform::InstalledFolders installed = platform::InstalledFolders::ForProgram(file);
    return {installed.config, installed.state + "zelvancon/"};
}

}  // namespace zelvancon
