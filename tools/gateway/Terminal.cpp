#include "gateway/Terminal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "config/Registry.h"
#include "config/Settings.h"
#include "lastop/LastOperationMark.h"
#include "platform/FileAccess.h"
#include "protocol/LogMask.h"
#include "protocol/TagDictionary.h"
#include "orvan/DialogsApi.h"
#include "ri/Conv.h"
#include "ri/Encoding.h"

namespace gateway {
namespace {

// The engine calls the dialog record back with a null user pointer, on the
// thread that called Run: the operator of that thread's operation is found
// here.
thread_local Operator* tCurrentOperator = nullptr;
thread_local const std::function<std::string(const std::string&)>* tToUtf8 = nullptr;
thread_local const std::function<std::string(const std::string&)>* tFromUtf8 = nullptr;

std::string In(const char* text) { return text ? (*tToUtf8)(text) : std::string(); }

int MenuThunk(const char* title, const char** items, unsigned short count, unsigned int timeout, void*) {
    std::vector<std::string> texts;
    for (unsigned short i = 0; i < count; ++i) texts.push_back(In(items[i]));
    return tCurrentOperator->Menu(In(title), texts, timeout);
}
int YesNoThunk(const char* text, const char* title, unsigned int timeout, void*) {
    return tCurrentOperator->YesNo(In(text), In(title), timeout);
}
int WarningThunk(const char* text, unsigned int, void*) {
    tCurrentOperator->Show("warning", In(text));
    return 0;
}
int InfoThunk(const char* text, void*) {
    tCurrentOperator->Show("info", In(text));
    return 0;
}
int StatusThunk(const char* text, void*) {
    tCurrentOperator->Show("status", In(text));
    return 0;
}
int EditThunk(const char* prompt, const char* initial, char* buffer, unsigned int size, const char*, const char*,
              unsigned int timeout, void*) {
    std::string text;
    const int result = tCurrentOperator->Entry(In(prompt), In(initial), text, timeout);
    if (result >= 0 && size > 0) {
        const std::string bytes = (*tFromUtf8)(text);
        const std::size_t n = std::min<std::size_t>(bytes.size(), size - 1);
        std::memcpy(buffer, bytes.data(), n);
        buffer[n] = '\0';
    }
    return result;
}

// Sets the thread's operator for the length of one Run.
class OperatorSeat {
public:
    OperatorSeat(Operator& op, const std::function<std::string(const std::string&)>& in,
                 const std::function<std::string(const std::string&)>& out) {
        tCurrentOperator = &op;
        tToUtf8 = &in;
        tFromUtf8 = &out;
    }
    ~OperatorSeat() {
        tCurrentOperator = nullptr;
        tToUtf8 = tFromUtf8 = nullptr;
    }
    OperatorSeat(const OperatorSeat&) = delete;
    OperatorSeat& operator=(const OperatorSeat&) = delete;
};

// Result tags a client gets (card data among them only masked).
constexpr const char* kResultTags[] = {
    "aid",          "application_label", "auth_code",     "auth_code_source", "card_type",
    "cardholder_name", "date",           "entry_mode",    "expiry",           "merchant_id",
    "pan",          "receipt_number",    "response_code", "result_amount",    "rrn",
    "terminal_id",  "text_message",      "time",          "transaction_id",   "day_totals",
};

bool Printable(const std::string& bytes) {
    for (unsigned char c : bytes)
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
    return true;
}

// Card digits from their nibbles ('0'-'9', 'D'): one D ends the card
// number (what follows is the rest of a track), a run of them stands for
// digits the terminal hid.
std::string CardDigits(const std::string& nibbles) {
    std::string digits;
    for (std::size_t i = 0; i < nibbles.size(); ++i) {
        if (nibbles[i] != 'D') {
            digits += nibbles[i];
            continue;
        }
        std::size_t run = 1;
        while (i + run < nibbles.size() && nibbles[i + run] == 'D') ++run;
        if (run == 1) break;
        digits.append(run, '*');
        i += run - 1;
    }
    return digits;
}

// The nibbles of a card number sent packed, two digits a byte, F as filler;
// empty when the bytes are no packed digits.
std::string CardNibbles(const std::string& raw) {
    std::string nibbles;
    for (unsigned char byte : raw)
        for (const unsigned nibble : {unsigned(byte >> 4), unsigned(byte & 0x0F)}) {
            if (nibble <= 9)
                nibbles += char('0' + nibble);
            else if (nibble == 0xD)
                nibbles += 'D';
            else if (nibble != 0xF)
                return {};
        }
    return nibbles;
}

}  // namespace

std::optional<std::string> MarkSwitchedOffIn(const std::string& iniFolder) {
    // No file: the engine's defaults, which keep the mark.
    const std::string file = iniFolder + "zudorur.ini";
    if (!platform::ReadError(file).empty()) return std::nullopt;
    Cashreq settings;
    settings.SetFile(file);
    if (const char* setting = LastOperationMark::SwitchedOffBy(settings)) return std::string(setting);
    return std::nullopt;
}

std::string MaskedCardNumber(const std::string& raw) {
    // Text from the engine (it unpacks what comes with "SETTAGS:", a D as
    // '*') has at least twelve characters; a card number of up to nineteen
    // digits packed takes at most ten bytes, which could read as text too
    // (0x35 0x30 is "50").
    const bool text = raw.size() >= 12 && raw.find_first_not_of("0123456789*") == std::string::npos;
    std::string nibbles = text ? raw : CardNibbles(raw);
    if (text) std::replace(nibbles.begin(), nibbles.end(), '*', 'D');
    const std::string digits = CardDigits(nibbles);
    if (digits.empty()) return std::string(raw.size(), '*');
    return TagDictionary::MaskForLog("pan", digits);
}

std::string OperationResult::Tag(const std::string& name) const {
    for (const auto& [n, v] : tags)
        if (n == name) return v;
    return {};
}

Terminal::Terminal(const std::string& libraryPath, const std::string& charset) : charset_(charset) {
    if (!library_.Open(libraryPath)) throw std::runtime_error("cannot load " + libraryPath + ": " + library_.Error());
    auto factory = library_.Get<GetZelvan_t>("GetZelvan");
    if (!factory) throw std::runtime_error(libraryPath + " has no GetZelvan");
    api_.reset(factory());
    if (!api_) throw std::runtime_error("GetZelvan gave no object");
    const Registry installation;
    if (installation.WorkPath.empty())
        throw std::runtime_error("the registry store names no work folder (WorkPath)");
    lastOpFile_ = LastOperationMark::Of(installation).Path();
    iniFolder_ = installation.IniPath;
}

Terminal::~Terminal() {
    api_.reset();
    // The library may keep threads or objects of its own until the process ends.
    library_.Keep();
}

std::string Terminal::ToUtf8(const std::string& text) const {
    return charset_.empty() || charset_ == "UTF-8" ? text : ri::Encoding::Convert(charset_, "UTF-8", text);
}
std::string Terminal::FromUtf8(const std::string& text) const {
    return charset_.empty() || charset_ == "UTF-8" ? text : ri::Encoding::Convert("UTF-8", charset_, text);
}

bool Terminal::AllowedRequestTag(const std::string& name) {
    const auto id = TagDictionary::FindId(name);
    return id && *id <= TagDictionary::kLastWireId && !TagDictionary::IsSensitive(*id);
}

std::string Terminal::TagValue(const std::string& name) {
    const int size = api_->Get(name.c_str(), static_cast<char*>(nullptr), 0, -1);
    if (size <= 1) return {};
    std::string value(std::size_t(size), '\0');
    const int n = api_->Get(name.c_str(), value.data(), size, -1);
    value.resize(n > 0 ? std::size_t(n) : 0);
    return value;
}

OperationResult Terminal::Run(const OperationRequest& request, Operator& op) {
    const std::lock_guard guard(runLock_);
    const std::function<std::string(const std::string&)> in = [this](const std::string& t) { return ToUtf8(t); };
    const std::function<std::string(const std::string&)> out = [this](const std::string& t) { return FromUtf8(t); };
    const OperatorSeat seat(op, in, out);

    DialogsCBs callbacks{sizeof(DialogsCBs), 0, MenuThunk, YesNoThunk, WarningThunk, InfoThunk, StatusThunk, EditThunk};

    api_->Clear();
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(&callbacks));
    api_->Set("DialogsCBs", address.c_str(), -1, -1);
    // An operation left open on the terminal is cancelled without asking:
    // nobody stands at the gateway to answer that question.
    api_->Set("CANCEL_LAST_OP_AUTO", "1", -1, -1);
    if (!request.amount.empty()) api_->Set("amount", request.amount.c_str(), -1, -1);
    if (!request.currency.empty()) api_->Set("currency", request.currency.c_str(), -1, -1);
    for (const auto& [name, value] : request.tags) {
        const std::string bytes = FromUtf8(value);
        api_->Set(name.c_str(), bytes.c_str(), int(bytes.size()), -1);
    }

