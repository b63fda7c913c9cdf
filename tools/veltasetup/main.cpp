// veltasetup: records where the payment libraries and their files are (the
// installation key of the registry store) and tests the terminal through the
// library named in its first field.
#include "ConfigDialog.h"
#include "platform/ProgramInfo.h"
#include "platform/RegistryStore.h"

namespace {

constexpr const char* kUsage =
    "Usage: veltasetup\n"
    "Opens the window in which the installation's folders and libraries are recorded\n"
    "(LocationPath, IniPath, DialogsPath, WorkPath, ExchangePath of the registry store\n"
    "named by ORVAN_REGISTRY, default /etc/orvan/registry.ini).\n"
    "  --help     this text\n"
    "  --version  the version\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, "veltasetup", kUsage)) return *answered;
    platform::RegistryStore store;
    veltasetup::ConfigDialog dialog(store);
    dialog.Run(argc, argv);
    return 0;
}
