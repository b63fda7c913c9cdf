/*
 * Reads and writes the pinning settings through the registry store: the on/off and trace-level
 * DWORDs of the main key, and one device-to-COM DWORD per entry in the Config key. ReadConfig
 * filters and upper-cases the names it reads back, and WriteConfig replaces the Config key in a
 * single ReplaceKey call.
 */
#include "AnchorStore.h"

#include "DeviceKey.h"
#include "platform/RegistryStore.h"

namespace portanchor {

bool AnchorStore::KeyExists() const { return store_.KeyExists(Key); }

bool AnchorStore::IsEnabled() const {
    const auto value = store_.GetDword(Key, "IsEnable");
    // A missing value reads as off.
    return value && *value != 0;
}

bool AnchorStore::SetEnabled(bool enabled) { return store_.SetDword(Key, "IsEnable", enabled ? 1 : 0); }

int AnchorStore::LogLevel() const {
    const auto value = store_.GetDword(Key, "LogLevel");
    // Values above 100 read as 0, the same as a missing value.
    return value && *value <= 100 ? static_cast<int>(*value) : 0;
}

StoredEntries AnchorStore::ReadConfig() const {
    StoredEntries entries;
    for (const auto& name : store_.ValueNames(ConfigKey)) {
        if (name.size() > kMaxNameLength || !IsValidDeviceKey(name))
            continue;
        if (const auto com = store_.GetDword(ConfigKey, name))
            entries[platform::UpperCase(name)] = static_cast<long>(*com);
    }
    return entries;
}

bool AnchorStore::WriteConfig(const ComAssignments& entries) {
    std::vector<std::pair<std::string, std::string>> values;
    // Entries whose key fails the syntax test are left out of the written key.
    for (const auto& [com, key] : entries)
        if (IsValidDeviceKey(key))
            values.emplace_back(platform::UpperCase(key), platform::RegistryStore::FormatDword(static_cast<uint32_t>(com)));
    return store_.ReplaceKey(ConfigKey, values);
}

}  // namespace portanchor
