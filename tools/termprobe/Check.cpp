/*
 * Loads a library and sends one TEST_PING command through ZelvanRunCmd. It prints one line with
 * the answer and the elapsed time, then maps the result onto an exit code.
 */
#include "Check.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "Library.h"
#include "Print.h"

namespace termprobe {

std::string CheckHelpText() {
    return std::string(kCheckOption) +
           "   - Ask whether the terminal answers; one line, exit code 0 when it does\n"
           "                (1 when it does not, 2 when the library cannot ask)\n";
}

int CheckTerminal(const std::string& libraryPath) {
    // Never unloaded, as for the operations: the library keeps its core.
    static BoundLibrary* const library = new BoundLibrary;
    // What binding says goes to standard error: the answer is the one line.
    if (!library->Bind(libraryPath, stderr)) return kCannotCheck;
    // The function table comes from the bound library and supplies the create and delete calls.
    const auto& f = library->functions();
    const auto runCommand = library->Lookup<decltype(&::ZelvanRunCmd)>("ZelvanRunCmd");
    // Both the Zelvan mode and the looked-up symbol are required before an object is made.
    if (library->mode() != Mode::Zelvan || !runCommand) {
        Print(stderr, "termprobe: " + libraryPath + " has no ZelvanRunCmd: the terminal cannot be checked\n");
        return kCannotCheck;
    }
    // The deleter frees the object on every return path after this line.
    const std::unique_ptr<void, decltype(f.DeleteZelvan)> handle(f.CreateZelvan(), f.DeleteZelvan);
    if (!handle) {
        Print(stderr, "termprobe: the library made no object\n");
        return kCannotCheck;
    }
    const auto begin = std::chrono::steady_clock::now();
    const int answer = runCommand(handle.get(), "TEST_PING", "", 0);
    // The steady clock times only the command call, in milliseconds with a fractional part.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - begin;
    // Only an answer of 0 counts as reachable. Any other value is printed as is and gives
    // kNotReachable.
    const bool reachable = answer == 0;
    char line[96];
    std::snprintf(line, sizeof line, "%s: answer %d, %.1f ms\n", reachable ? "reachable" : "not reachable", answer,
                  took.count());
    Print(stdout, line);
    return reachable ? kReachable : kNotReachable;
}

}  // namespace termprobe
