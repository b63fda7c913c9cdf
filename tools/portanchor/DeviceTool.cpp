// portanchor-devcon: the device tool that portanchor runs to take a USB
// serial device off its pinned name and to give it its pinned name again.
//
//   portanchor-devcon enable @<instance id>    pins /dev/ttyCOM<n> to the
//       device node, n from the device's PORTNAME in the store; prints
//       "1 device(s) are enabled."
//   portanchor-devcon disable @<instance id>   removes our pinned names of
//       the device; prints "1 device(s) disabled."
//
// The instance id may be given in double quotes. Exit code 0 on success, 2
// on failure (with the reason on standard error).
#include "DeviceRecords.h"
#include "PinnedNames.h"
#include "platform/MessageLine.h"
#include "platform/ProgramInfo.h"
#include "platform/RegistryStore.h"
#include "platform/Udev.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

using namespace portanchor;

constexpr int kFailed = 2;

constexpr const char* kUsage = "usage: portanchor-devcon enable|disable @<instance id>\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return kFailed;
}

std::optional<platform::UsbSerialDevice> FindInstance(const std::string& instanceId) {
    for (auto& device : platform::EnumerateUsbSerial())
        if (platform::UpperCase(device.InstanceId()) == platform::UpperCase(instanceId))
            return device;
    return std::nullopt;
}

int Fail(const std::string& text) {
    platform::MessageLine().Show(text, "portanchor-devcon");
    return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, "portanchor-devcon", kUsage))
        return *answered;
    if (argc != 3 || argv[2][0] != '@')
        return Usage();
    const std::string verb = platform::LowerCase(argv[1]);
    std::string instanceId = argv[2] + 1;
    if (instanceId.size() >= 2 && instanceId.front() == '"' && instanceId.back() == '"')
        instanceId = instanceId.substr(1, instanceId.size() - 2);
    if (verb != "enable" && verb != "disable")
        return Usage();

    const auto device = FindInstance(instanceId);
    if (!device) {
        std::printf("No matching devices found.\n");
        return kFailed;
    }
    platform::RegistryStore store;
    PinnedNames names(store, PinnedNames::DevFolder());

    if (verb == "disable") {
        names.Unpin(device->node);
        std::printf("%s: Disabled\n1 device(s) disabled.\n", device->InstanceId().c_str());
        return 0;
    }
    const auto portName = store.GetString(DeviceParametersKey(device->InstanceId()), "PORTNAME");
    const long com = portName ? ComNumberOf(*portName) : -1;
    if (IsValidCom(com)) {
        std::string error;
        if (names.Pin(static_cast<int>(com), device->node, &error) != PinnedNames::Result::Done)
            return Fail(device->InstanceId() + ": Enable failed: " + error);
    }
    std::printf("%s: Enabled\n1 device(s) are enabled.\n", device->InstanceId().c_str());
    return 0;
}
