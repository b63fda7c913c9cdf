/*
 * Moves one device to its target COM number. ModifyCOM finds the device by its key among the
 * enumerated USB serial devices and reads its current number and friendly name through
 * GetOldCOMInfo. When the two numbers differ, it runs the device tool to disable the device,
 * rewrites the store records with ModifyRegistry, then enables the device again. GetOldCOMInfo
 * must run before ModifyRegistry or RunTool, because they use the instance id, current number and
 * friendly name it fills in.
 */
#include "CModCOM.h"

#include "AnchorLog.h"
#include "CRunExe.h"
#include "DeviceKey.h"
#include "DeviceRecords.h"
#include "PinnedNames.h"
#include "platform/RegistryStore.h"

#include <algorithm>

namespace portanchor {

namespace {

constexpr const char* kModule = "CModCOM::ModifyCOM";
constexpr const char* kRegistryModule = "CModCOM::ModifyRegistry";
constexpr std::size_t kComDbBytes = 32;

}  // namespace

CModCOM::CModCOM(const AnchorContext& context, const std::string& key, int target)
    : context_(context), key_(platform::LowerCase(key)), target_(target) {}

std::optional<platform::UsbSerialDevice> CModCOM::FindDevID(const std::vector<platform::UsbSerialDevice>& devices,
                                                            const std::string& key) {
    const std::string wanted = platform::LowerCase(key);
    for (const auto& device : devices) {
        const std::string id = platform::LowerCase(device.InstanceId());
        // Every occurrence is tried, not only the first, so a match followed by "&" is skipped and
        // a later one in the same id can still be taken.
        for (auto pos = id.find(wanted); pos != std::string::npos; pos = id.find(wanted, pos + 1)) {
            const std::size_t after = pos + wanted.size();
            // E.g. key "vid_0403&pid_6001" matches "usb\vid_0403&pid_6001\x1", where "\" follows,
            // but not "usb\vid_0403&pid_6001&mi_00\x1".
            if (after >= id.size() || id[after] != '&')
                return device;
        }
    }
    return std::nullopt;
}

void CModCOM::GetOldCOMInfo(const platform::UsbSerialDevice& device) {
    instanceId_ = device.InstanceId();
    const auto pinned = PinnedNames(context_.store, context_.devFolder).PinnedTo(device.node);
    // When several pinned names link to the node, the first is taken. 0 is never a valid target,
    // so a device with no pinned name always goes on to be moved.
    current_ = pinned.empty() ? 0 : pinned.front();
    const auto stored = context_.store.GetString(DeviceRecordKey(instanceId_), "FriendlyName");
    // E.g. model "FT232R USB UART" with current 5 gives "FT232R USB UART (COM5)". An empty model
    // with current 0 gives "USB Serial Device (COM0)".
    friendlyName_ = stored ? *stored
                           : (device.model.empty() ? std::string("USB Serial Device") : device.model) + " (COM" +
                                 std::to_string(current_) + ")";
}

bool CModCOM::ModifyCOM() {
    AnchorLog::Scope scope(context_.log, kModule);
    const auto device = FindDevID(platform::EnumerateUsbSerial(), key_);
    if (!device) {
        context_.log.Write(kModule, "FindDevIDBySetupDiApi fail");
        // An absent device counts as success; only the log records it.
        return true;
    }
    GetOldCOMInfo(*device);
    if (current_ == target_) {
        context_.log.Write(kModule, "no need to modify");
        return true;
    }
    // The result of this first enable is not checked; only the disable that follows must succeed.
    RunTool("enable", " device(s) are enabled.");
    if (RunTool("disable", " device(s) disabled.") != 0) {
        context_.log.Write(kModule, "disable device fail");
        return false;
    }
    if (!ModifyRegistry()) {
        context_.log.Write(kModule, "ModifyRegistry fail");
        return false;
    }
    // The device tool pins the device under the PORTNAME that ModifyRegistry just wrote.
    if (RunTool("enable", " device(s) are enabled.") != 0) {
        context_.log.Write(kModule, "enable device fail");
        return false;
    }
    return true;
}

int CModCOM::RunTool(const char* verb, const char* expected) {
    // The tool expects the instance id after "@". A non-zero result from CRunExe means its success
    // text was not printed.
    return CRunExe(context_.log).Execute(context_.tool, {verb, "@" + instanceId_}, expected);
}

bool CModCOM::ModifyRegistry() {
    if (current_ == target_)
        return true;
    const auto open = friendlyName_.rfind("(COM");
    // Without "(COM" nothing is written, PORTNAME included, yet the call still reports success.
    if (open == std::string::npos)
        return true;
    // E.g. "FT232R USB UART (COM5)" with target 7 keeps everything through "(COM" and becomes
    // "FT232R USB UART (COM7)". Any text after the old number is dropped.
    const std::string friendlyName = friendlyName_.substr(0, open + 4) + std::to_string(target_) + ")";

    platform::RegistryStore& store = context_.store;
    if (!store.SetString(DeviceParametersKey(instanceId_), "PORTNAME", "COM" + std::to_string(target_))) {
        context_.log.Write(kRegistryModule, "modify device param com fail");
        return false;
    }
    if (auto comDb = store.GetBinary(kComArbiterKey, "ComDB")) {
        // Padding with zeros and then truncating leaves ComDB exactly 32 bytes (COM1..COM256)
        // whatever size was stored; stored bytes beyond 32 are lost.
        comDb->resize(std::max(comDb->size(), kComDbBytes), 0);
        comDb->resize(kComDbBytes);
        auto setBit = [&](int number, bool on) {
            if (number < 1 || number > static_cast<int>(kComDbBytes * 8))
                return;
            // E.g. COM5 is byte 0 with mask 0x10, and COM9 is byte 1 with mask 0x01. A current_ of
            // 0 falls outside the range and clears nothing.
            const auto mask = static_cast<uint8_t>(1u << ((number - 1) % 8));
            uint8_t& byte = (*comDb)[static_cast<std::size_t>((number - 1) / 8)];
            byte = on ? (byte | mask) : (byte & ~mask);
        };
        setBit(current_, false);
        setBit(target_, true);
        // Failures of ComDB and the friendly name are only logged; only PORTNAME decides the
        // result.
        if (!store.SetBinary(kComArbiterKey, "ComDB", *comDb))
            context_.log.Write(kRegistryModule, "modify comdb exception");
    }
    if (!store.SetString(DeviceRecordKey(instanceId_), "FriendlyName", friendlyName.substr(0, 1023)))
        context_.log.Write(kRegistryModule, "modify friendly name exception");
    // This is updated even when the store write failed.
    friendlyName_ = friendlyName;
    return true;
}

}  // namespace portanchor
