// termprobe: runs one card operation (or a series of them) from the command
// line against a payment library and leaves the results in text files.
//
//   termprobe /o1 /a221 /c643 [/console] [/debug] [--repeat=N] ...
//
// Exit codes: -2 (254) without arguments, -1 (255) for a help request or
// options without an operation code, 0 otherwise; "--help" and "--version"
// answer with 0.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

#include "Keyboard.h"
#include "Library.h"
#include "Options.h"
#include "Paths.h"
#include "Print.h"
#include "Runs.h"
#include "platform/ConsoleKeys.h"
#include "platform/MessageLine.h"
#include "platform/ProgramInfo.h"
#include "platform/RegistryStore.h"

namespace {

using namespace termprobe;

constexpr int kNoArguments = -2;
constexpr int kNoOperation = -1;

// The runs asked for: repeat_count when given (below 1, or no number,
// counts as 1; more than kMostRuns is refused).
int RunCount(const CommandLine& commandLine) {
    const Parameter* repeat = commandLine.Find("repeat_count");
    if (!repeat) return 1;
    errno = 0;
    const long long count = std::strtoll(repeat->value.c_str(), nullptr, 10);
    if (errno == ERANGE || count > kMostRuns)
        throw std::invalid_argument("--repeat=" + repeat->value + ": at most " + std::to_string(kMostRuns) + " runs");
    return count < 1 ? 1 : int(count);
}

int Main(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        Print(stdout, HelpText());
        return kNoArguments;
    }
    PathMap paths = ReadInstallation(platform::RegistryStore(), DefaultLibrary(), stdout);

    CommandLine commandLine;
    const int operation = ParseOptions(arguments, commandLine);
    if (operation == kHelpRequested) {
        Print(stdout, HelpText());
        return kNoOperation;
    }
    // Counts are checked before anything runs.
    const int runs = RunCount(commandLine);
    if (commandLine.flags.hide) platform::DetachConsole();
    for (const auto& unused : commandLine.unused)
        platform::MessageLine().Show("unknown option ignored: " + unused, "WARNING");
    if (operation < 1) {
        Print(stdout, "ERROR: no command\n");
        return kNoOperation;
    }

    // Never unloaded: libdorvix.so keeps libzelvan.so and its own loader
    // state for the life of the process, which closing it would orphan.
    static BoundLibrary* const library = new BoundLibrary;
    if (!library->Bind(paths.src_path, stdout)) return 0;

    Keyboard keyboard(STDIN_FILENO);
    Runner runner(*library, commandLine, paths, keyboard, stdout);
    for (int i = 0; i < runs; ++i)
        if (!runner.Run(operation)) break;

    runner.results().WriteFieldFile(paths.out_path_fld);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Beside its own help switches, as Linux users expect: exit code 0.
        if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, "termprobe", HelpText())) return *answered;
        return Main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::printf("ERROR: %s\n", e.what());
    } catch (...) {
        std::printf("ERROR: exception\n");
    }
    return 1;
}
