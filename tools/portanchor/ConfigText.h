// The configuration text of "portanchor config": entries separated by ";",
// each a device key, "=" and a COM number, e.g.
//   VID_0403&PID_6001=5;VID_10C4&PID_EA70&MI_01=7
#pragma once

#include <string>
#include <vector>

#include "AnchorStore.h"

namespace portanchor {

inline constexpr std::size_t kMaxConfigEntries = 8;

// An entry that cannot be taken and the rule it breaks.
struct ConfigProblem {
    std::string entry;
    std::string rule;
    bool operator==(const ConfigProblem&) const = default;
};

struct ConfigReading {
    // Entries in order until 8 distinct COM numbers are collected; a later
    // entry for the same COM number replaces the earlier one.
    ComAssignments entries;
    // Every entry that is not valid, in order: shorter than
    // "VID_0000&PID_0000=0", without "=", with a key that fails the syntax
    // test, or with a COM part that is not a number in 1..255. Empty entries
    // (";;", a final ";") are none.
    std::vector<ConfigProblem> problems;
    // Valid entries after the 8th COM number, which are not taken.
    std::vector<std::string> beyondLimit;
};

ConfigReading ReadConfigText(const std::string& text);

}  // namespace portanchor
