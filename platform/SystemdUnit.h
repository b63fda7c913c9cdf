// A systemd service unit: the stand-in for the service control manager.
//
// Installing writes the unit file into systemd's folder for local units and
// enables it; starting, stopping and removing go through systemctl. The
// service process itself reports "ready" and "stopping" to systemd over the
// notification socket (a unit of Type=notify), the counterpart of the
// running and stop-pending status reports.
//
// Where systemd is not the init system (containers, other init systems),
// Running() is false and every call that needs systemctl fails with an
// Error() saying so, rather than with systemctl's own complaint.
//
// Error model: calls report failure with false; Error() then holds what
// went wrong (systemctl's output or the failed step). Nothing throws.
// Thread model: an object is used by one thread at a time.
#pragma once

#include <string>

namespace platform {

class SystemdUnit {
public:
    static constexpr const char* UnitFolder = "/etc/systemd/system";

    // name: the service name without ".service".
    explicit SystemdUnit(std::string name);

    // systemd is the init system of this machine.
    static bool Running();
    // This process was started by systemd as a service.
    static bool StartedBySystemd();
    // Readiness and stop reports to systemd; nothing outside a notify unit.
    static void NotifyReady();
    static void NotifyStopping();
    // A word for a unit file line that systemd reads back as text
    // (ExecStart=, Environment=): double-quoted, with backslash escapes, and
    // "%" doubled so no specifier is expanded.
    static std::string Quote(const std::string& text);

    const std::string& Name() const { return name_; }
    std::string UnitName() const { return name_ + ".service"; }
    std::string UnitFile() const { return std::string(UnitFolder) + "/" + UnitName(); }

    // The unit file exists.
    bool Installed() const;
    // Writes the unit file (atomically), reloads systemd and enables the unit.
    bool Install(const std::string& unitText);
    // Stops and disables the unit, removes its file and reloads systemd;
    // true when the file was removed.
    bool Uninstall();
    bool Start();
    bool Stop();

    const std::string& Error() const { return error_; }

private:
    bool Systemctl(const std::string& verb, const std::string& argument = "");
    bool NeedSystemd(const std::string& what);

    std::string name_;
    std::string error_;
};

}  // namespace platform
