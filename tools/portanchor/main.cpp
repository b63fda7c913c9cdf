// portanchor: keeps the COM numbers of configured USB serial devices fixed
// by pinning /dev/ttyCOM<n> to them. One program in three roles: the service
// process that systemd starts (no arguments), the configuration window
// ("show") and the command line that installs and configures the service.
#include "AnchorLog.h"
#include "AnchorStore.h"
#include "CMainDlg.h"
#include "ChoiceIndex.h"
#include "ConfigText.h"
#include "DeviceKey.h"
#include "PinnedNames.h"
#include "PortAnchor.h"
#include "ServiceControl.h"
#include "platform/MessageLine.h"
#include "platform/ModulePath.h"
#include "platform/ProgramInfo.h"
#include "platform/RegistryStore.h"
#include "platform/StopSignals.h"
#include "platform/SystemdUnit.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace portanchor;

constexpr const char* kDeviceTool = "portanchor-devcon";

struct Program {
    platform::RegistryStore& store;
    AnchorLog& log;
    AnchorContext context;
    std::string file;
    int argc;
    char** argv;
};

void Say(const std::string& text) { platform::MessageLine().Show(text, "portanchor"); }

// A service verb; a failure says why on standard error.
bool RunServiceVerb(Program& program, bool (ServiceControl::*verb)(), const char* what) {
    ServiceControl service(program.store, program.file);
    const bool ok = (service.*verb)();
    if (!ok)
        Say(std::string("cannot ") + what + " the service " + ServiceControl::ServiceName() +
            (service.Error().empty() ? std::string(": it is not installed") : ": " + service.Error()));
    return ok;
}

bool Show(Program& program) {
    ServiceControl service(program.store, program.file);
    CMainDlg dialog(program.context, DataFolder(program.file), service);
    return dialog.Run(1, program.argv);
}

// Writes nothing unless every entry is valid: a mistyped entry must not
// cost the installer the configuration that works.
bool Config(Program& program) {
    if (program.argc < 3) {
        Say("config needs the configuration text, e.g. portanchor config \"VID_0403&PID_6001=5\"; nothing "
            "was changed");
        return false;
    }
    const ConfigReading reading = ReadConfigText(program.argv[2]);
    for (const ConfigProblem& problem : reading.problems)
        Say("entry \"" + problem.entry + "\" is not valid: " + problem.rule);
    if (!reading.problems.empty()) {
        Say("the stored configuration in " + program.store.Path() + " is left as it was");
        return false;
    }
    for (const std::string& entry : reading.beyondLimit)
        Say("entry \"" + entry + "\" is not stored: at most " + std::to_string(kMaxConfigEntries) +
            " COM numbers are kept");
    if (!AnchorStore(program.store).WriteConfig(reading.entries)) {
        program.log.Write("Config COM", "Config Port Anchor data failed!");
        Say("the configuration cannot be written to " + program.store.Path());
        return false;
    }
    ServiceControl service(program.store, program.file);
    if (!service.Restart()) {
        program.log.Write("Config COM", "Save Port Anchor data successfully!");
        Say("configuration saved; the service was not restarted: " + service.Error());
    } else {
        program.log.Write("Config COM", "Apply Port Anchor data successfully!");
    }
    return true;
}

// The verbs, matched without regard to case; the exit code is the result
// (1 success, 0 failure). A verb runs its function, or the service verb.
struct Verb {
    const char* name;
    bool (*run)(Program&);
    bool (ServiceControl::*service)();
    const char* what;
};

constexpr Verb kVerbs[] = {
    {"install", nullptr, &ServiceControl::Install, "install"},
    {"uninstall", nullptr, &ServiceControl::Uninstall, "remove"},
    // The word Linux service tools use for the same thing.
    {"remove", nullptr, &ServiceControl::Uninstall, "remove"},
    {"start", nullptr, &ServiceControl::Start, "start"},
    {"stop", nullptr, &ServiceControl::Stop, "stop"},
    {"show", Show, nullptr, nullptr},
    {"config", Config, nullptr, nullptr},
};

// The service process: started by systemd, ended by "systemctl stop".
int RunService(Program& program, platform::StopSignals& stop) {
    if (!platform::SystemdUnit::StartedBySystemd()) {
        program.log.Write("WinMain", "StartServiceCtrlDispatcher error: not started by systemd");
        Say("this is the service process of " + ServiceControl::ServiceName() +
            " and runs only when systemd starts it; use \"portanchor install\" to install the service or "
            "\"portanchor show\" for the configuration window");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return 1;
    }
    PortAnchor anchor(program.context);
    anchor.Load();
    anchor.Start();
    platform::SystemdUnit::NotifyReady();
    // Without a stop descriptor SIGTERM ends the process the default way.
    for (;;) {
        const int ready = platform::WaitReadable({stop.Fd(), anchor.MonitorFd()}, -1);
        if (ready == 0 && stop.Take())
            break;
        if (ready == 1)
            anchor.OnMonitorReadable();
    }
    platform::SystemdUnit::NotifyStopping();
    anchor.Stop();
    program.log.Close();
    return 0;
}

constexpr const char* kUsage =
    "Usage: portanchor [VERB]\n"
    "Keeps the COM numbers of USB serial devices fixed: /dev/ttyCOM<n> stays a link to the\n"
    "configured device's node.\n"
    "\n"
    "  config \"VID_hhhh&PID_hhhh[&MI_hh]=N;...\"  replace the configuration (COM 1 to 255,\n"
    "                                          at most 8) and restart the service\n"
    "  install      write and enable the systemd unit NUVPortAnchorService\n"
    "  uninstall    stop and remove the service (also: remove)\n"
    "  start, stop  start or stop the service\n"
    "  show         the configuration window\n"
    "  (none)       the service process, as systemd starts it\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Exit code 1 for success, 0 for failure. The configuration is kept in the registry store\n"
    "(ORVAN_REGISTRY, default /etc/orvan/registry.ini); the log is /var/log/orvan/portanchor.log\n"
    "for the installed program, else portanchor.log beside it.\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, "portanchor", kUsage))
        return *answered;
    // The service takes its stop requests as input; the signals must be
    // blocked before any thread (the trace writer first) starts.
    std::optional<platform::StopSignals> stop;
    if (argc < 2)
        stop.emplace();
    platform::RegistryStore store;
    std::string file = platform::ProgramFile();
    if (file.empty())
        file = std::filesystem::absolute(argv[0]).string();
    AnchorLog log(AnchorLog::PathFor(file), AnchorStore(store).LogLevel());
    const std::string tool = (std::filesystem::path(file).parent_path() / kDeviceTool).string();
    Program program{store, log, AnchorContext{store, PinnedNames::DevFolder(), tool, log}, file, argc, argv};

    if (argc < 2)
        return RunService(program, *stop);

    log.Write("", "---------------start---------------");
    log.Write("Version", ORVAN_VERSION);
    log.Write("arg[1]", argv[1]);
    const std::string verb = platform::LowerCase(argv[1]);
    bool result = false;
    bool known = false;
    for (const Verb& entry : kVerbs)
        if (verb == entry.name) {
            known = true;
            result = entry.run ? entry.run(program) : RunServiceVerb(program, entry.service, entry.what);
        }
    if (!known)
        Say("unknown verb \"" + std::string(argv[1]) +
            "\"; the verbs are config, install, uninstall (remove), start, stop and show (portanchor --help)");
    log.Write(std::string(argv[1]) + " ret: ", result ? "success" : "fail");
    return result ? 1 : 0;
}
