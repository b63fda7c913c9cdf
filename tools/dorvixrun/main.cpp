// dorvixrun VERB...: the exchange-file launcher (Launcher.h).
#include <exception>
#include <string>

#include "Launcher.h"
#include "log/Trace.h"
#include "platform/MessageLine.h"
#include "platform/ProgramInfo.h"

namespace {

constexpr const char* kUsage =
    "Usage: dorvixrun VERB\n"
    "Runs one operation for a cash register that exchanges files.\n"
    "\n"
    "Verbs: authorize, commit, cancel, endofday, report, shortrep.\n"
    "Request: PAYMENT_AMOUNT, PAYMENT_IS_RETURN, RECEIPT_NUMBER, VELTA_CHEQ_CNT in the environment;\n"
    "answer: the file RESPONSE_FILE_NAME (RESPONSE_CODE=, RESPONSE_MESSAGE=). The state files\n"
    "(env.txt, prev, prevn, prevrrn, canretr, SPOOL) live in the current folder.\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Exit code 0, -1 when no verb is given.\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, "dorvixrun", kUsage)) return *answered;
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    // The launcher tells of trouble on standard error and in "env.txt"; the
    // shared configuration reader would otherwise open a trace file beside
    // the program and echo to the console.
    ri::Trace::Get("dorvixrun.log", ri::Trace::LEVEL_FATAL, ri::Trace::LEVEL_FATAL);
    try {
        return dorvixrun::Launcher(dorvixrun::Request::FromEnvironment(commandLine)).Run();
    } catch (const std::exception& e) {
        platform::MessageLine().Show(e.what());
        return -1;
    }
}
