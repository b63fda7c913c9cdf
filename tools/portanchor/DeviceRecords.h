// Where a device's port name lives in the registry store, under the same
// key paths as on the system the program comes from:
//
//   [HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\ENUM\<instance id>]
//   FriendlyName=FT232R USB UART (COM5)
//   [HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\ENUM\<instance id>\Device Parameters]
//   PORTNAME=COM5
//   [HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\COM Name Arbiter]
//   ComDB=hex:...                     one bit per COM number in use
//
// PORTNAME is the COM number the device tool pins the device to when it
// enables it.
#pragma once

#include <string>

#include "DeviceKey.h"

namespace portanchor {

inline constexpr const char* kEnumKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\ENUM";
inline constexpr const char* kComArbiterKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter";

inline std::string DeviceRecordKey(const std::string& instanceId) { return std::string(kEnumKey) + "\\" + instanceId; }

inline std::string DeviceParametersKey(const std::string& instanceId) {
    return DeviceRecordKey(instanceId) + "\\Device Parameters";
}

// The number of a port name "COMn"; -1 when it is not one.
inline long ComNumberOf(const std::string& portName) {
    if (portName.size() < 4 || platform::UpperCase(portName.substr(0, 3)) != "COM")
        return -1;
    return ParseNumber(portName.substr(3));
}

}  // namespace portanchor
