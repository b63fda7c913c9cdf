// The outcome of an operation as plain text files, for cash-register
// programs that exchange data through files: the output file (one value a
// line, in a fixed or a configured order) and the environment file
// (name=value lines), kept in step with the response code stored after
// them, and the result file of an operation that never reached the terminal.
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "config/Settings.h"
#include "engine/ResultFiles.h"
#include "log/FileWritter.h"
#include "log/Trace.h"
#include "protocol/LogMask.h"
#include "protocol/Tags.h"
#include "ri/Conv.h"
#include "ri/File.h"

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

void ResultFiles::SaveOutputFile() {
    trace_->Debug4("SaveOutputFile");
    // With the engine's files switched off no path was placed in its folder.
    if (!filesEnabled_) return;

    std::vector<const OutputField*> fields;
    for (const OutputField& field : kOutputFields) fields.push_back(&field);
    if (settings_.IsExist("OUTPUT_FILE_TEMPLATE"))
        if (auto configured = ReadTemplate(settings_["OUTPUT_FILE_TEMPLATE"])) fields = std::move(*configured);

    if (!settings_.IsExist("OUTPUT_FILE")) return;
    WrittenResultFile file{settings_["OUTPUT_FILE"], false, {}};
    for (const OutputField* field : fields) {
        std::string value = tags_->Get(field->tag);
        if (value.empty() && field->fallback) value = tags_->Get(field->fallback);
        if (field->cardData) value = LogMask::Text(value);
        file.lines.push_back({{}, field->tag, std::move(value)});
    }
    if (WriteResultFile(file)) outputWritten_ = std::move(file);
}

void ResultFiles::SaveVarEnv() {
    trace_->Debug4("SaveVarEnv");
    if (!filesEnabled_ || !settings_.IsExist("VAR_ENV_FILE") || settings_["VAR_ENV_FILE"].empty()) return;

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

    WrittenResultFile file{settings_["VAR_ENV_FILE"], true, {}};
    file.lines = {
        {"TRANSACTION_DATE", nullptr, date},
        {"TRANSACTION_TIME", nullptr, time},
        {"AUTHORIZATION_CODE", "auth_code", tags_->Get("auth_code")},
        {"MERCHAND_ID", "merchant_id", tags_->Get("merchant_id")},
        {"RESPONSE_CODE", "response_code", tags_->Get("response_code")},
        {"RESPONSE_MESSAGE", "text_message", tags_->Get("text_message")},
        {"VELTA_RRN", "rrn", tags_->Get("rrn")},
        {"VELTA_AUTH_AMT", nullptr, amount},
    };
    if (WriteResultFile(file)) varEnvWritten_ = std::move(file);
}

bool ResultFiles::WriteResultFile(const WrittenResultFile& file) {
    FileWritter out;
    if (out.Open(file.path, 0) != 0) return false;
    for (const ResultLine& line : file.lines) {
        if (file.named)
            out.Write(line.name, line.value);
        else if (line.value.empty())
            // An empty value still takes its line, so every value keeps its line number.
            out.WriteChar('\n');
        else
            out.Write(line.value, false);
    }
    out.Close();
    return true;
}

void ResultFiles::CarryCodeIntoResultFiles() {
    // The terminal may store its response code after it handed over the
    // result tags; the files written from those tags then said the code of
    // before (999 for an approved purchase). Only the code and its text are
    // brought up to date; every other line stays as the terminal gave it.
    for (std::optional<WrittenResultFile>* written : {&outputWritten_, &varEnvWritten_}) {
        if (!*written) continue;
        bool changed = false;
        for (ResultLine& line : (*written)->lines) {
            if (!line.tag || (std::strcmp(line.tag, "response_code") != 0 && std::strcmp(line.tag, "text_message") != 0))
                continue;
            std::string now = tags_->Get(line.tag);
            if (now != line.value) {
                line.value = std::move(now);
                changed = true;
            }
        }
        if (changed) WriteResultFile(**written);
    }
}

void ResultFiles::ForgetResultFiles() {
    // A till that reads these files after an operation that never got its
    // result must not find the result of an earlier one (or of the
    // cancellation that ran first) there.
    outputWritten_.reset();
    varEnvWritten_.reset();
    if (!filesEnabled_) return;
    if (settings_.IsExist("VAR_ENV_FILE") && !settings_["VAR_ENV_FILE"].empty())
        ri::File::Delete(settings_["VAR_ENV_FILE"]);
    if (settings_.IsExist("OUTPUT_FILE") && !settings_["OUTPUT_FILE"].empty())
        ri::File::Delete(settings_["OUTPUT_FILE"]);
}

void ResultFiles::StoreUnreachedCode() {
    // The result file was emptied when the engine was built; left empty, a
    // cash register that reads a number from it would read 0, an approval.
    // It gets the response code the tags hold: the no-answer code.
    result_.Replace(tags_->Get("response_code"));
}

void ResultFiles::formatAmount(const std::string& amount, std::string& out) {
    constexpr std::size_t kWidth = 12;
    if (amount.size() > kWidth)
        out.assign(kWidth, '0');
    else
        out = std::string(kWidth - amount.size(), '0') + amount;
}
