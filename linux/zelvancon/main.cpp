// zelvancon /oN [/aAMOUNT] [/cCURRENCY] [/tTRACK] [/rRRN] [/vAUTHCODE] [/zAMOUNT]:
// the console client for Linux cash registers (Client.h).
#include <exception>

#include "Client.h"
#include "log/Trace.h"
#include "platform/MessageLine.h"

int main(int argc, char** argv) {
    try {
        const zelvancon::CommandLine options(argc, argv);
        const std::string folder = zelvancon::WorkingFolder(options.ProgramPath());
        const zelvancon::Configuration config = zelvancon::read_config(folder + "zudorur.ini");
        const std::string logFile = zelvancon::Client::LogFileName(folder, config);
        // The client tells of trouble on its screen and in its own logs; the
        // engine's trace would otherwise open a file beside the program and
        // echo to the console.
        ri::Trace::Get("zelvancon.log", ri::Trace::LEVEL_FATAL, ri::Trace::LEVEL_FATAL);
        return zelvancon::Client(options, folder, config, logFile).Run();
    } catch (const std::exception& e) {
        platform::MessageLine().Show(e.what());
        return -1;
    }
}
