/*
 * Turns the ledger into the JSON text the tests read, and lists which operations still hold money.
 * ordered_json keeps insertion order, so each operation's fields appear in the order written here.
 * Unset optionals show as null.
 */
#include "Ledger.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace termsim {
namespace {

using JsonValue = nlohmann::ordered_json;

// An unset optional becomes an explicit JSON null rather than a missing key.
JsonValue OrNull(const std::optional<int>& value) { return value ? JsonValue(*value) : JsonValue(nullptr); }

}  // namespace

std::vector<int> Ledger::StillCharged() const {
    std::vector<int> seqs;
    for (const auto& op : operations)
        if (op.StillCharged()) seqs.push_back(op.seq);
    return seqs;
}

const LedgerEntry* Ledger::Find(int seq) const {
    // Entries are numbered from 1 in order.
    if (seq < 1 || static_cast<std::size_t>(seq) > operations.size()) return nullptr;
    // seq 3 gives operations[2]; 0, a negative seq or one past the count gives null.
    return &operations[static_cast<std::size_t>(seq) - 1];
}

// Reuses the const lookup; the cast is sound because *this is not const here.
LedgerEntry* Ledger::Find(int seq) { return const_cast<LedgerEntry*>(std::as_const(*this).Find(seq)); }

std::string Ledger::Json() const {
    JsonValue ops = JsonValue::array();
    for (const auto& op : operations) {
        ops.push_back({
            {"seq", op.seq},
            {"connection", op.connection},
            {"type", op.type},
            {"kind", op.kind},
            {"code", op.code},
            {"amount", op.amount},
            {"answer", op.answer},
            {"rrn", op.rrn},
            {"target", OrNull(op.target)},
            {"begun", op.begun},
            {"stored_code", OrNull(op.storedCode)},
            {"ended", op.ended},
            {"finished", op.finished},
            {"charged", op.charged},
            {"reversed_by", OrNull(op.reversedBy)},
            {"cancelled_by", OrNull(op.cancelledBy)},
            {"voided", op.voided},
        });
    }
    const JsonValue all = {
        {"connections", connections},
        {"checks", checks},
        {"in_progress", OrNull(inProgress)},
        {"still_charged", StillCharged()},
        {"operations", std::move(ops)},
    };
    // Texts from the cash register that are no UTF-8 must not stop the
    // ledger: their bad bytes become U+FFFD.
    return all.dump(1, ' ', false, JsonValue::error_handler_t::replace) + "\n";
}

}  // namespace termsim
