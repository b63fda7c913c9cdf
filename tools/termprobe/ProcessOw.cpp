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

#include "Check.h"
#include "Keyboard.h"
#include "Library.h"
#include "Options.h"
#include "Paths.h"
#include "Print.h"
#include "Runs.h"
#include "platform/FileAccess.h"
#include "platform/FileReplace.h"
#include "protocol/LogMask.h"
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

// Values the terminal takes as numbers: digits only, or nothing.
constexpr const char* kNumbers[][2] = {
    {"amount", "/a"}, {"currency", "/c"}, {"original_amount", "/h"}, {"cash_amount", "/z"}};

// Why the command line cannot be run as it stands: a value that must be a
// number and is not; empty when it can.
std::string NotANumber(const CommandLine& commandLine) {
    for (const auto& [tag, option] : kNumbers) {
        const Parameter* given = commandLine.Find(tag);
        if (given && given->value.find_first_not_of("0123456789") != std::string::npos)
            return std::string(option) + ": \"" + LogMask::Text(given->value) + "\" is no number";
    }
    return {};
}

// What a start that ends before the terminal's answer leaves where the
// cash register reads the answer: the no-answer code and why, in the
// place of an earlier start's answer.
void AnswerNotReached(const PathMap& paths, const std::string& why) {
    Results failed(false);
    AppendNotReached(failed, "999", why);
    failed.WriteRunFiles(paths.out_path, paths.out_path_ex);
}

int Main(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        Print(stdout, HelpText());
        return kNoArguments;
    }
    const platform::RegistryStore store;
    // A check's answer is its one line: what the installation says goes to
    // standard error then.
    const bool check = arguments == std::vector<std::string>{kCheckOption};
    PathMap paths = ReadInstallation(store, DefaultLibrary(), check ? stderr : stdout);
    // The library hands the operator's texts over in the character set of
    // the installation's settings; the console shows its own.
    ConvertConsoleText(OperatorTextCharset(store), ConsoleCharset());

    if (check) return CheckTerminal(paths.src_path);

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
    // From here on the result files are this start's: an earlier start's
    // answer never stands for one that fails or is cut off.
    for (const std::string* file : {&paths.out_path, &paths.out_path_ex, &paths.out_path_fld})
        if (!platform::RemoveFile(*file))
            platform::MessageLine().Show("cannot remove the earlier result " + *file + ": " +
                                         platform::ErrorText(errno));
    if (const std::string why = NotANumber(commandLine); !why.empty()) {
        platform::MessageLine().Show(why);
        AnswerNotReached(paths, why);
        return kNoOperation;
    }

    // Never unloaded: libdorvix.so keeps libzelvan.so and its own loader
    // state for the life of the process, which closing it would orphan.
    static BoundLibrary* const library = new BoundLibrary;
    if (!library->Bind(paths.src_path, stdout)) {
        AnswerNotReached(paths, "Unable to load library!");
        return 0;
    }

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
        if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, "termprobe", HelpText() + CheckHelpText()))
            return *answered;
        return Main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::printf("ERROR: %s\n", e.what());
    } catch (...) {
        std::printf("ERROR: exception\n");
    }
    return 1;
}
