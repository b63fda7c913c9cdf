/*
 * Builds the operation list from the operations file. Load turns each line from ReadConfigLines
 * into an _op_converter and appends it, skipping lines without "=". Find scans the entries in
 * order for an operation number.
 */
#include "OperationList.h"

#include <cstdlib>

#include "ConfigLines.h"

namespace zelvancon {

namespace {

unsigned char Byte(const std::string& text, std::size_t from) {
    // atoi reads from the given position to the first non-digit. The cast keeps the low byte, so
    // 300 gives 44 and text gives 0.
    return static_cast<unsigned char>(std::atoi(text.c_str() + from));
}

}  // namespace

bool ow_oplist::Load(const std::string& path) {
    return ReadConfigLines(path, [this](const std::string& line) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) return;
        _op_converter entry;
        // Example: "12=3,4,Sale" gives ind 12, type 3, ow_ind 4 and NAME "Sale", while "12=3"
        // leaves ow_ind 0 and NAME empty.
        entry.ind = Byte(line, 0);
        entry.type = Byte(line, equals + 1);
        const auto first = line.find(',', equals);
        if (first != std::string::npos) {
            entry.ow_ind = Byte(line, first + 1);
            const auto second = line.find(',', first + 1);
            if (second != std::string::npos) entry.NAME = line.substr(second + 1);
        }
        entries_.push_back(std::move(entry));
    });
}

const _op_converter* ow_oplist::Find(int operation) const {
    // ind only holds 0 to 255, so an operation number outside that range never matches.
    for (const _op_converter& entry : entries_)
        if (entry.ind == operation) return &entry;
    return nullptr;
}

}  // namespace zelvancon
