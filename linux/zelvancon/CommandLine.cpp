#include "CommandLine.h"

#include <cstdlib>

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

int CommandLine::Operation() const { return std::atoi(Option(option::Operation).c_str()); }

std::string WorkingFolder(const std::string& programPath) {
    const auto slash = programPath.rfind('/');
    return slash == std::string::npos ? "./" : programPath.substr(0, slash + 1);
}

}  // namespace zelvancon
