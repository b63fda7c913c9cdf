// The pinning table: device key -> COM number for the devices to act on, and
// the watch list of their distinct 17-character vendor-and-product parts,
// against which arrivals are matched. Rebuilt from the store.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform {
class RegistryStore;
}

namespace portanchor {

class AnchorLog;

struct PinningTable {
    bool enabled = false;
    std::map<std::string, int> pins;  // key order: the order of the apply pass
    std::vector<std::string> watch;

    // Pinning off: empty. Otherwise every stored entry whose key is valid,
    // whose COM number is 1..255 and whose vendor is in the vendor set.
    static PinningTable Load(platform::RegistryStore& store, AnchorLog& log);
};

}  // namespace portanchor
