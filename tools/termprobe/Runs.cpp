/*
 * Carries out one run against the bound library in one of two ways. The handle-based entry points
 * take parameters as named tags and return results as tags. The record call copies parameters into
 * fixed-width text fields of a zeroed UserAuthInt or UserAuthIntFull and reads the results back
 * from that same record. Both ways send the call through Call, append values to the shared Results
 * in a fixed label order, rewrite the run files, and with debug fill the field map. The Runner
 * keeps its Results and the path map across runs, so repeated runs add up.
 */
#include "Runs.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "ConsoleDialogs.h"
#include "DialogDirect.h"
#include "Print.h"
#include "StopWatch.h"
#include "TagReader.h"

namespace termprobe {

namespace {

// The operation code that Call can run under the stop watch; no other code goes through it.
constexpr int kPurchase = 1;

// ------------------------------------------------------ handle-based mode

struct TagLabel {
    // label is the name written to the result files; tag is the handle tag read for it through
    // ReadTag.
    const char* label;
    const char* tag;
};

// The result values of the handle-based mode, in output order.
constexpr std::array<TagLabel, 25> kTagResults = {{
    {"RC", "response_code"},
    {"PAN", "pan"},
    {"EXPIRE", "expiry"},
    {"AMOUNT", "amount"},
    {"CURRENCY", "currency"},
    {"ORIGINAL_AMOUNT", "original_amount"},
    {"TID", "terminal_id"},
    {"RRN", "rrn"},
    {"AUTH_CODE", "auth_code"},
    {"CARD_TYPE", "card_type"},
    {"DATE", "date"},
    {"TIME", "time"},
    {"RECV_TEXT_MSG", "received_text_message"},
    {"AID", "aid"},
    {"APP_LABLE", "application_label"},
    {"TVR", "tvr"},
    {"TRACE_ID", "trace_id"},
    {"ORIGINAL_DATE_TIME", "original_date_time"},
    {"TEXT_MSG", "text_message"},
    {"ENC_DATA", "result_enc_data"},
    {"RECEIPT_NUMBER", "receipt_number"},
    {"LOYALTY_CODE", "loyalty_code"},
    {"PHONE_NUMBER", "phone_number"},
    {"SWS_CARDHASH", "sws_cardhash"},
    {"SWS_RRN", "sws_rrn"},
}};

// The field map of the handle-based mode: each name read from the tag of
// the same name (oper_type from command).
constexpr std::array<const char*, 27> kTagFields = {
    "rfu", "pan", "expiry", "pay_acc", "additional_payment_data", "amount", "original_amount", "currency",
    "terminal_id", "rrn", "auth_code", "response_code", "card_type", "date", "time", "payment_data",
    "data_to_print", "home_operator", "aid", "application_label", "tvr", "system_res", "result_enc_data",
    "trace_id", "receipt_number", "loyalty_code", "phone_number"};

// ------------------------------------------------------ record modes

// A text field of a record.
struct RecordField {
    // name is both the parameter name matched in RunRecord and the field-map key. offset and width
    // locate a char array inside the record.
    const char* name;
    std::size_t offset;
    std::size_t width;
};

// The fields up to TVR lie alike in both records.
#define COMMON(name, member)                                                                \
    RecordField{name, offsetof(UserAuthInt, member), sizeof(UserAuthInt::member)};         \
    static_assert(offsetof(UserAuthInt, member) == offsetof(UserAuthIntFull, member) &&   \
                  sizeof(UserAuthInt::member) == sizeof(UserAuthIntFull::member))
// For entries taken from the extended record's layout alone, with no check against the short one.
#define FULL(name, member) RecordField{name, offsetof(UserAuthIntFull, member), sizeof(UserAuthIntFull::member)}

// Each COMMON entry uses the short record's offset and size, and its static_assert stops the build
// unless the extended record matches. One RecordField therefore reads and writes either record.
constexpr RecordField kAmount = COMMON("amount", amount);
constexpr RecordField kOriginalAmount = COMMON("original_amount", original_amount);
constexpr RecordField kCurrency = COMMON("currency", currency);
constexpr RecordField kPan = COMMON("pan", pan);
constexpr RecordField kRfu = COMMON("rfu", rfu);
constexpr RecordField kRrn = COMMON("rrn", rrn);
constexpr RecordField kTerminalId = COMMON("terminal_id", terminalID);
constexpr RecordField kAuthCode = COMMON("auth_code", authCode);
constexpr RecordField kResponseCode = COMMON("response_code", responseCode);
constexpr RecordField kExpiry = COMMON("expiry", expiry);
constexpr RecordField kPayAcc = COMMON("pay_acc", pay_acc);
constexpr RecordField kAdditional = COMMON("additional_payment_data", additional_payment_data);
constexpr RecordField kCardType = COMMON("card_type", cardType);
constexpr RecordField kDate = COMMON("date", date);
constexpr RecordField kTime = COMMON("time", time);
constexpr RecordField kPaymentData = COMMON("payment_data", payment_data);
constexpr RecordField kDataToPrint = COMMON("data_to_print", data_to_print);
constexpr RecordField kHomeOperator = COMMON("home_operator", home_operator);
constexpr RecordField kReceivedText = COMMON("received_text_message", received_text_message);
constexpr RecordField kText = COMMON("text_message", text_message);
constexpr RecordField kAid = COMMON("aid", AID);
constexpr RecordField kApplicationLabel = COMMON("application_label", ApplicationLabel);
constexpr RecordField kTvr = COMMON("tvr", TVR);
// enc_data has one entry per record layout instead of a checked COMMON entry; Record::EncData
// picks the one that matches the active record.
constexpr RecordField kShortEncData{"enc_data", offsetof(UserAuthInt, enc_data), sizeof(UserAuthInt::enc_data)};
constexpr RecordField kFullEncData = FULL("enc_data", enc_data);
constexpr RecordField kTraceId = FULL("trace_id", trace_id);
constexpr RecordField kOriginalDateTime = FULL("original_date_time", original_date_time);
constexpr RecordField kTransactionId = FULL("transaction_id", transaction_id);

#undef COMMON
#undef FULL

// The request fields each record call takes from the parameters.
constexpr std::array<RecordField, 9> kShortRequest = {
    kAmount, kOriginalAmount, kCurrency, kPan, kRfu, kRrn, kTerminalId, kShortEncData, kAuthCode};
// The extended request adds original_date_time, trace_id and transaction_id, and uses the extended
// enc_data entry.
constexpr std::array<RecordField, 12> kFullRequest = {
    kAmount, kOriginalAmount, kCurrency, kPan, kRfu, kRrn, kTerminalId, kFullEncData, kAuthCode,
    kOriginalDateTime, kTraceId, kTransactionId};

// The field map of the record modes: each name from the field of that name.
constexpr std::array<RecordField, 21> kRecordFields = {
    kRfu, kPan, kExpiry, kPayAcc, kAdditional, kAmount, kOriginalAmount, kCurrency, kRrn, kPaymentData,
    kDataToPrint, kHomeOperator, kTerminalId, kAuthCode, kResponseCode, kCardType, kDate, kTime, kAid,
    kApplicationLabel, kTvr};

// One of the two records, zeroed, with what differs between them.
class Record {
public:
    // Both structs are held and zeroed. Only the one chosen by full is filled, passed to the
    // library and read back.
    explicit Record(bool full) : full_(full) {}

