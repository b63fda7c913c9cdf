// The USB vendors whose serial devices portanchor pins: the makers of the
// USB-serial bridges that payment terminals and their cables carry, and one
// terminal maker with its own USB CDC devices. Ids are compared as stored
// (four upper-case hexadecimal digits).
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace portanchor {

inline constexpr std::array<std::string_view, 5> kVendorSet{
    "0403",  // FTDI (FT232R, FT2232, FT-X)
    "067B",  // Prolific (PL2303)
    "10C4",  // Silicon Labs (CP210x)
    "1A86",  // WCH (CH340)
    "11CA",  // VeriFone (PIN pads with a USB CDC port: VX 805, VX 810, MX 870/880)
};

// The vendor the configuration window selects at start.
inline constexpr std::string_view kDefaultVendor = "11CA";

inline bool InVendorSet(std::string_view vendorId) {
    return std::find(kVendorSet.begin(), kVendorSet.end(), vendorId) != kVendorSet.end();
}

}  // namespace portanchor
