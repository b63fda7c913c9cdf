/*
 * Manages a systemd service called name_. It reports whether systemd is the init system and
 * whether this process was started by it, and sends readiness and stopping notices. It installs,
 * removes, starts and stops the unit by writing UnitFile() and running systemctl. Each command
 * first passes NeedSystemd, and any failure leaves a readable message in error_.
 */
#include "platform/SystemdUnit.h"

#include "platform/ChildProcess.h"
#include "platform/FileReplace.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

SystemdUnit::SystemdUnit(std::string name) : name_(std::move(name)) {}

bool SystemdUnit::Running() { return sd_booted() > 0; }

bool SystemdUnit::StartedBySystemd() {
    // systemd gives every service it starts an invocation id; a notify
    // unit also gets the socket to report on.
    for (const char* name : {"INVOCATION_ID", "NOTIFY_SOCKET"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

void SystemdUnit::NotifyReady() { sd_notify(0, "READY=1"); }

void SystemdUnit::NotifyStopping() { sd_notify(0, "STOPPING=1"); }

// Quotes text as one unit-file value: quotes and backslashes are escaped, % is doubled so it is
// not read as a specifier, and newline and tab become escapes; a%b"c turns into "a%%b\"c".
std::string SystemdUnit::Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '%': out += "%%"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

bool SystemdUnit::Installed() const {
    std::error_code ec;
    // symlink_status lets a dangling link count as installed; a failed check reads as not
    // installed.
    return std::filesystem::exists(std::filesystem::symlink_status(UnitFile(), ec));
}

bool SystemdUnit::NeedSystemd(const std::string& what) {
    if (Running())
        return true;
    error_ = "systemd is not running on this machine (it is not the init system), so the service " + name_ +
             " cannot be " + what;
    return false;
}

bool SystemdUnit::Systemctl(const std::string& verb, const std::string& argument) {
    std::vector<std::string> argv{"systemctl", verb};
    if (!argument.empty())
        argv.push_back(argument);
    const ProgramResult result = RunProgram(argv);
    if (!result.started) {
        error_ = "systemctl cannot be started: " + std::error_code(result.error, std::generic_category()).message();
        return false;
    }
    if (result.exitCode != 0) {
        error_ = "systemctl " + verb + " " + argument + " failed (exit code " + std::to_string(result.exitCode) +
                 "): " + result.output;
        // Trailing newlines and spaces from the captured output are trimmed off the message.
        while (!error_.empty() && (error_.back() == '\n' || error_.back() == ' '))
            error_.pop_back();
        return false;
    }
    return true;
}

bool SystemdUnit::Install(const std::string& unitText) {
    if (!NeedSystemd("installed"))
        return false;
    if (!ReplaceFile(UnitFile(), unitText)) {
        error_ = "cannot write " + UnitFile();
        return false;
    }
    // daemon-reload makes systemd read the new file before enable, and enable is skipped if the
    // reload fails.
    return Systemctl("daemon-reload") && Systemctl("enable", UnitName());
}

bool SystemdUnit::Uninstall() {
    if (!NeedSystemd("removed"))
        return false;
    // Results of stop and disable are ignored so the removal goes on regardless.
    Systemctl("stop", UnitName());
    Systemctl("disable", UnitName());
    std::error_code ec;
    // remove also returns false when the file is already gone, which counts as a failure here.
    if (!std::filesystem::remove(UnitFile(), ec)) {
        error_ = "cannot remove " + UnitFile() + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    Systemctl("daemon-reload");
    return true;
}

bool SystemdUnit::Start() { return NeedSystemd("started") && Systemctl("start", UnitName()); }

bool SystemdUnit::Stop() { return NeedSystemd("stopped") && Systemctl("stop", UnitName()); }

}  // namespace platform