    // The raw bytes of the active record, which every RecordField offset is counted from.
    char* bytes() { return full_ ? reinterpret_cast<char*>(&full_record_) : reinterpret_cast<char*>(&short_); }
    UserAuthInt* asShort() { return &short_; }
    UserAuthIntFull* asFull() { return &full_record_; }
    bool full() const { return full_; }

    void SetOperation(int operation) {
        const std::int32_t code = operation;
        // The operation goes in as a 32-bit integer copied byte by byte at UserAuthInt's operType
        // offset, whichever record is active.
        std::memcpy(bytes() + offsetof(UserAuthInt, operType), &code, sizeof code);
    }
    // Copies a value into a field, cut to the field's width.
    void Put(const RecordField& field, const std::string& value) {
        // Writes no terminator. A shorter value ends at the zero bytes of the zeroed record, for
        // example a 3-character value in a 4-byte field. A value as long as the field fills it
        // completely.
        std::memcpy(bytes() + field.offset, value.data(), std::min(value.size(), field.width));
    }
    // A field's text: up to its first zero byte or its full width.
    std::string Text(const RecordField& field) {
        const char* at = bytes() + field.offset;
        // strnlen stops at the width, so a completely filled field gives exactly width characters
        // and never reads past it.
        return std::string(at, strnlen(at, field.width));
    }
    std::span<const RecordField> Request() const {
        // A view over one of the static request tables, chosen by the record type.
        return full_ ? std::span<const RecordField>(kFullRequest) : std::span<const RecordField>(kShortRequest);
    }
    const RecordField& EncData() const { return full_ ? kFullEncData : kShortEncData; }
    // The first byte of system_res.
    char SystemRes() const { return full_ ? full_record_.system_res : static_cast<char>(short_.system_res & 0xFF); }

private:
    bool full_;
    // Value-initialised, so any field never written reads back as an empty text.
    UserAuthInt short_{};
    UserAuthIntFull full_record_{};
};

// The size of the earlier, shorter edition of the extended record, which the
// program has always passed.
constexpr int kFullRecordSize = USER_AUTH_INT_FULL_SHORT_SIZE;

// A decimal text as an unsigned number (0 when it begins with none).
unsigned long UnsignedOf(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 10); }

}  // namespace

