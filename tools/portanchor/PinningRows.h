// The table of the configuration window: the editing copy of the pinning
// configuration, one row per device (DID, MI, COM). It reaches the store
// only through APPLY.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "AnchorStore.h"
#include "PinningTable.h"

namespace portanchor {

struct PinningRow {
    std::string did;  // VID_hhhh&PID_hhhh
    std::string mi;   // "MI_hh" or empty
    std::string com;  // decimal

    bool operator==(const PinningRow&) const = default;
};

class PinningRows {
public:
    static constexpr std::size_t kMaxRows = 6;

    // One row per entry of the pinning table.
    void Fill(const PinningTable& table);

    // Adds a row, or gives an existing device its new COM number, and
    // returns the text for the status bar. interface is the interface
    // choice (nothing when the choice is empty; "N/A" for none).
    std::string AddModify(const std::string& vendor, const std::string& product,
                          const std::optional<std::string>& interface, const std::string& comText);

    // Removes the rows at these indexes (0-based).
    void Delete(const std::vector<int>& selected);

    // What APPLY writes: rows with a DID and a COM number other than 0,
    // keyed by COM number.
    ComAssignments ForApply() const;

    const std::vector<PinningRow>& Rows() const { return rows_; }

private:
    std::vector<PinningRow> rows_;
};

}  // namespace portanchor
