/*
 * Reads the enabled flag and the stored entries through AnchorStore. It keeps the entries that
 * pass validation and logs the flag and each kept entry.
 */
#include "PinningTable.h"

#include "AnchorLog.h"
#include "AnchorStore.h"
#include "DeviceKey.h"
#include "VendorSet.h"

#include <algorithm>

namespace portanchor {

PinningTable PinningTable::Load(platform::RegistryStore& store, AnchorLog& log) {
    PinningTable table;
    AnchorStore anchor(store);
    table.enabled = anchor.IsEnabled();
    log.Write("EnablePortAnchor", table.enabled ? "true" : "false");
    if (!table.enabled)
        return table;
    for (const auto& [key, com] : anchor.ReadConfig()) {
        if (key.size() < kShortKeyLength || !IsValidCom(com) || !InVendorSet(VendorOf(key)))
            continue;
        const std::string prefix = key.substr(0, kShortKeyLength);
        // Several interfaces of one device share a prefix, which is added to the watch list only
        // once.
        if (std::find(table.watch.begin(), table.watch.end(), prefix) == table.watch.end())
            table.watch.push_back(prefix);
        table.pins[key] = static_cast<int>(com);
        log.Write("Fix COM", key + "=" + std::to_string(com));
    }
    return table;
}

}  // namespace portanchor
