// What the registry store is on every platform: the text forms of keys and
// typed values, and the typed reads made of the text one.
#include "platform/RegistryStore.h"

#include <cstdio>

#include "platform/ProfileText.h"

namespace platform {
namespace {

// Compares through SameName, so "DWORD:" and "Hex:" are accepted as well as the lowercase forms.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && ProfileText::SameName(text.substr(0, prefix.size()), prefix);
}

// -1 for any byte that is not a hex digit; letters count in either case.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Drops leading backslashes, collapses runs to one and strips trailing ones: "\HKLM\\a\" becomes
// "HKLM\a".
std::string RegistryStore::NormalizeKey(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

std::string RegistryStore::KeyPath(const std::string& hive, const std::string& subKey) {
    return NormalizeKey(hive + "\\" + subKey);
}

std::string RegistryStore::FormatDword(uint32_t value) {
    char text[16];
    // "dword:", 8 digits and the terminating NUL take 15 bytes, so the buffer suffices; 10 gives
    // "dword:0000000a".
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(value));
    return text;
}

// Two lowercase digits per byte with commas between: {1, 0, 255} gives "hex:01,00,ff", and no
// bytes give "hex:".
std::string RegistryStore::FormatBinary(const std::vector<uint8_t>& value) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "hex:";
    for (size_t i = 0; i < value.size(); ++i) {
        if (i) text += ',';
        text += digits[value[i] >> 4];
        text += digits[value[i] & 0x0F];
    }
    return text;
}

std::optional<uint32_t> RegistryStore::ParseDword(const std::string& text) {
    static const std::string prefix = "dword:";
    if (!StartsWithNoCase(text, prefix)) return std::nullopt;
    const std::string digits = text.substr(prefix.size());
    // At most 8 digits, so the shifts below never push bits out of 32; blanks are not accepted
    // anywhere.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return value;
}

std::optional<std::vector<uint8_t>> RegistryStore::ParseBinary(const std::string& text) {
    static const std::string prefix = "hex:";
    if (!StartsWithNoCase(text, prefix)) return std::nullopt;
    std::vector<uint8_t> bytes;
    const std::string body = text.substr(prefix.size());
    // An empty or all-blank body is an empty byte list, so the "hex:" FormatBinary writes for no
    // bytes reads back.
    if (Trim(body).empty()) return bytes;
    size_t start = 0;
    for (;;) {
        const auto comma = body.find(',', start);
        // Each piece between commas is trimmed and must hold one or two hex digits: "hex:1, ff"
        // gives {1, 255}, while a trailing comma leaves an empty piece and fails the whole parse.
        const std::string pair = Trim(body.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (pair.empty() || pair.size() > 2) return std::nullopt;
        int value = 0;
        for (char c : pair) {
            const int d = HexDigit(c);
            if (d < 0) return std::nullopt;
            value = value * 16 + d;
        }
        bytes.push_back(static_cast<uint8_t>(value));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return bytes;
}

// DefaultPath is asked once here and kept in path_, so a later change of the environment does not
// move an existing store.
RegistryStore::RegistryStore() : path_(DefaultPath()) {}

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) {}

std::optional<uint32_t> RegistryStore::GetDword(const std::string& key, const std::string& name) const {
    const auto text = GetString(key, name);
    // A missing value and a value in another form both give nothing; this result does not tell
    // them apart.
    return text ? ParseDword(*text) : std::nullopt;
}

std::optional<std::vector<uint8_t>> RegistryStore::GetBinary(const std::string& key,
                                                             const std::string& name) const {
    const auto text = GetString(key, name);
    return text ? ParseBinary(*text) : std::nullopt;
}

}  // namespace platform