// The references must outlive the Runner. paths is not const because a VELTA_ID run appends to it.
// results_ is extended exactly when debug is set.
Runner::Runner(const BoundLibrary& library, const CommandLine& commandLine, PathMap& paths, Keyboard& keyboard,
               std::FILE* out)
    : library_(library), commandLine_(commandLine), paths_(paths), keyboard_(keyboard), out_(out),
      results_(commandLine.flags.debug) {}

bool Runner::Run(int operation) {
    // Whenever dialog_direct is given, the dialog test replaces the operation in every run and
    // never ends the series early.
    if (commandLine_.Find("dialog_direct")) {
        DialogDirectTest(library_, out_);
        return true;
    }
    switch (library_.mode()) {
        case Mode::Zelvan:
            return RunZelvan(operation);
        case Mode::ProcessOwFull:
        case Mode::ProcessOw:
            return RunRecord(operation);
        case Mode::None:
            break;
    }
    // Mode::None falls out of the switch to here and ends the series by returning false.
    Print(out_, std::string("ERROR: unknown function type: ") + ModeName(library_.mode()) + "\n");
    return false;
}

int Runner::Call(int operation, const std::function<int()>& call, const std::function<void()>& stop) {
    // An operation other than a purchase, or a library without a Stop entry, runs the call
    // directly. Otherwise StopWatch::Run gets both the call and the stop action, and its result is
    // returned.
    if (operation != kPurchase || !library_.functions().Stop) return call();
    return StopWatch(keyboard_, out_).Run(call, stop);
}

