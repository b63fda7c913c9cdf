/*
 * Collects the results of every run and writes them out. Append feeds the value list and, when
 * extended, the labelled list, where the first value of a label wins. SetField fills the field
 * map, where the last value set wins. The write methods render these into whole-file replacements.
 * Values named as card data pass through LogMask::Text before they are stored.
 */
#include "Results.h"

#include <array>

#include "protocol/LogMask.h"
#include "platform/FileReplace.h"
#include "platform/MessageLine.h"

namespace termprobe {

namespace {

// Labels and field names whose values carry card data.
bool IsCardValue(const std::string& name) { return name == "PAN" || name == "pan" || name == "rfu"; }

// One row of the field file: the text printed first and the field-map key whose value follows it.
struct FieldRow {
    const char* label;
    const char* name;  // null: always 0
};

// The rows of out_path_fld, in file order.
constexpr std::array<FieldRow, 29> kFieldRows = {{
    {"handle =", nullptr},
    {"operType =", "oper_type"},
    {"rfu =", "rfu"},
    {"pan =", "pan"},
    {"expiry =", "expiry"},
    {"pay_acc =", "pay_acc"},
    {"additional_payment_data =", "additional_payment_data"},
    {"amount =", "amount"},
    {"original_amount =", "original_amount"},
    {"currency =", "currency"},
    {"terminalID =", "terminal_id"},
    {"rrn =", "rrn"},
    {"authCode =", "auth_code"},
    {"responseCode =", "response_code"},
    {"cardType =", "card_type"},
    {"date =", "date"},
    {"time =", "time"},
    {"payment_data =", "payment_data"},
    {"data_to_print =", "data_to_print"},
    {"home_operator =", "home_operator"},
    {"AID =", "aid"},
    {"ApplicationLabel =", "application_label"},
    {"TVR =", "tvr"},
    {"system_res =", "system_res"},
    {"enc_data =", "result_enc_data"},
    {"TraceID =", "trace_id"},
    {"receipt_number =", "receipt_number"},
    {"loyalty_code =", "loyalty_code"},
    {"Phone Number =", "phone_number"},
}};

// Replaces the whole file through ReplaceFile with kDataFileMode. On failure it shows an ERROR
// line and returns false, and the caller carries on.
bool Write(const std::string& path, const std::string& bytes) {
    if (platform::ReplaceFile(path, bytes, platform::kDataFileMode)) return true;
    platform::MessageLine().Show("cannot write " + path, "ERROR");
    return false;
}

// Puts a newline after every entry, so an empty list gives an empty file and an empty value gives
// an empty line.
std::string Lines(const std::vector<std::string>& list) {
    std::string text;
    for (const auto& line : list) text += line + "\n";
    return text;
}

}  // namespace

void Results::Append(const std::string& label, const std::string& value) {
    const std::string shown = IsCardValue(label) ? LogMask::Text(value) : value;
    values_.push_back(shown);
    // The value list takes every value, empty ones too, so each value keeps its line position. The
    // labelled list skips empty values, and the prefix check keeps only the first value per label;
    // for example RC=00 and then RC=05 keeps RC=00.
    if (!extended_ || shown.empty()) return;
    const std::string head = label + "=";
    for (const auto& entry : labelled_)
        if (entry.compare(0, head.size(), head) == 0) return;
    labelled_.push_back(head + shown);
}

void Results::SetField(const std::string& name, const std::string& value) {
    // Later calls overwrite, so after repeated runs the map holds the last value set for each
    // name.
    fields_[name] = IsCardValue(name) ? LogMask::Text(value) : value;
}

bool Results::WriteRunFiles(const std::string& outPath, const std::string& outPathEx) const {
    bool ok = Write(outPath, Lines(values_));
    // Write runs before the &&, so the second file is attempted even when the first failed; the
    // result is false if either write failed.
    if (extended_) ok = Write(outPathEx, Lines(labelled_)) && ok;
    return ok;
}

bool Results::WriteFieldFile(const std::string& path) const {
    // Without the extended flag, or with nothing set, no file is written, and that counts as
    // success.
    if (!extended_ || fields_.empty()) return true;
    std::string text;
    for (const FieldRow& row : kFieldRows) {
        // Rows without a name always print 0. A named row that was never set prints its label
        // alone, as in "rrn =".
        std::string value = "0";
        if (row.name) {
            const auto found = fields_.find(row.name);
            value = found == fields_.end() ? std::string() : found->second;
        }
        text += row.label + value + "\n";
    }
    return Write(path, text);
}

}  // namespace termprobe
