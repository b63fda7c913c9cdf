#include "ConfigText.h"

#include "DeviceKey.h"

#include <cstring>

namespace portanchor {

ComAssignments ParseConfigText(const std::string& text) {
    static const std::size_t kShortest = std::strlen("VID_0000&PID_0000=0");
    ComAssignments entries;
    std::size_t start = 0;
    while (start <= text.size() && entries.size() < kMaxConfigEntries) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = entry.find('=');
        if (entry.size() < kShortest || eq == std::string::npos)
            continue;
        const std::string key = entry.substr(0, eq);
        const long com = ParseNumber(entry.substr(eq + 1));
        if (!IsValidDeviceKey(key) || !IsValidCom(com))
            continue;
        entries[static_cast<int>(com)] = Upper(key);
    }
    return entries;
}

}  // namespace portanchor
