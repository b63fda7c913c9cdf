// What a serial device is on every system: the names of COM ports, the
// lines a port carries, and the device's ownership.
#include "platform/SerialDevice.h"

#include <string>

namespace platform {

std::optional<unsigned long> ComPortNumber(const std::string& name) {
    const bool deviceSpace = name.rfind("\\\\.\\", 0) == 0 || name.rfind("//./", 0) == 0;
    const std::size_t offset = deviceSpace ? 4 : 0;
    if (name.compare(offset, 3, "COM") != 0) return std::nullopt;
    const std::string digits = name.substr(offset + 3);
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    unsigned long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    return n;
}

bool CarriesLine(const SerialLine& line) {
    // The stop-bit control gives one and a half bits with 5 data bits and two
    // bits otherwise, so the codes are only valid in those pairings.
    const bool stopFits = line.stopBits == 0 || (line.stopBits == 1 && line.dataBits == 5) ||
                          (line.stopBits == 2 && line.dataBits >= 6);
    return line.dataBits >= 5 && line.dataBits <= 8 && line.parity >= 0 && line.parity <= 2 && stopFits &&
           line.baud != 0;
}

SerialDevice::~SerialDevice() { Close(); }

}  // namespace platform
