// Moves one configured device to its COM number: finds the device, and when
// it is not already reachable under the target number, disables it, records
// the new port name and enables it again through the device tool (which
// moves the pinned name /dev/ttyCOM<n>).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Udev.h"

namespace platform {
class RegistryStore;
}

namespace portanchor {

class AnchorLog;

// What the pinning logic works with.
struct AnchorContext {
    platform::RegistryStore& store;
    std::string devFolder;  // where the pinned names are
    std::string tool;       // the device tool
    AnchorLog& log;
};

class CModCOM {
public:
    // key: a device key (any case); target: the COM number it is pinned to.
    CModCOM(const AnchorContext& context, const std::string& key, int target);

    // True when the device is absent, already there, or was moved.
    bool ModifyCOM();

    // The first device whose lower-cased instance id holds the lower-cased
    // key with anything but "&" right after it (so a key without "MI_" does
    // not take one interface of a composite device).
    static std::optional<platform::UsbSerialDevice> FindDevID(const std::vector<platform::UsbSerialDevice>& devices,
                                                              const std::string& key);

    // The device's current COM number (the pinned name that links to its
    // node; 0 when none) and its friendly name (from the store; made from
    // the product text when the store has none).
    void GetOldCOMInfo(const platform::UsbSerialDevice& device);
    // Records the target: PORTNAME (must succeed), the ComDB bits and the
    // friendly name (best effort). Nothing is changed when the friendly name
    // holds no "(COM".
    bool ModifyRegistry();

    int Current() const { return current_; }
    const std::string& FriendlyName() const { return friendlyName_; }

private:
    int RunTool(const char* verb, const char* expected);

    const AnchorContext& context_;
    std::string key_;
    int target_;
    std::string instanceId_;
    int current_ = 0;
    std::string friendlyName_;
};

}  // namespace portanchor
