/*
 * Keeps the window's editable rows and converts between them and the other forms of the
 * configuration. Fill splits each pinning-table key into its DID and MI parts. AddModify validates
 * a new entry and either adds it or updates a row, returning a status text. ForApply joins the
 * rows back into keys indexed by COM number.
 */
#include "PinningRows.h"

#include "DeviceKey.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace portanchor {

namespace {

std::string Line(const char* format, long number) {
    char text[96];
    // The text is truncated to fit the 95 characters of the buffer.
    std::snprintf(text, sizeof text, format, number);
    return text;
}

}  // namespace

void PinningRows::Fill(const PinningTable& table) {
    rows_.clear();
    for (const auto& [key, com] : table.pins) {
        // The first kShortKeyLength characters are the DID, such as VID_0403&PID_6001. A long
        // key's MI follows a separating '&': "…&MI_00" gives "MI_00".
        PinningRow row{key.substr(0, kShortKeyLength), "", std::to_string(com)};
        if (key.size() >= kLongKeyLength)
            row.mi = key.substr(kShortKeyLength + 1, 5);
        rows_.push_back(row);
    }
}

std::string PinningRows::AddModify(const std::string& vendor, const std::string& product,
                                   const std::optional<std::string>& interface, const std::string& comText) {
    const long com = std::atol(comText.c_str());
    std::string error;
    if (!interface)
        error = "Invalid PID";
    // When both checks fail, the COM message replaces the PID one.
    if (!IsValidCom(com))
        error = "Invalid COM number";
    if (!error.empty())
        return error;

    const std::string did = "VID_" + vendor + "&PID_" + product;
    // Only a two-character choice becomes an MI, so "N/A" gives a row without one.
    const std::string mi = interface->size() == 2 ? "MI_" + *interface : "";
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        PinningRow& row = rows_[i];
        const long line = static_cast<long>(i + 1);
        // Rows are checked in order, so a COM number used by an earlier row wins. Another device
        // there means a duplicate; the same device reports success and leaves the row unchanged.
        if (std::atol(row.com.c_str()) == com) {
            if (row.did != did || row.mi != mi)
                return Line("Adding failed because of duplicate COM number.(line %ld)", line);
            return Line("Add successfully(line %ld)", line);
        }
        if (row.did == did && row.mi == mi) {
            row.com = std::to_string(com);
            return Line("Modify success.(line %ld)", line);
        }
    }
    // The limit applies only to new rows; modifying an existing row always fits.
    if (rows_.size() >= kMaxRows)
        return Line("Adding failed because it only supports %ld serial ports", static_cast<long>(kMaxRows));
    rows_.push_back({did, mi, std::to_string(com)});
    return "Add successfully";
}

void PinningRows::Delete(const std::vector<int>& selected) {
    std::vector<PinningRow> kept;
    // Indexes that match no row are ignored, and repeated indexes remove a row once.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (std::find(selected.begin(), selected.end(), static_cast<int>(i)) == selected.end())
            kept.push_back(rows_[i]);
    rows_.swap(kept);
}

ComAssignments PinningRows::ForApply() const {
    ComAssignments entries;
    for (const auto& row : rows_) {
        const long com = ParseNumber(row.com);
        if (row.did.empty() || com <= 0)
            continue;
        // Two rows with the same COM number collapse into one entry, and the later row wins.
        entries[static_cast<int>(com)] = row.mi.empty() ? row.did : row.did + "&" + row.mi;
    }
    return entries;
}

}  // namespace portanchor
