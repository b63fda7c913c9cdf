// Device keys and COM numbers, the two things a pinning entry is made of.
//
// A device key names a USB serial device by vendor and product, and for one
// interface of a composite device also by interface:
//   VID_hhhh&PID_hhhh          (17 characters)
//   VID_hhhh&PID_hhhh&MI_hh    (23 characters)
// Keys are stored upper-case; the test accepts any case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/TextCase.h"

namespace portanchor {

inline constexpr std::size_t kShortKeyLength = 17;  // VID_hhhh&PID_hhhh
inline constexpr std::size_t kLongKeyLength = 23;   // ... &MI_hh
inline constexpr int kMinCom = 1;
inline constexpr int kMaxCom = 255;

// The syntax test used wherever a key is accepted: at least 17 characters,
// "VID_" at 0 and "PID_" at 9; exactly 17 is valid; otherwise at least 23
// with "MI_" at 18. Prefixes compare without case.
bool IsValidDeviceKey(std::string_view key);

bool IsValidCom(long number);

// The vendor id of a key: the four characters after "VID_".
std::string VendorOf(std::string_view key);

// Decimal digits only; -1 for anything else (empty, signs, blanks, letters,
// more than 9 digits).
long ParseNumber(std::string_view text);

}  // namespace portanchor
