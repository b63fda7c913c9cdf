/*
 * Builds the systemd unit text for this program and maps the verbs onto platform::SystemdUnit.
 * Install and Uninstall also set the enabled flag in AnchorStore, and only when its key already
 * exists.
 */
#include "ServiceControl.h"

#include "AnchorStore.h"
#include "platform/RegistryStore.h"

#include <cstdlib>

namespace portanchor {

std::string ServiceControl::ServiceName() {
    const char* name = std::getenv("ORVAN_SERVICE");
    return (name && *name) ? name : DefaultName;
}

ServiceControl::ServiceControl(platform::RegistryStore& store, std::string program)
    : store_(store), program_(std::move(program)), unit_(ServiceName()) {}

std::string ServiceControl::UnitText() const {
    using platform::SystemdUnit;
    std::string text =
        "# Written by \"portanchor install\"; removed by \"portanchor uninstall\".\n"
        "[Unit]\n"
        "Description=" + std::string(DisplayName) + "\n"
        "After=systemd-udevd.service\n"
        "\n"
        "[Service]\n"
        "Type=notify\n"
        "ExecStart=" + SystemdUnit::Quote(program_) + "\n";
    // The service works on the same store and folder as this program.
    for (const char* name : {"ORVAN_REGISTRY", "ORVAN_DEV_DIR"})
        if (const char* value = std::getenv(name); value && *value)
            text += "Environment=" + SystemdUnit::Quote(std::string(name) + "=" + value) + "\n";
    text +=
        "Restart=on-failure\n"
        "RestartSec=2\n"
        "\n"
        "[Install]\n"
        "WantedBy=multi-user.target\n";
    return text;
}

bool ServiceControl::Install() {
    AnchorStore anchor(store_);
    if (anchor.KeyExists())
        anchor.SetEnabled(true);
    // An existing unit is neither rewritten nor checked, and the flag is already set.
    if (unit_.Installed())
        return true;
    return unit_.Install(UnitText());
}

bool ServiceControl::Uninstall() {
    // A unit that is not installed gives false, but the flag is still cleared.
    const bool removed = unit_.Installed() && unit_.Uninstall();
    AnchorStore anchor(store_);
    if (anchor.KeyExists())
        anchor.SetEnabled(false);
    return removed;
}

bool ServiceControl::Start() { return unit_.Start(); }

bool ServiceControl::Stop() { return !unit_.Installed() || unit_.Stop(); }

// When Stop fails, Start is not attempted.
bool ServiceControl::Restart() { return Stop() && Start(); }

}  // namespace portanchor
