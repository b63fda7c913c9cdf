/*
 * Runs one bank operation through a terminal library loaded by name. Call first places the cheque
 * file path and deletes the old cheque, then checks the operation in the operations table. Next it
 * loads the library, resolves its entry points and fills a zeroed exchange record with the
 * operation and amount. It then calls the entry point chosen by the table's type and index.
 * StoreReceipt and StoreResults turn the record's answer into tags and the cheque file. Run wraps
 * Call, so any exception ends in one trace line and -1.
 */
#include "aux/Sberbank.h"

#include <cstdlib>
#include <cstring>
#include <ios>
#include <iterator>

#include "aux/SberbankRecord.h"
#include "config/PathFile.h"
#include "protocol/LogMask.h"
#include "ri/Exception.h"
#include "log/Trace.h"
#include "platform/DynamicLibrary.h"
#include "ri/Conv.h"
#include "ri/File.h"

namespace {

// A text field of the record: its bytes up to the first zero, never beyond
// the field, since the library need not terminate a full field.
std::string Field(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// The operation table's numbers: type 1 runs a card operation, type 2 the
// end of day; both only with index 1.
constexpr long kCardOperation = 1;
constexpr long kCloseDay = 2;
constexpr long kOnlyIndex = 1;

// Function pointers into the opened library, valid only while it stays open.
struct EntryPoints {
    SberbankGetVer getVer = nullptr;
    SberbankCardAuthorize6 cardAuthorize6 = nullptr;
    SberbankCloseDay closeDay = nullptr;
};

// Every function must be there, in this order of checking, before anything
// is called; _card_authorize itself is never called.
EntryPoints Resolve(const platform::DynamicLibrary& library) {
    // All four names are checked before any is resolved. A library lacking "_close_day", for
    // example, throws even for a card operation.
    for (const char* name : {"_card_authorize", "_card_authorize6", "_GetVer", "_close_day"})
        if (!library.Symbol(name)) throw ri::Exception("function not loaded: [%s]", name);
    EntryPoints points;
    points.getVer = library.Get<SberbankGetVer>("_GetVer");
    points.cardAuthorize6 = library.Get<SberbankCardAuthorize6>("_card_authorize6");
    points.closeDay = library.Get<SberbankCloseDay>("_close_day");
    return points;
}

}  // namespace

// A null tags makes tags_ point at ownTags_, which is declared before tags_ and so is built first.
Sberbank::Sberbank(Tags* tags) : trace_(ri::Trace::Get()), tags_(tags ? tags : &ownTags_) {
    // The settings file sits in the IniPath folder taken from the registry.
    settings_.SetFile(registry_.IniPath + "zudorur.ini");
}

Sberbank::~Sberbank() = default;

const char* Sberbank::CardTypeName(int number) {
    static constexpr const char* kNames[] = {
        "Visa", "Mastercard", "Maestro", "Amex", "DinersCLub", "VisaElectron", "PRO100", "Cashier card", "Sbercard",
    };
    // Numbers are 1-based: 1 gives the first name and 9 the last, while 0, negatives and 10 or
    // more give null.
    if (number < 1 || number > int(std::size(kNames))) return nullptr;
    return kNames[number - 1];
}

std::string Sberbank::GetPathFile(const std::string& name, const std::string& directory) const {
    return ::GetPathFile(name, directory, registry_.IniPath, trace_);
}

int Sberbank::Run(int operation) {
    try {
        return Call(operation);
    } catch (const ri::Exception& e) {
        trace_->Error("Sberbank: %s", e.what());
    } catch (...) {
        trace_->Error("Sberbank: unknown error");
    }
    return -1;
}

int Sberbank::Call(int operation) {
    // The configured name is replaced in place by its full path, so later reads of CHEQ_FILE,
    // StoreReceipt's included, see the placed path.
    settings_["CHEQ_FILE"] = GetPathFile(settings_["CHEQ_FILE"], registry_.ExchangePath);
    const std::string cheque = settings_["CHEQ_FILE"];
    // The old cheque is removed first, so a run that returns no receipt leaves no earlier cheque
    // behind.
    if (!cheque.empty()) ri::File::Delete(cheque);

    if (operations_.SetFile(GetPathFile(settings_["OPERATION_INI_FILE"], registry_.IniPath)) != 0)
        throw ri::Exception("open OPS file fail, see debug log");
    if (!operations_.IsExist(operation)) throw ri::Exception("command not exist: %d", operation);

    // Unloaded when this call ends, whichever way it ends.
    platform::DynamicLibrary library;
    if (!library.Open(kLibraryName)) {
        trace_->Debug("Sberbank: %s", library.Error().c_str());
        throw ri::Exception("DLL not loaded: [%s]", kLibraryName);
    }
    const EntryPoints call = Resolve(library);
    // %06X prints the version as at least six hex digits; 0x10203, for example, shows as 010203.
    trace_->Info("DLL VER: [%06X]", call.getVer());

    SberbankRecord record;
    // Zeroing leaves the receipt pointer null and every text field empty until the library fills
    // them.
    std::memset(&record, 0, sizeof record);
    record.operation = operation;
    // The amount comes from the "amount" tag, in minor units.
    record.amount = static_cast<std::uint32_t>(ri::Conv::String::ToInt(tags_->Get("amount")));

    const long type = ri::Conv::String::ToInt(operations_.GetType(operation));
    const long index = ri::Conv::String::ToInt(operations_.GetOwInd(operation));
    int result = 0;
    // Only type 1 or 2 with index 1 runs. Any other pair, such as type 1 with index 2, throws, and
    // Run returns -1.
    if (type == kCardOperation && index == kOnlyIndex)
        result = call.cardAuthorize6(nullptr, &record);
    else if (type == kCloseDay && index == kOnlyIndex)
        result = call.closeDay(&record);
    else
        throw ri::Exception("unsupported command type: [%d]", operation);

    trace_->Info("Sberbank: result: [%d]", result);
    trace_->Info("Sberbank: RCode: [%s]", Field(record.responseCode, sizeof record.responseCode).c_str());
    trace_->Info("Sberbank: AMessage: [%s]", Field(record.message, sizeof record.message).c_str());

    // The receipt is read and freed only when the library set the pointer.
    if (char* receipt = record.receipt) StoreReceipt(receipt);
    StoreResults(record);
    return result;
}

void Sberbank::StoreReceipt(char* receipt) {
    // Copied before it is freed, since the library allocated it with malloc and the caller must
    // release it.
    std::string text(receipt);
    std::free(receipt);
    trace_->Info("Sberbank: card_authorize Check: [%s]", LogMask::Text(text).c_str());
    // CR LF pairs become "\n" before the text goes to the slip tag and the cheque file.
    text = ri::Conv::String::Replace(text, "\r\n", "\n");
    tags_->Add("slip", text, int(text.size()), Tags::TAG_RAW);
    const std::string& cheque = settings_["CHEQ_FILE"];
    // A cheque file that cannot be written only adds a warning; the result returned stays the
    // same.
    if (!cheque.empty() && ri::File::WriteFile(cheque, text, std::ios::binary) != 0)
        trace_->Warning("Sberbank: cheque file not written: [%s]", cheque.c_str());
}

void Sberbank::StoreResults(const SberbankRecord& record) {
    // Empty values are not stored, so such a tag stays absent rather than empty.
    auto store = [this](const char* name, const std::string& value, int size) {
        if (!value.empty()) tags_->Add(name, value, size, Tags::TAG_RAW);
    };
    // Each text tag is added with a fixed size per tag, not with the length of its text.
    store("auth_code", Field(record.authCode, sizeof record.authCode), 7);
    store("rrn", Field(record.rrn, sizeof record.rrn), 13);
    store("pan", Field(record.cardNumber, sizeof record.cardNumber), 25);
    const int receiptNumber = record.receiptNumber;
    // A receipt number of zero or less leaves the receipt_number tag out.
    if (receiptNumber > 0) {
        const std::string number = std::to_string(receiptNumber);
        store("receipt_number", number, int(number.size()));
    }
    store("text_message", Field(record.message, sizeof record.message), 16);
    store("response_code", Field(record.responseCode, sizeof record.responseCode), 3);

    const int cardType = record.cardType;
    const char* name = CardTypeName(cardType);
    // A card type outside 1 to 9 still stores card_type, as "unknown", with a warning.
    if (!name) {
        name = "unknown";
        trace_->Warning("Sberbank: unknown card type: %d", cardType);
    }
    store("card_type", name, int(std::strlen(name)));
}
