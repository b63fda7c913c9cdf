// zelvancon /oN [/aAMOUNT] [/cCURRENCY] [/tTRACK] [/rRRN] [/vAUTHCODE] [/zAMOUNT]:
// the console client for Linux cash registers (Client.h).
#include <cerrno>
#include <exception>

#include "Client.h"
#include "log/Trace.h"
#include "platform/FileAccess.h"
#include "platform/MessageLine.h"
#include "platform/ProgramInfo.h"
#include "ri/File.h"

namespace {

constexpr const char* kUsage =
    "Usage: zelvancon /oOPERATION [/aAMOUNT] [/cCURRENCY] [/tTRACK2] [/rRRN] [/vAUTHCODE] [/zAMOUNT]\n"
    "Runs one operation on the payment terminal for a Linux cash register.\n"
    "\n"
    "  /o  operation number (an entry of the operations file)\n"
    "  /a  amount in minor units\n"
    "  /c  currency code\n"
    "  /t  card data (track 2)\n"
    "  /r  RRN of the original operation\n"
    "  /v  authorisation code of the original operation\n"
    "  /z  original amount\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Settings and files: a program whose folder holds zudorur.ini keeps everything there;\n"
    "an installed one reads <etc>/orvan/zudorur.ini and writes below <var>/lib/orvan/zelvancon/\n"
    "(/etc and /var for the prefix /usr). Exit code 0, -1 when the dialogs cannot be set up,\n"
    "1 when the answer files cannot be written there (said on standard error).\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, "zelvancon", kUsage)) return *answered;
    try {
        const zelvancon::CommandLine options(argc, argv);
        const zelvancon::Folders folders = zelvancon::ChooseFolders(options.ProgramPath());
        const std::string settings = folders.settings + "zudorur.ini";
        const std::string own = zelvancon::WorkingFolder(options.ProgramPath());
        if (const std::string error = platform::ReadError(settings); !error.empty())
            platform::MessageLine().Show("cannot read the settings " + settings + ": " + error +
                                         (folders.settings == own ? "" : " (and none beside the program in " + own + ")"));
        const zelvancon::Configuration config = zelvancon::read_config(settings);
        // An installed client's working folder is made on its first run.
        if (ri::File::MakeFolders(folders.work) != 0)
            platform::MessageLine().Show("cannot make the working folder " + folders.work + ": " +
                                         platform::ErrorText(errno));
        const std::string logFile = zelvancon::Client::LogFileName(folders.work, config);
        // The client tells of trouble on its screen and in its own logs; the
        // engine's trace would otherwise open a file beside the program and
        // echo to the console.
        ri::Trace::Get("zelvancon.log", ri::Trace::LEVEL_FATAL, ri::Trace::LEVEL_FATAL);
        return zelvancon::Client(options, folders, config, logFile).Run();
    } catch (const std::exception& e) {
        platform::MessageLine().Show(e.what());
        return -1;
    }
}
