// dorvixrun VERB...: the exchange-file launcher (Launcher.h).
#include <exception>
#include <string>

#include "Launcher.h"
#include "log/Trace.h"
#include "platform/MessageLine.h"

int main(int argc, char** argv) {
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