    OperationResult result;
    running_ = true;
    result.code = api_->Run(request.operation);
    running_ = false;

    // Card data is masked here, before anything leaves this class.
    for (const char* name : kResultTags) {
        const std::string raw = TagValue(name);
        if (raw.empty()) continue;
        std::string shown = std::string(name) == "pan" ? MaskedCardNumber(raw) : TagDictionary::MaskForLog(name, raw);
        shown = Printable(shown) ? LogMask::Text(ToUtf8(shown)) : ri::Conv::HEX::ToString(shown);
        result.tags.emplace_back(name, shown);
    }
    result.receipt = LogMask::Text(ToUtf8(TagValue("slip")));
    api_->Clear();
    return result;
}

std::optional<bool> Terminal::Ping() {
    const std::unique_lock guard(runLock_, std::try_to_lock);
    if (!guard.owns_lock()) return std::nullopt;
    // "1": the check writes no operation log of its own.
    return api_->Run("TEST_PING", "1", -1) == 0;
}

std::optional<bool> Terminal::KnowsOperation(int operation) const {
    Cashreq settings;
    if (settings.SetFile(iniFolder_ + "zudorur.ini") != 0) return std::nullopt;
    const std::string name = settings["OPERATION_INI_FILE"];
    if (name.empty()) return std::nullopt;
    Operations table;
    const bool placed = name.find('/') != std::string::npos;
    if (table.SetFile(placed ? name : iniFolder_ + name) != 0) return std::nullopt;
    return table.IsExist(operation);
}

WatchSettings Terminal::ReadWatchSettings() const {
    Cashreq settings;
    settings.SetFile(iniFolder_ + "zudorur.ini");
    return {settings["PORT"], settings["MONITORING_STATUS_SERVER"], settings["MONITORING_ID"]};
}

bool Terminal::Stop() {
    if (!running_) return false;
    api_->Stop();
    return true;
}

std::string Terminal::LastOperationStamp() const {
    struct stat st {};
    if (stat(lastOpFile_.c_str(), &st) != 0) return "absent";
    std::ifstream in(lastOpFile_, std::ios::binary);
    const int first = in.get();
    return std::to_string(first) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

bool Terminal::LastOperationOpen() const { return LastOperationMark(lastOpFile_).Unfinished(); }

bool Terminal::ArmLastOperation() { return LastOperationMark(lastOpFile_).Arm(); }

std::optional<std::string> Terminal::MarkSwitchedOffBy() const { return MarkSwitchedOffIn(iniFolder_); }

}  // namespace gateway