bool Runner::RunZelvan(int operation) {
    const EntryPoints& f = library_.functions();
    const ZelvanHandle handle = f.CreateZelvan();
    // A failed create prints an error but returns true, so the remaining repeats still try again.
    if (!handle) {
        Print(out_, "ERROR: CreateZelvan fail\n");
        return true;
    }
    // The library's DeleteZelvan serves as the deleter, so the handle is freed on every return
    // path.
    const std::unique_ptr<void, decltype(f.DeleteZelvan)> owner(handle, f.DeleteZelvan);
    // The presets come before the command-line tags below, so a parameter with the same name is
    // set last.
    f.ZelvanPresetTags(handle, operation);

    // The records stay where they are until the run is over.
    std::optional<ConsoleDialogs> console;
    // Kept in an optional so that ConsoleDialogs is built only with console set, yet still lives
    // in this frame. The addresses handed over as text below therefore stay valid through the run
    // call.
    if (commandLine_.flags.console) {
        console.emplace(keyboard_, out_);
        f.ZelvanSet(handle, "DialogsCBs", ConsoleDialogs::AddressText(&console->dialogs()).c_str(), -1);
        f.ZelvanSet(handle, "DialogsI344CBs", ConsoleDialogs::AddressText(&console->display()).c_str(), -1);
    }

    const Parameter* additional = nullptr;
    for (const Parameter& p : commandLine_.parameters) {
        // sws_adata is held back from the tags and used only as the additional-data argument
        // below. Every other parameter becomes a tag with its given length.
        if (p.name == "sws_adata") {
            additional = &p;
            continue;
        }
        f.ZelvanSet(handle, p.name.c_str(), p.value.c_str(), p.length);
    }
    Call(
        operation,
        [&]() -> int {
            // SwsZelvanRun is used only when both the flag and the sws_adata parameter are
            // present; otherwise ZelvanRun runs and sws_adata is not passed to the library.
            if (commandLine_.flags.additionalData && additional) {
                // The data's own length: a length of -1 would hand over nothing.
                const int length = additional->length >= 0 ? additional->length : int(additional->value.size());
                return f.SwsZelvanRun(handle, operation, additional->value.c_str(), length);
            }
            return f.ZelvanRun(handle, operation);
        },
        [&] { f.Stop(handle); });

    auto tag = [&](const char* name) { return ReadTag(f.ZelvanGet, handle, name); };
    std::string amount = tag("result_amount");
    // Strips leading zeros, for example "000012345" becomes "12345". Writing it back as amount
    // makes the AMOUNT result below show the result amount. A value of all zeros ends up empty and
    // leaves the amount tag untouched.
    amount.erase(0, amount.find_first_not_of('0'));
    if (!amount.empty()) f.ZelvanSet(handle, "amount", amount.c_str(), -1);

    // All 25 labels are appended on every run, empty ones included. The run files are then
    // rewritten with the values of every run so far.
    for (const TagLabel& r : kTagResults) results_.Append(r.label, tag(r.tag));
    results_.WriteRunFiles(paths_.out_path, paths_.out_path_ex);
    if (commandLine_.flags.debug) {
        // The field file shows a constant handle of 0 and the command tag as oper_type.
        results_.SetField("handle", "0");
        results_.SetField("oper_type", tag("command"));
        for (const char* name : kTagFields) results_.SetField(name, tag(name));
    }
    return true;
}

