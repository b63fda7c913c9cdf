// The portanchor service under systemd: the unit file that runs the service
// process, and the install, uninstall, start and stop verbs.
//
// The service is named NUVPortAnchorService (ORVAN_SERVICE names another,
// for tests and for a second installation); its unit starts this program
// without arguments, with the store and pinned-name folder this program
// uses now.
#pragma once

#include <string>

#include "platform/SystemdUnit.h"

namespace platform {
class RegistryStore;
}

namespace portanchor {

class AnchorLog;

class ServiceControl {
public:
    static constexpr const char* DefaultName = "NUVPortAnchorService";
    static constexpr const char* DisplayName = "NUVPortAnchorS";

    // ORVAN_SERVICE when set and not empty, else DefaultName.
    static std::string ServiceName();

    ServiceControl(platform::RegistryStore& store, std::string program);

    // The unit file text.
    std::string UnitText() const;

    // Sets IsEnable to 1 (when the portanchor key exists), then installs
    // and enables the unit; an installed one counts as success.
    bool Install();
    // Stops and removes the unit; then sets IsEnable to 0 (when the key
    // exists). True when the unit was removed.
    bool Uninstall();
    bool Start();
    // A service that is not installed counts as stopped.
    bool Stop();
    // Stop, then start; true only when both succeeded.
    bool Restart();

    // Why the last verb failed.
    const std::string& Error() const { return unit_.Error(); }

private:
    platform::RegistryStore& store_;
    std::string program_;
    platform::SystemdUnit unit_;
};

}  // namespace portanchor
