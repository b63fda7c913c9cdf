// Failures that end an operation before the terminal is reached, told where
// an installer looks: the operation log (whose "ERROR: " lines also reach
// the trace) and one line on standard error, naming the file, the setting
// or the address and the system's reason. The system's own lines and the
// result codes stay as they were; these lines come on top of them.
#include "engine/Ppad.h"
#include "platform/FileAccess.h"
#include "platform/MessageLine.h"
#include "platform/RegistryStore.h"

void PPAD::LogError(const std::string& why) {
    if (log_.IsStopped())
        trace_->Error("%s", why.c_str());
    else
        log_.Write("ERROR: " + why);
}

void PPAD::ReportNotReached(const std::string& why) {
    LogError(why);
    platform::MessageLine().Show(why, "ERROR");
}

void PPAD::ReportSilence(std::chrono::steady_clock::duration waited) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    ReportNotReached("no answer from the terminal " + terminalPlace_ + " within " + std::to_string(ms) + " ms");
}

std::string PPAD::InstallationNote() const {
    const platform::RegistryStore store;
    if (store.KeyExists(Registry::Key)) return {};
    const std::string error = platform::ReadError(store.Path());
    if (!error.empty()) return " (registry store " + store.Path() + ": " + error + ")";
    return " (registry store " + store.Path() + " has no section [" + Registry::Key + "])";
}

std::string PPAD::DialogsFailure() const {
    std::string why = dialog_.InitFailure();
    if (why.empty()) why = "the dialogs library [" + registry_.DialogsPath + "] could not start";
    return why + InstallationNote() + "; NODIALOGS in zudorur.ini runs without operator dialogs";
}

std::string PPAD::OperationsTableFailure() {
    const std::string settingsFile = registry_.IniPath + "zudorur.ini";
    const std::string name = settings_["OPERATION_INI_FILE"];
    if (name.empty()) {
        const std::string error = platform::ReadError(settingsFile);
        return "OPERATION_INI_FILE is not set" +
               (error.empty() ? " in " + settingsFile : ": " + settingsFile + ": " + error + InstallationNote());
    }
    const std::string path = GetPathFile(name, registry_.IniPath);
    const std::string error = platform::ReadError(path);
    return "cannot read the operations table " + path + " (OPERATION_INI_FILE in " + settingsFile +
           "): " + (error.empty() ? "unreadable" : error);
}