bool Runner::RunRecord(int operation) {
    const EntryPoints& f = library_.functions();
    // The extended record is used only in ProcessOwFull mode.
    Record record(library_.mode() == Mode::ProcessOwFull);
    record.SetOperation(operation);

    std::optional<std::string> id;
    for (const Parameter& p : commandLine_.parameters) {
        // VELTA_ID is not a record field; it switches to the id call below, and the last VELTA_ID
        // given wins.
        if (p.name == "VELTA_ID") {
            id = p.value;
            continue;
        }
        // A parameter is copied into each request field of the same name; names outside the
        // request table are skipped here.
        for (const RecordField& field : record.Request())
            if (p.name == field.name) record.Put(field, p.value);
        // These two are numeric in the extended record. Text without leading digits gives 0, and
        // the cast truncates a value that is too large, so 70000 as uint16 becomes 4464.
        if (record.full() && p.name == "receipt_number")
            record.asFull()->receipt_number = static_cast<std::uint16_t>(UnsignedOf(p.value));
        if (record.full() && p.name == "loyalty_code")
            record.asFull()->loyalty_code = static_cast<std::uint32_t>(UnsignedOf(p.value));
    }

    // With the id "7", output.dat becomes output.dat7. The flag keeps later runs from making it
    // output.dat77.
    if (id) {
        // Once: the files of every run of this process carry the identifier.
        if (!idAppended_) paths_.AppendId(*id);
        idAppended_ = true;
        const char* name = record.full() ? "ProcessOwIdFull" : "ProcessOwId";
        // Both names are looked up on every id run. The series ends only when the one for the
        // active record is missing.
        const auto idFull = library_.Lookup<decltype(&::ProcessOwIdFull)>("ProcessOwIdFull");
        const auto idShort = library_.Lookup<decltype(&::ProcessOwId)>("ProcessOwId");
        if (record.full() ? !idFull : !idShort) {
            Print(out_, std::string("ERROR: function not found: ") + name + "\n");
            return false;
        }
        // The id calls do not go through Call, so they never run under the stop watch, and their
        // return value goes unused.
        if (record.full())
            idFull(id->c_str(), record.asFull(), kFullRecordSize);
        else
            idShort(id->c_str(), record.asShort());
    } else {
        // The record call's return value goes unused, since the results are read from the record.
        // In these modes Stop is given nullptr for a handle.
        Call(
            operation,
            [&] {
                return record.full() ? f.ProcessOwFull(record.asFull(), kFullRecordSize)
                                     : f.ProcessOw(record.asShort());
            },
            [&] { f.Stop(nullptr); });
    }

    // The same labels, in the same order, as the handle-based table up to ENC_DATA. A null field
    // still appends an empty value, so the short record keeps the same line positions.
    const std::pair<const char*, const RecordField*> labels[] = {
        {"RC", &kResponseCode}, {"PAN", &kPan}, {"EXPIRE", &kExpiry}, {"AMOUNT", &kAmount},
        {"CURRENCY", &kCurrency}, {"ORIGINAL_AMOUNT", &kOriginalAmount}, {"TID", &kTerminalId},
        {"RRN", &kRrn}, {"AUTH_CODE", &kAuthCode}, {"CARD_TYPE", &kCardType}, {"DATE", &kDate},
        {"TIME", &kTime}, {"RECV_TEXT_MSG", &kReceivedText}, {"AID", &kAid},
        {"APP_LABLE", &kApplicationLabel}, {"TVR", &kTvr},
        // Only the extended record has these two.
        {"TRACE_ID", record.full() ? &kTraceId : nullptr},
        {"ORIGINAL_DATE_TIME", record.full() ? &kOriginalDateTime : nullptr},
        {"TEXT_MSG", &kText}, {"ENC_DATA", &record.EncData()},
    };
    for (const auto& [label, field] : labels) results_.Append(label, field ? record.Text(*field) : std::string());
    // Appended as decimal even when zero, so these two lines exist only for the extended record.
    if (record.full()) {
        results_.Append("RECEIPT_NUMBER", std::to_string(record.asFull()->receipt_number));
        results_.Append("LOYALTY_CODE", std::to_string(record.asFull()->loyalty_code));
    }
    results_.WriteRunFiles(paths_.out_path, paths_.out_path_ex);

    if (commandLine_.flags.debug) {
        results_.SetField("handle", "0");
        results_.SetField("oper_type", std::to_string(operation));
        for (const RecordField& field : kRecordFields) results_.SetField(field.name, record.Text(field));
        const char systemRes = record.SystemRes();
        // system_res is a single character, and a zero byte gives an empty value instead of a NUL
        // character.
        results_.SetField("system_res", systemRes ? std::string(1, systemRes) : std::string());
        // enc_data is not in kRecordFields, so it is set here from the active record's own layout.
        results_.SetField("enc_data", record.Text(record.EncData()));
        // trace_id is set empty in record modes, even for the extended record.
        results_.SetField("trace_id", "");
        // loyalty_code is not in kRecordFields, so with the short record it stays unset and its
        // row prints an empty value.
        if (record.full()) results_.SetField("loyalty_code", std::to_string(record.asFull()->loyalty_code));
    }
    return true;
}

// Walks kTagResults, so a start that failed gives the same 25 lines as a handle-based run. In
// ProcessOw.cpp it is called with code "999" when an argument is not a number or the library
// cannot be loaded.
void AppendNotReached(Results& results, const std::string& code, const std::string& text) {
    for (const TagLabel& r : kTagResults) {
        const std::string_view tag = r.tag;
        results.Append(r.label, tag == "response_code" ? code : tag == "text_message" ? text : std::string());
    }
}

}  // namespace termprobe
