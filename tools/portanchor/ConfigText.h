// The configuration text of "portanchor config": entries separated by ";",
// each a device key, "=" and a COM number, e.g.
//   VID_0403&PID_6001=5;VID_10C4&PID_EA70&MI_01=7
#pragma once

#include <string>

#include "AnchorStore.h"

namespace portanchor {

inline constexpr std::size_t kMaxConfigEntries = 8;

// Entries in order until 8 distinct COM numbers are collected. An entry is
// skipped when shorter than "VID_0000&PID_0000=0", without "=", with a key
// that fails the syntax test, or with a COM part that is not a number in
// 1..255. A later entry for the same COM number replaces the earlier one.
ComAssignments ParseConfigText(const std::string& text);

}  // namespace portanchor
