// The registry store: the stand-in for the local-machine registry. One
// profile file (ProfileText.h) in which every key is a section named by its
// full path with the hive:
//
//   [HKEY_LOCAL_MACHINE\software\Orvan\Dorvix Auth Library]
//   IniPath=/etc/orvan/ini/
//   Retries=dword:0000000a
//   ComDB=hex:01,00,ff
//
// A string value is written as it stands, a DWORD as "dword:" and 8 hex
// digits, binary data as "hex:" and comma-separated byte pairs. Key and value
// names compare without case. A key exists when its section exists; creating
// a key also creates the keys above it, as the registry does.
//
// The file is ORVAN_REGISTRY from the environment, else
// /etc/orvan/registry.ini. Writers lock it and replace it atomically, so
// concurrent writers in several processes lose nothing and a crash never
// leaves a half-written store; readers take no lock. A missing, empty or
// garbled store reads as empty; the next write creates it (with its folder),
// mode 0640 whatever the umask: written by its owner, read by the group.
//
// A string read returns the value text whatever its type; a DWORD or binary
// read fails when the text is not in that form. Blanks around a value and
// line breaks inside one cannot be stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class RegistryStore {
public:
    static constexpr const char* LocalMachine = "HKEY_LOCAL_MACHINE";
    static constexpr const char* DefaultFile = "/etc/orvan/registry.ini";

    // The store named by ORVAN_REGISTRY, else the default file.
    RegistryStore();
    explicit RegistryStore(std::string path);

    static std::string DefaultPath();
    const std::string& Path() const { return path_; }

    // hive + "\" + sub key, with repeated and outer backslashes removed.
    static std::string KeyPath(const std::string& hive, const std::string& subKey);

    bool KeyExists(const std::string& key) const;
    // Names of the keys directly below key, in file order.
    std::vector<std::string> SubKeys(const std::string& key) const;
    // Names of the values of key, in file order.
    std::vector<std::string> ValueNames(const std::string& key) const;

    std::optional<std::string> GetString(const std::string& key, const std::string& name) const;
    // Every value of key, name and text, from one reading of the store (each
    // call above reads it anew); none when the key is missing. Of a name
    // written twice the first line counts, as for GetString.
    std::optional<std::vector<std::pair<std::string, std::string>>> Values(const std::string& key) const;
    std::optional<uint32_t> GetDword(const std::string& key, const std::string& name) const;
    std::optional<std::vector<uint8_t>> GetBinary(const std::string& key, const std::string& name) const;

    // Writers create the key (and the keys above it) when missing. False when
    // a name cannot be stored or the file cannot be written.
    bool CreateKey(const std::string& key);
    bool SetString(const std::string& key, const std::string& name, const std::string& value);
    bool SetDword(const std::string& key, const std::string& name, uint32_t value);
    bool SetBinary(const std::string& key, const std::string& name, const std::vector<uint8_t>& value);
    // True when the value was there and is now gone.
    bool DeleteValue(const std::string& key, const std::string& name);
    // Removes the key and every key below it; true when the key was there.
    bool DeleteKeyTree(const std::string& key);
    // Replaces the key whole in one atomic write: the key and every key
    // below it are removed, then the key is made anew with these values
    // (name, text form). Nothing changes when a name or value cannot be
    // stored.
    bool ReplaceKey(const std::string& key, const std::vector<std::pair<std::string, std::string>>& values);

    // The store can be written by this process: the folder that holds (or
    // will hold) the file is writable. False with errno set otherwise.
    bool CanWrite() const;

    // The text forms of the typed values.
    static std::string FormatDword(uint32_t value);
    static std::string FormatBinary(const std::vector<uint8_t>& value);
    static std::optional<uint32_t> ParseDword(const std::string& text);
    static std::optional<std::vector<uint8_t>> ParseBinary(const std::string& text);

private:
    // Repeated and outer backslashes removed.
    static std::string NormalizeKey(const std::string& key);
    bool SetValue(const std::string& key, const std::string& name, const std::string& text);

    std::string path_;
};

}  // namespace platform
