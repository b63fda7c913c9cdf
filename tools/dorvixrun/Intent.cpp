/*
 * Builds intents (an authorisation, an approval, a reversal, a cancellation of the last operation)
 * and stores each one as a small text file of name=value lines that reads back into the same
 * Intent. Text writes the fields in a fixed order with repeat last. Parse rebuilds them and throws
 * unless the kind is known, the record decodes to exactly one cancel record and repeat is present.
 * Read gives nothing when the file does not exist, and Write and Clear return what the store
 * helpers return.
 */
#include "Intent.h"

#include <map>
#include <sstream>
#include <stdexcept>

#include "StateFiles.h"

namespace dorvixrun {

namespace {

// Kinds as the file spells them.
constexpr std::pair<Intent::Kind, const char*> kKinds[] = {
    {Intent::Kind::Authorise, "authorise"},
    {Intent::Kind::Approved, "approved"},
    {Intent::Kind::Reverse, "reverse"},
    {Intent::Kind::CancelLast, "cancel-last"},
};

// Lowercase digits, two per byte, high nibble first: the byte 0x1F gives "1f", and an empty text
// gives an empty field.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 0x0f];
    }
    return hex;
}

// Accepts only the lowercase digits that Hex writes, so "1F" throws, and an empty field gives no
// bytes.
std::string Unhex(const std::string& hex) {
    if (hex.size() % 2 != 0) throw std::runtime_error("intent: odd hexadecimal field");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdef") != std::string::npos)
            throw std::runtime_error("intent: bad hexadecimal field");
        // Two hex digits give 0 to 255, which is narrowed to char.
        bytes += char(std::stoi(pair, nullptr, 16));
    }
    return bytes;
}

}  // namespace

// The kind is not set here; it stays whatever an Intent starts with, and the record stays empty.
Intent Intent::Authorisation(std::string receipt, std::string amount, bool armed) {
    Intent intent;
    intent.armed = armed;
    intent.receipt = std::move(receipt);
    intent.amount = std::move(amount);
    return intent;
}

Intent Intent::Approval(const CancelRecord& record) {
    Intent intent;
    intent.kind = Kind::Approved;
    intent.record = record;
    return intent;
}

Intent Intent::Reversal(const CancelRecord& record, bool armed, bool repeat) {
    Intent intent;
    intent.kind = Kind::Reverse;
    intent.armed = armed;
    intent.record = record;
    intent.repeat = repeat;
    return intent;
}

Intent Intent::CancellationOfLast() {
    Intent intent;
    intent.kind = Kind::CancelLast;
    return intent;
}

// One "name=value" line each; texts in hexadecimal, so that no byte of a
// receipt number or a record can break a line.
std::string IntentFile::Text(const Intent& intent) {
    // A kind that kKinds lacks leaves the name empty, and Parse would then refuse the file because
    // no name matches.
    std::string kind;
    for (const auto& [k, name] : kKinds)
        if (k == intent.kind) kind = name;
    return "kind=" + kind + "\narmed=" + (intent.armed ? "1" : "0") + "\nreceipt=" + Hex(intent.receipt) +
           "\namount=" + Hex(intent.amount) + "\nrecord=" + Hex(intent.record.Bytes()) +
           "\nrepeat=" + (intent.repeat ? "1" : "0") + "\n";
}

Intent IntentFile::Parse(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    // Lines without '=' are skipped. Only the first '=' splits a line, so a value may hold more of
    // them, and a repeated name keeps its last value.
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    Intent intent;
    bool known = false;
    for (const auto& [k, name] : kKinds)
        if (fields["kind"] == name) {
            intent.kind = k;
            known = true;
        }
    // A missing or empty record field decodes to no bytes and so to no record, which fails the
    // check below.
    const auto records = CancelRecord::Parse(Unhex(fields["record"]));
    // The last line is written last: without it the file is not whole.
    if (!known || records.size() != 1 || !fields.contains("repeat"))
        throw std::runtime_error("intent: the file holds no whole intent");
    // Any value but "1", a missing one included, reads as false.
    intent.armed = fields["armed"] == "1";
    intent.receipt = Unhex(fields["receipt"]);
    intent.amount = Unhex(fields["amount"]);
    intent.record = records.front();
    intent.repeat = fields["repeat"] == "1";
    return intent;
}

// A file that exists but is not whole makes Read throw from Parse rather than return nothing.
std::optional<Intent> IntentFile::Read() const {
    if (!Exists(path_)) return std::nullopt;
    return Parse(ReadAll(path_));
}

bool IntentFile::Write(const Intent& intent) const { return Store(path_, Text(intent)); }

bool IntentFile::Clear() const { return Discard(path_); }

}  // namespace dorvixrun
