// The outcome of an operation as plain text files, for cash-register
// programs that exchange data through files: the output file (one value a
// line, in a fixed or a configured order) and the environment file
// (name=value lines).
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "engine/LogMask.h"
#include "engine/Ppad.h"
#include "ri/Conv.h"

namespace {

// The output file's fields in their default order, each with the tag it
// shows and the tag shown instead when that one is empty. A template names
// the fields. A card number is written masked (first six and last four
// digits kept), also when the terminal sent it whole: a till keeps no card
// number in clear.
struct OutputField {
    const char* name;
    const char* tag;
    const char* fallback;
    bool cardData = false;
};
constexpr OutputField kOutputFields[] = {
    {"RESULTCODE", "response_code", nullptr},
    {"PAN", "pan", nullptr, true},
    {"TERMINALID", "terminal_id", nullptr},
    {"AUTHCODE", "auth_code", nullptr},
    {"APPLABLE", "application_label", "card_type"},
    {"MESSAGE", "text_message", nullptr},
    {"AMOUNT", "amount", nullptr},
    {"RRN", "rrn", nullptr},
    {"SYMBOL_ACTION", "symbol_action", nullptr},
    {"LOYALTY_CODE", "loyalty_code", nullptr},
    {"TRANSACTIONID", "transaction_id", nullptr},
};

const OutputField* FindOutputField(const std::string& name) {
    for (const OutputField& field : kOutputFields)
        if (name == field.name) return &field;
    return nullptr;
}

// The template's words that name a field, in their order, repeats kept;
// nothing when the template cannot be read.
std::optional<std::vector<const OutputField*>> ReadTemplate(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return std::nullopt;
    std::vector<const OutputField*> fields;
    for (auto word = std::istream_iterator<std::string>(in); word != std::istream_iterator<std::string>(); ++word)
        if (const OutputField* field = FindOutputField(*word)) fields.push_back(field);
    return fields;
}

// Packed date or time digits: three bytes from first, each as two hex
// digits, joined by separator.
std::string PackedPart(const std::string& bytes, std::size_t first, char separator) {
    std::string out;
    for (std::size_t i = first; i < first + 3; ++i) {
        if (i > first) out.push_back(separator);
        out += ri::Conv::HEX::ToString(bytes.substr(i, 1));
    }
    return out;
}

}  // namespace

void PPAD::SaveOutputFile() {
    trace_->Debug4("SaveOutputFile");
    // With the engine's files switched off no path was placed in its folder.
    if (!filesEnabled_) return;

    std::vector<const OutputField*> fields;
    for (const OutputField& field : kOutputFields) fields.push_back(&field);
    if (settings_.IsExist("OUTPUT_FILE_TEMPLATE"))
        if (auto configured = ReadTemplate(settings_["OUTPUT_FILE_TEMPLATE"])) fields = std::move(*configured);

    if (!settings_.IsExist("OUTPUT_FILE")) return;
    FileWritter out;
    if (out.Open(settings_["OUTPUT_FILE"], 0) != 0) return;
    for (const OutputField* field : fields) {
        std::string value = tags_->Get(field->tag);
        if (value.empty() && field->fallback) value = tags_->Get(field->fallback);
        if (field->cardData) value = LogMask::Text(value);
        // An empty value still takes its line, so every value keeps its line number.
        if (value.empty())
            out.WriteChar('\n');
        else
            out.Write(value, false);
    }
    out.Close();
}

void PPAD::SaveVarEnv() {
    trace_->Debug4("SaveVarEnv");
    if (!filesEnabled_ || !settings_.IsExist("VAR_ENV_FILE") || settings_["VAR_ENV_FILE"].empty()) return;
    FileWritter out;
    if (out.Open(settings_["VAR_ENV_FILE"], 0) != 0) return;

    // Date and time of the host as packed digits: YY MM DD from the second
    // byte, hh mm ss from the fifth.
    const std::string stamp = tags_->Get("datetimehost");
    std::string date, time;
    if (stamp.size() >= 7) {
        date = PackedPart(stamp, 1, '.');
        time = PackedPart(stamp, 4, ':');
    }
    std::string amount;
    formatAmount(tags_->Get("amount"), amount);

    out.Write("TRANSACTION_DATE", date);
    out.Write("TRANSACTION_TIME", time);
    out.Write("AUTHORIZATION_CODE", tags_->Get("auth_code"));
    out.Write("MERCHAND_ID", tags_->Get("merchant_id"));
    out.Write("RESPONSE_CODE", tags_->Get("response_code"));
    out.Write("RESPONSE_MESSAGE", tags_->Get("text_message"));
    out.Write("VELTA_RRN", tags_->Get("rrn"));
    out.Write("VELTA_AUTH_AMT", amount);
    out.Close();
}

void PPAD::formatAmount(const std::string& amount, std::string& out) {
    constexpr std::size_t kWidth = 12;
    if (amount.size() > kWidth)
        out.assign(kWidth, '0');
    else
        out = std::string(kWidth - amount.size(), '0') + amount;
}
