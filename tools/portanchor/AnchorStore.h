// The stored pinning configuration in the registry store:
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\NUVPortAnchr]
//   IsEnable=dword:00000001          pinning on (0 or missing: off)
//   LogLevel=dword:00000006          trace threshold (missing: 0)
//   [HKEY_LOCAL_MACHINE\SOFTWARE\NUVPortAnchr\Config]
//   VID_0403&PID_6001=dword:00000005 one DWORD per pinned device: its COM number
//
// The configuration is always written whole, and keyed by COM number, so a
// COM number belongs to one device key only.
#pragma once

#include <map>
#include <string>

namespace platform {
class RegistryStore;
}

namespace portanchor {

// COM number -> device key.
using ComAssignments = std::map<int, std::string>;
// Device key -> COM number, as read back.
using StoredEntries = std::map<std::string, long>;

class AnchorStore {
public:
    static constexpr const char* Key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\NUVPortAnchr";
    static constexpr const char* ConfigKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\NUVPortAnchr\\Config";
    static constexpr std::size_t kMaxNameLength = 127;

    explicit AnchorStore(platform::RegistryStore& store) : store_(store) {}

    bool KeyExists() const;
    bool IsEnabled() const;
    bool SetEnabled(bool enabled);
    int LogLevel() const;

    // The values of the Config key that are DWORDs with names passing the
    // key syntax test (at most 127 characters), names upper-cased. The COM
    // numbers are as stored (range checks are the reader's).
    StoredEntries ReadConfig() const;

    // Replaces the Config key with the entries whose keys pass the syntax
    // test, upper-cased; false when the store could not be written.
    bool WriteConfig(const ComAssignments& entries);

private:
    platform::RegistryStore& store_;
};

}  // namespace portanchor
