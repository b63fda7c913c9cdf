// The registry store on Windows: the registry itself. Keys are named with
// their hive ("HKEY_LOCAL_MACHINE\software\..."); a 32-bit program sees the
// registry's 32-bit view, as every 32-bit program does. String values are
// read whatever their type: a DWORD as "dword:" and 8 hex digits, binary
// data as "hex:" and byte pairs, as the store's text forms.
#include "platform/RegistryStore.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/windows/Win32Files.h"

namespace platform {
namespace {

// A hive handle and the rest of the key in UTF-16.
struct KeyName {
    HKEY hive = nullptr;
    std::wstring path;  // below the hive; empty for the hive itself
};

// The part before the first backslash is matched, ignoring case, against the full hive names and
// the short forms. For example "hklm\Software\X" gives HKEY_LOCAL_MACHINE and L"Software\X". An
// unknown hive gives nullopt.
std::optional<KeyName> Split(const std::string& key) {
    static const std::pair<const char*, HKEY> hives[] = {
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {"HKCU", HKEY_CURRENT_USER},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKEY_USERS", HKEY_USERS},
    };
    const std::size_t slash = key.find('\\');
    const std::string hive = key.substr(0, slash);
    for (const auto& [name, handle] : hives) {
        if (lstrcmpiA(hive.c_str(), name) == 0)
            return KeyName{handle, slash == std::string::npos ? std::wstring() : win32::Utf16(key.substr(slash + 1))};
    }
    return std::nullopt;
}

struct OpenKey {
    HKEY handle = nullptr;
    ~OpenKey() {
        if (handle) RegCloseKey(handle);
    }
};

// With an empty path, RegOpenKeyExW opens the hive itself, so a bare hive name counts as an
// existing key.
bool Open(const std::string& key, REGSAM access, OpenKey& out) {
    const auto name = Split(key);
    if (!name) return false;
    return RegOpenKeyExW(name->hive, name->path.c_str(), 0, access, &out.handle) == ERROR_SUCCESS;
}

bool Create(const std::string& key, OpenKey& out) {
    const auto name = Split(key);
    // A bare hive is refused, since there is nothing below it to create.
    if (!name || name->path.empty()) return false;
    return RegCreateKeyExW(name->hive, name->path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, &out.handle, nullptr) == ERROR_SUCCESS;
}

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

// The first call asks for the size and the second reads the data. The vector is then cut to the
// size actually written. If the value grows between the two calls, the second call fails and the
// result is nullopt.
std::optional<RawValue> Query(HKEY key, const std::wstring& name) {
    RawValue value;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    if (RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    return value;
}

// The store's text form of a value.
std::string Text(const RawValue& value) {
    switch (value.type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            // The byte count is halved, which drops an odd last byte, and then any trailing null
            // characters are removed.
            std::wstring text(reinterpret_cast<const wchar_t*>(value.bytes.data()), value.bytes.size() / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            return win32::Utf8(text);
        }
        case REG_DWORD:
            // A REG_DWORD of any other length is shown in binary form.
            if (value.bytes.size() == sizeof(DWORD)) {
                DWORD number;
                std::memcpy(&number, value.bytes.data(), sizeof number);
                return RegistryStore::FormatDword(number);
            }
            [[fallthrough]];
        default:
            // Every other type, such as REG_MULTI_SZ or REG_QWORD, comes out as binary text.
            return RegistryStore::FormatBinary(std::vector<uint8_t>(value.bytes.begin(), value.bytes.end()));
    }
}

bool SetRaw(const std::string& key, const std::string& name, DWORD type, const void* data, std::size_t size) {
    OpenKey open;
    if (!Create(key, open)) return false;
    return RegSetValueExW(open.handle, win32::Utf16(name).c_str(), 0, type, static_cast<const BYTE*>(data), DWORD(size)) ==
           ERROR_SUCCESS;
}

}  // namespace

std::string RegistryStore::DefaultPath() { return LocalMachine; }

bool RegistryStore::KeyExists(const std::string& key) const {
    OpenKey open;
    return Open(NormalizeKey(key), KEY_READ, open);
}

std::vector<std::string> RegistryStore::SubKeys(const std::string& key) const {
    std::vector<std::string> names;
    OpenKey open;
    if (!Open(NormalizeKey(key), KEY_READ, open)) return names;
    // Registry key names are at most 255 characters; a name that does not fit makes the call fail,
    // and the listing stops there.
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = DWORD(std::size(name));
        // The listing stops at the first failure, which is normally ERROR_NO_MORE_ITEMS.
        if (RegEnumKeyExW(open.handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(win32::Utf8(std::wstring(name, length)));
    }
    return names;
}

std::vector<std::string> RegistryStore::ValueNames(const std::string& key) const {
    std::vector<std::string> names;
    // Only names whose data could be read are listed, because Values leaves out the rest.
    if (const auto values = Values(key))
        for (const auto& [name, text] : *values) names.push_back(name);
    return names;
}

std::optional<std::string> RegistryStore::GetString(const std::string& key, const std::string& name) const {
    OpenKey open;
    if (!Open(NormalizeKey(key), KEY_READ, open)) return std::nullopt;
    const auto value = Query(open.handle, win32::Utf16(name));
    if (!value) return std::nullopt;
    return Text(*value);
}

std::optional<std::vector<std::pair<std::string, std::string>>> RegistryStore::Values(const std::string& key) const {
    OpenKey open;
    if (!Open(NormalizeKey(key), KEY_READ, open)) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> values;
    // Room for the longest value name the registry allows, 16383 characters, plus the terminator.
    wchar_t name[16384];
    for (DWORD i = 0;; ++i) {
        DWORD length = DWORD(std::size(name));
        if (RegEnumValueW(open.handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::wstring wide(name, length);
        // A value that cannot be queried is left out, and the listing goes on.
        if (const auto value = Query(open.handle, wide)) values.emplace_back(win32::Utf8(wide), Text(*value));
    }
    return values;
}

bool RegistryStore::CreateKey(const std::string& key) {
    OpenKey open;
    return Create(NormalizeKey(key), open);
}

bool RegistryStore::SetValue(const std::string& key, const std::string& name, const std::string& text) {
    // Text that ParseDword accepts is stored as REG_DWORD, and text that ParseBinary accepts as
    // REG_BINARY. Only the remaining text is stored as REG_SZ, so a string written in one of those
    // forms never reaches the registry as a string through this call.
    if (const auto number = ParseDword(text)) return SetDword(key, name, *number);
    if (const auto bytes = ParseBinary(text)) return SetBinary(key, name, *bytes);
    return SetString(key, name, text);
}

bool RegistryStore::SetString(const std::string& key, const std::string& name, const std::string& value) {
    const std::wstring wide = win32::Utf16(value);
    // The size includes the terminating null character.
    return SetRaw(NormalizeKey(key), name, REG_SZ, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
}

bool RegistryStore::SetDword(const std::string& key, const std::string& name, uint32_t value) {
    const DWORD number = value;
    return SetRaw(NormalizeKey(key), name, REG_DWORD, &number, sizeof number);
}

bool RegistryStore::SetBinary(const std::string& key, const std::string& name, const std::vector<uint8_t>& value) {
    return SetRaw(NormalizeKey(key), name, REG_BINARY, value.data(), value.size());
}

bool RegistryStore::DeleteValue(const std::string& key, const std::string& name) {
    OpenKey open;
    // Fails when the key or the value is missing.
    if (!Open(NormalizeKey(key), KEY_SET_VALUE, open)) return false;
    return RegDeleteValueW(open.handle, win32::Utf16(name).c_str()) == ERROR_SUCCESS;
}

bool RegistryStore::DeleteKeyTree(const std::string& key) {
    const auto name = Split(NormalizeKey(key));
    if (!name || name->path.empty()) return false;
    // RegDeleteTreeW removes the subkeys and values but keeps the key itself, so RegDeleteKeyW
    // then removes the now empty key.
    return RegDeleteTreeW(name->hive, name->path.c_str()) == ERROR_SUCCESS &&
           RegDeleteKeyW(name->hive, name->path.c_str()) == ERROR_SUCCESS;
}

bool RegistryStore::ReplaceKey(const std::string& key, const std::vector<std::pair<std::string, std::string>>& values) {
    const std::string k = NormalizeKey(key);
    // The result is ignored, since a missing key is a fine place to start from.
    DeleteKeyTree(k);
    if (!CreateKey(k)) return false;
    for (const auto& [name, text] : values)
        if (!SetValue(k, name, text)) return false;
    return true;
}

// Checks only that a subkey can be created under the hive's SOFTWARE key, not under path_ itself.
// Any failure to open sets errno to EACCES.
bool RegistryStore::CanWrite() const {
    OpenKey open;
    const auto name = Split(path_);
    if (!name) return false;
    if (RegOpenKeyExW(name->hive, L"SOFTWARE", 0, KEY_CREATE_SUB_KEY, &open.handle) != ERROR_SUCCESS) {
        errno = EACCES;
        return false;
    }
    return true;
}

}  // namespace platform
