/*
 * Checks device-key syntax by prefixes at fixed positions and parses COM numbers as plain decimal
 * digits. IsValidCom then bounds whatever ParseNumber returns.
 */
#include "DeviceKey.h"

#include <cctype>

namespace portanchor {

namespace {

bool HasAt(std::string_view key, std::size_t pos, std::string_view prefix) {
    if (key.size() < pos + prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(key[pos + i])) != prefix[i])
            return false;
    return true;
}

}  // namespace

bool IsValidDeviceKey(std::string_view key) {
    if (key.size() < kShortKeyLength || !HasAt(key, 0, "VID_") || !HasAt(key, 9, "PID_"))
        return false;
    if (key.size() == kShortKeyLength)
        return true;
    // Only the prefixes are checked, not the hex digits. E.g. a 20-character key fails, while a
    // 30-character one with "MI_" at 18 passes.
    return key.size() >= kLongKeyLength && HasAt(key, 18, "MI_");
}

bool IsValidCom(long number) { return number >= kMinCom && number <= kMaxCom; }

std::string VendorOf(std::string_view key) { return std::string(key.substr(4, 4)); }

long ParseNumber(std::string_view text) {
    // At most 9 digits keeps the value below 10^9, which fits in a long without overflow.
    if (text.empty() || text.size() > 9)
        return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace portanchor
