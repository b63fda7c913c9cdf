/*
 * Splits the configuration text at ";" and sorts each entry into the taken entries, the problems
 * with the rule broken, or the entries beyond the limit. Validity is checked before the limit, so
 * invalid entries are reported even after eight COM numbers are held.
 */
#include "ConfigText.h"

#include "DeviceKey.h"

#include <cstring>

namespace portanchor {

namespace {

// The rule an entry breaks; empty for a valid one.
std::string BrokenRule(const std::string& entry) {
    // 19 characters.
    static const std::size_t kShortest = std::strlen("VID_0000&PID_0000=0");
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos)
        return "no \"=\" between the device key and the COM number";
    if (eq + 1 == entry.size())
        return "no COM number after \"=\"";
    // The two "=" checks come first, so "VID_0403=" gets "no COM number" even though it is also
    // too short.
    if (entry.size() < kShortest)
        return "shorter than VID_0000&PID_0000=0";
    if (!IsValidDeviceKey(entry.substr(0, eq)))
        return "the device key is not VID_hhhh&PID_hhhh or VID_hhhh&PID_hhhh&MI_hh";
    if (!IsValidCom(ParseNumber(entry.substr(eq + 1))))
        return "the COM number is not a number from " + std::to_string(kMinCom) + " to " + std::to_string(kMaxCom);
    return {};
}

}  // namespace

ConfigReading ReadConfigText(const std::string& text) {
    ConfigReading reading;
    std::size_t start = 0;
    // "<=" reads the piece after the last ";". A final ";" leaves that piece empty, and it is
    // skipped.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        if (std::string rule = BrokenRule(entry); !rule.empty()) {
            reading.problems.push_back({entry, std::move(rule)});
            continue;
        }
        // Once 8 COM numbers are held, even an entry for one of those numbers goes here instead of
        // replacing it.
        if (reading.entries.size() >= kMaxConfigEntries) {
            reading.beyondLimit.push_back(entry);
            continue;
        }
        const std::size_t eq = entry.find('=');
        reading.entries[static_cast<int>(ParseNumber(entry.substr(eq + 1)))] = platform::UpperCase(entry.substr(0, eq));
    }
    return reading;
}

}  // namespace portanchor
