// The compatibility library: handle-based C calls and the record-based
// calls, all forwarded to API objects of libzelvan.so.
#include "orvan/Dorvix.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "orvan/Zelvan.h"
#include "platform/DynamicLibrary.h"
#include "platform/MessageLine.h"
#include "platform/ModulePath.h"

namespace {

// Loaded by its SONAME file, which the core library's run-time package holds.
constexpr const char* kCoreFile = ORVAN_CORE_LIBRARY;

// Tag types of the core library.
constexpr int kDefault = -1;
// Zero is the type GetVeltaValue reads with when none is given, and the type of most result copies
// in the layouts below.
constexpr int kRaw = 0;
constexpr int kHex = 1;
// Used only to read receipt_number back into its binary field of the full record.
constexpr int kInt = 2;
// The type TypeOfName gives every name in its shortNames list.
constexpr int kShort = 3;
// Packed BCD: bcd request fields are set with it, and result fields marked with it are read with
// it.
constexpr int kBcd = 5;
// Passed on unchanged: the object reads a name outside its dictionary
// whatever the type.
constexpr int kPassOn = 6;

// The text goes through the format's one %s; stdout is flushed at once so the line shows up
// immediately.
void PrintError(const char* format, const std::string& text) {
    std::printf(format, text.c_str());
    std::fflush(stdout);
}

// libzelvan.so from this library's own folder, loaded once and kept until
// the process ends: objects created from it may outlive this library.
class CoreLibrary {
public:
    // 0 when GetZelvan is at hand, -1 when the library cannot be loaded,
    // -2 when it lacks GetZelvan.
    int Load() {
        // The lock makes concurrent first calls load the library only once; every later call sees
        // the state the first one left.
        std::lock_guard lock(mutex_);
        // A loaded library answers from factory_: 0 when GetZelvan was found, -2 when it was not.
        // A failed open leaves library_ null, so the next call tries to open it again.
        if (library_)
            return factory_ ? 0 : -2;
        // The file is looked up in the folder of this module rather than by its bare name.
        const std::string path = OwnFolder() + "/" + kCoreFile;
        auto library = std::make_unique<platform::DynamicLibrary>(path);
        if (!library->IsOpen()) {
            PrintError("ERROR: Dorvix: DLL not loaded: %s\n", path);
            // The loader's reason (no such file, a missing dependency, a
            // wrong architecture) on standard error.
            platform::MessageLine().Show("Dorvix: " + library->Error(), "ERROR");
            return -1;
        }
        // Looked up before release, so library_ is set either way and a missing symbol keeps Load
        // returning -2 on every later call.
        factory_ = library->Get<GetZelvan_t>("GetZelvan");
        // Never closed; the pointer stays reachable for the life of the process.
        library_ = library.release();
        if (!factory_) {
            PrintError("ERROR: Dorvix: function not loaded from DLL: %s\n", path);
            platform::MessageLine().Show("Dorvix: " + library_->Error(), "ERROR");
            return -2;
        }
        return 0;
    }

    // Only after a successful Load.
    Zelvan* Create() const { return factory_(); }

private:
    static std::string OwnFolder() {
        // The address of CreateZelvan, a function of this library, picks out the module whose file
        // is wanted.
        std::string file = platform::ModuleFile(reinterpret_cast<const void*>(&CreateZelvan));
        const auto slash = file.rfind('/');
        // Cut at the last slash: "/opt/a/lib.so" gives "/opt/a"; a name with no slash gives an
        // empty folder.
        file.resize(slash == std::string::npos ? 0 : slash);
        return file;
    }

    std::mutex mutex_;
    // Set only by a successful open and never reset.
    platform::DynamicLibrary* library_ = nullptr;
    // Null when the symbol is missing; Create must not be called then.
    GetZelvan_t factory_ = nullptr;
};

// A function-local static, so it is built on first use and its construction is thread-safe.
CoreLibrary& Core() {
    static CoreLibrary core;
    return core;
}

// The object of the record-based call that runs, for Stop(NULL). The lock
// keeps a stop from reaching an object that is being destroyed: the slot is
// cleared before the object goes.
class CurrentEngine {
public:
    // Takes the same lock as Stop, so once Set(nullptr) returns, no Stop is still using the
    // previous object.
    void Set(Zelvan* engine) {
        std::lock_guard lock(mutex_);
        engine_ = engine;
    }
    // Does nothing when no record-based call holds the slot.
    void Stop() {
        std::lock_guard lock(mutex_);
        if (engine_)
            engine_->Stop();
    }

private:
    std::mutex mutex_;
    Zelvan* engine_ = nullptr;
};

// Built on first use, like Core.
CurrentEngine& Current() {
    static CurrentEngine current;
    return current;
}

// Holds the object in the current-engine slot for the life of the guard.
class CurrentEngineScope {
public:
    // There is one slot: a second record-based call running at the same time replaces the first,
    // and whichever ends first clears the slot for both.
    explicit CurrentEngineScope(Zelvan* engine) { Current().Set(engine); }
    ~CurrentEngineScope() { Current().Set(nullptr); }
    // Not copyable, so each scope clears the slot exactly once.
    CurrentEngineScope(const CurrentEngineScope&) = delete;
    CurrentEngineScope& operator=(const CurrentEngineScope&) = delete;
};

// The type of a tag name for ZelvanSet and ZelvanGet, chosen by at most the
// first 99 characters of the name.
enum class Direction { Set, Get };
// The hex list is searched before the short list. 'original_amount' counts as BCD only when set,
// and 'DialogsCBs' is passed on only when read; otherwise both get kDefault. Example: 'expiry'
// gives kHex in both directions.
int TypeOfName(const char* name, Direction direction) {
    static constexpr std::string_view hexNames[] = {
        "tvr", "tsi", "aid", "date", "time", "expiry", "result_amount", "original_date_time",
        "loyalty_card_number"};
    static constexpr std::string_view shortNames[] = {"receipt_number", "cardholder_id_type", "entry_mode"};
    // strnlen stops at 99, so a name is never read past that many characters.
    const std::string_view key(name, strnlen(name, 99));
    for (auto n : hexNames)
        if (key == n) return kHex;
    for (auto n : shortNames)
        if (key == n) return kShort;
    if (direction == Direction::Set && key == "original_amount") return kBcd;
    if (direction == Direction::Get && key == "DialogsCBs") return kPassOn;
    return kDefault;
}

// A tag's value as text; empty when it has none or cannot be read.
std::string GetVeltaValue(Zelvan& object, const char* name, int type = kRaw) {
    // Zeroed, and its size of 1024 is what Get is given as its limit.
    char buffer[1024] = {};
    const int n = object.Get(name, buffer, sizeof buffer, type);
    // A count below 1 gives an empty string. Otherwise n bytes are copied, so zero bytes inside
    // the value are kept.
    return n >= 1 ? std::string(buffer, std::size_t(n)) : std::string();
}

// A record seen as bytes, of which only the first size are the caller's.
class RecordBytes {
public:
    // Does not own the record. size_ bounds only what Holds allows; At itself never checks.
    RecordBytes(void* record, std::size_t size) : bytes_(static_cast<char*>(record)), size_(size) {}

    // Every field access is checked with this first. Example: offset 100 and width 20 in a record
    // of size 110 fail, since 120 > 110.
    bool Holds(std::size_t offset, std::size_t width) const { return offset + width <= size_; }
    char* At(std::size_t offset) const { return bytes_ + offset; }
    // A text field up to its first zero byte or its full width.
    std::string Text(std::size_t offset, std::size_t width) const {
        // A field with no zero byte gives all width characters.
        return std::string(At(offset), strnlen(At(offset), width));
    }

private:
    char* bytes_;
    std::size_t size_;
};

// A request text field: its tag, its byte offset in the record and its full width.
struct Field {
    const char* tag;
    std::size_t offset;
    std::size_t width;
};

// A result tag copied into a text field: at most count characters, no zero.
struct ResultField {
    const char* tag;
    std::size_t offset;
    std::size_t width;
    int type;
    std::size_t count;
};

// A binary number field in the record, read and written in host byte order.
struct NumberField {
    const char* tag;
    std::size_t offset;
    std::size_t width;  // 2 or 4
};

// What the record-based calls read and write, for one record layout.
struct Layout {
    // Each table comes with its element count; a null table has count 0, and its loop never runs.
    const Field* texts;
    std::size_t textCount;
    const Field* bcd;  // set as packed BCD when the first byte is not zero
    std::size_t bcdCount;
    const NumberField* numbers;
    std::size_t numberCount;
    const ResultField* results;
    std::size_t resultCount;
    const NumberField* resultNumbers;
    std::size_t resultNumberCount;
};

// Offset and width come from the record type itself, so the tables follow its declaration.
#define FIELD(type, tag, member) Field{tag, offsetof(type, member), sizeof(type::member)}
#define RESULT(type, tag, member, conversion, count) \
    ResultField{tag, offsetof(type, member), sizeof(type::member), conversion, count}

// Request texts, each sent with kDefault when not empty.
constexpr Field kShortTexts[] = {
    FIELD(UserAuthInt, "rfu", rfu),
    FIELD(UserAuthInt, "pan", pan),
    FIELD(UserAuthInt, "amount", amount),
    FIELD(UserAuthInt, "currency", currency),
    FIELD(UserAuthInt, "terminal_id", terminalID),
    FIELD(UserAuthInt, "rrn", rrn),
    FIELD(UserAuthInt, "auth_code", authCode),
    FIELD(UserAuthInt, "response_code", responseCode),
    FIELD(UserAuthInt, "date", date),
    FIELD(UserAuthInt, "time", time),
    FIELD(UserAuthInt, "received_text_message", received_text_message),
    FIELD(UserAuthInt, "enc_data", enc_data),
};
// Sent as packed BCD using their full field width.
constexpr Field kShortBcd[] = {
    FIELD(UserAuthInt, "expiry", expiry),
    FIELD(UserAuthInt, "original_amount", original_amount),
};
// Each copy writes at most count bytes and no terminator, so bytes past the copied length keep
// what the caller put there.
constexpr ResultField kShortResults[] = {
    RESULT(UserAuthInt, "rfu", rfu, kRaw, 60),
    RESULT(UserAuthInt, "pan", pan, kRaw, 20),
    RESULT(UserAuthInt, "expiry", expiry, kBcd, 5),
    RESULT(UserAuthInt, "result_amount", amount, kBcd, 12),
    RESULT(UserAuthInt, "original_amount", original_amount, kBcd, 13),
    RESULT(UserAuthInt, "terminal_id", terminalID, kRaw, 9),
    RESULT(UserAuthInt, "rrn", rrn, kRaw, 13),
    RESULT(UserAuthInt, "auth_code", authCode, kRaw, 9),
    RESULT(UserAuthInt, "response_code", responseCode, kRaw, 3),
    RESULT(UserAuthInt, "card_type", cardType, kRaw, 80),
    RESULT(UserAuthInt, "received_text_message", received_text_message, kRaw, 80),
    RESULT(UserAuthInt, "text_message", text_message, kRaw, 80),
    RESULT(UserAuthInt, "aid", AID, kBcd, 79),
    RESULT(UserAuthInt, "application_label", ApplicationLabel, kRaw, 80),
    RESULT(UserAuthInt, "tvr", TVR, kBcd, 79),
    RESULT(UserAuthInt, "result_enc_data", enc_data, kRaw, 64),
};

constexpr Field kFullTexts[] = {
    FIELD(UserAuthIntFull, "rfu", rfu),
    FIELD(UserAuthIntFull, "pan", pan),
    FIELD(UserAuthIntFull, "amount", amount),
    FIELD(UserAuthIntFull, "currency", currency),
    FIELD(UserAuthIntFull, "terminal_id", terminalID),
    FIELD(UserAuthIntFull, "rrn", rrn),
    FIELD(UserAuthIntFull, "auth_code", authCode),
    FIELD(UserAuthIntFull, "response_code", responseCode),
    FIELD(UserAuthIntFull, "date", date),
    FIELD(UserAuthIntFull, "time", time),
    FIELD(UserAuthIntFull, "received_text_message", received_text_message),
    FIELD(UserAuthIntFull, "enc_data", enc_data),
    FIELD(UserAuthIntFull, "trace_id", trace_id),
    FIELD(UserAuthIntFull, "transaction_id", transaction_id),
    FIELD(UserAuthIntFull, "cash_amount", cash_amount),
    FIELD(UserAuthIntFull, "qr_pay_sys_name", qr_pay_sys_name),
    FIELD(UserAuthIntFull, "qr_pay_sys_type", qr_pay_sys_type),
};
constexpr Field kFullBcd[] = {
    FIELD(UserAuthIntFull, "expiry", expiry),
    FIELD(UserAuthIntFull, "original_amount", original_amount),
    FIELD(UserAuthIntFull, "original_date_time", original_date_time),
};
// Only the full layout sends numbers, and a value of 0 is not sent.
constexpr NumberField kFullNumbers[] = {
    {"receipt_number", offsetof(UserAuthIntFull, receipt_number), sizeof(UserAuthIntFull::receipt_number)},
    {"loyalty_code", offsetof(UserAuthIntFull, loyalty_code), sizeof(UserAuthIntFull::loyalty_code)},
};
constexpr ResultField kFullResults[] = {
    RESULT(UserAuthIntFull, "response_code", responseCode, kRaw, 4),
    RESULT(UserAuthIntFull, "response_code", responseCode, kRaw, 3),
    RESULT(UserAuthIntFull, "result_amount", amount, kBcd, 12),
    RESULT(UserAuthIntFull, "pan", pan, kRaw, 19),
    RESULT(UserAuthIntFull, "expiry", expiry, kBcd, 4),
    RESULT(UserAuthIntFull, "original_amount", original_amount, kBcd, 12),
    RESULT(UserAuthIntFull, "terminal_id", terminalID, kRaw, 8),
    RESULT(UserAuthIntFull, "rrn", rrn, kRaw, 12),
    RESULT(UserAuthIntFull, "auth_code", authCode, kRaw, 8),
    RESULT(UserAuthIntFull, "card_type", cardType, kRaw, 79),
    RESULT(UserAuthIntFull, "date", date, kBcd, 6),
    RESULT(UserAuthIntFull, "time", time, kBcd, 6),
    RESULT(UserAuthIntFull, "received_text_message", received_text_message, kRaw, 79),
    RESULT(UserAuthIntFull, "aid", AID, kBcd, 79),
    RESULT(UserAuthIntFull, "application_label", ApplicationLabel, kRaw, 79),
    RESULT(UserAuthIntFull, "tvr", TVR, kBcd, 79),
    RESULT(UserAuthIntFull, "currency", currency, kRaw, 3),
    RESULT(UserAuthIntFull, "text_message", text_message, kRaw, 79),
    RESULT(UserAuthIntFull, "rfu", rfu, kRaw, 59),
    RESULT(UserAuthIntFull, "result_enc_data", enc_data, kRaw, 64),
    RESULT(UserAuthIntFull, "trace_id", trace_id, kRaw, 60),
    RESULT(UserAuthIntFull, "original_date_time", original_date_time, kBcd, 12),
    RESULT(UserAuthIntFull, "transaction_id", transaction_id, kRaw, 19),
    RESULT(UserAuthIntFull, "cash_amount", cash_amount, kRaw, 13),
    RESULT(UserAuthIntFull, "bank_id", bank_id, kRaw, 19),
    RESULT(UserAuthIntFull, "qr_pay_sys_name", qr_pay_sys_name, kRaw, 30),
    RESULT(UserAuthIntFull, "qr_pay_sys_type", qr_pay_sys_type, kRaw, 32),
};
// Read back with these types: receipt_number as the terminal's binary number;
// loyalty_code as the decimal text the engine keeps it in (read as one
// character it would give only the first digit).
constexpr NumberField kFullResultNumbers[] = {
    {"receipt_number", offsetof(UserAuthIntFull, receipt_number), sizeof(UserAuthIntFull::receipt_number)},
    {"loyalty_code", offsetof(UserAuthIntFull, loyalty_code), sizeof(UserAuthIntFull::loyalty_code)},
};
// Paired by index with kFullResultNumbers; the static_assert below keeps the two counts equal.
constexpr int kFullResultNumberTypes[] = {kInt, kRaw};

#undef FIELD
#undef RESULT

// The element count of a built-in array, usable in constant expressions.
template <class T, std::size_t N>
constexpr std::size_t Count(const T (&)[N]) { return N; }

// The short layout has no number fields, so both number loops do nothing for it.
constexpr Layout kShortLayout{kShortTexts, Count(kShortTexts), kShortBcd, Count(kShortBcd), nullptr, 0,
                              kShortResults, Count(kShortResults), nullptr, 0};
constexpr Layout kFullLayout{kFullTexts, Count(kFullTexts), kFullBcd, Count(kFullBcd), kFullNumbers,
                             Count(kFullNumbers), kFullResults, Count(kFullResults), kFullResultNumbers,
                             Count(kFullResultNumbers)};
static_assert(Count(kFullResultNumbers) == Count(kFullResultNumberTypes));

// Evaluated at compile time, so a table entry whose count exceeds its field's width stops the
// build.
template <std::size_t N>
constexpr bool CopiesFit(const ResultField (&fields)[N]) {
    for (const auto& f : fields)
        if (f.count > f.width) return false;
    return true;
}
static_assert(CopiesFit(kShortResults) && CopiesFit(kFullResults), "a result copy overruns its field");

// memcpy reads the field at any alignment. Any width other than 2 is read as 4 bytes.
std::uint32_t ReadNumber(const RecordBytes& record, const NumberField& field) {
    if (field.width == 2) {
        std::uint16_t value;
        std::memcpy(&value, record.At(field.offset), sizeof value);
        return value;
    }
    std::uint32_t value;
    std::memcpy(&value, record.At(field.offset), sizeof value);
    return value;
}

// An unsigned decimal of the field's width: 0 for an empty or non-numeric
// text, the field's largest value for a number too large.
void WriteNumber(const RecordBytes& record, const NumberField& field, const std::string& text) {
    // For width 2: '42' gives 42, '70000' gives 65535, '12a', '-5' and '' give 0. Digits too many
    // for 64 bits also give the largest value.
    const std::uint32_t largest = field.width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range || value > largest)
        value = largest;
    else if (error != std::errc() || end != text.data() + text.size())
        value = 0;
    if (field.width == 2) {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(record.At(field.offset), &v, sizeof v);
    } else {
        const auto v = static_cast<std::uint32_t>(value);
        std::memcpy(record.At(field.offset), &v, sizeof v);
    }
}

// The request fields of the record as tags. 0, or -1 when that failed.
int ParseRecord(Zelvan& object, const RecordBytes& record, const Layout& layout) {
    // Any exception, from the engine or from allocation, becomes -1, which RunRecord reports as
    // 'parse struct fail'.
    try {
        // A map, so tags are set in name order, each once; a number field replaces a text with the
        // same tag.
        std::map<std::string, std::string> texts;
        for (std::size_t i = 0; i < layout.textCount; ++i) {
            const Field& f = layout.texts[i];
            // Fields beyond the size the caller passed are skipped, which lets a shorter full
            // record be parsed.
            if (record.Holds(f.offset, f.width))
                texts[f.tag] = record.Text(f.offset, f.width);
        }
        for (std::size_t i = 0; i < layout.numberCount; ++i) {
            const NumberField& f = layout.numbers[i];
            if (!record.Holds(f.offset, f.width))
                continue;
            // A zero number counts as absent and sets no tag.
            if (const std::uint32_t value = ReadNumber(record, f))
                texts[f.tag] = std::to_string(value);
        }
        for (const auto& [name, text] : texts)
            if (!text.empty())
                object.Set(name.c_str(), text.c_str(), -1, kDefault);
        for (std::size_t i = 0; i < layout.bcdCount; ++i) {
            const Field& f = layout.bcd[i];
            // A leading zero byte marks the BCD field as empty. Otherwise the whole width is
            // passed with kBcd, including any bytes after the digits.
            if (record.Holds(f.offset, f.width) && *record.At(f.offset) != '\0')
                object.Set(f.tag, record.At(f.offset), int(f.width), kBcd);
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

// The result tags into the record. 0, or -1 when that failed.
int FillRecord(Zelvan& object, const RecordBytes& record, const Layout& layout) {
    try {
        for (std::size_t i = 0; i < layout.resultCount; ++i) {
            const ResultField& f = layout.results[i];
            if (!record.Holds(f.offset, f.width))
                continue;
            const std::string value = GetVeltaValue(object, f.tag, f.type);
            // An empty or unreadable tag copies nothing, so the field keeps its earlier bytes; a
            // longer value is cut to count.
            std::memcpy(record.At(f.offset), value.data(), std::min(value.size(), f.count));
        }
        for (std::size_t i = 0; i < layout.resultNumberCount; ++i) {
            const NumberField& f = layout.resultNumbers[i];
            if (record.Holds(f.offset, f.width))
                WriteNumber(record, f, GetVeltaValue(object, f.tag, kFullResultNumberTypes[i]));
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

// "PORT=<port>" in the additional payment data names the terminal's port.
void SetPortRule(Zelvan& object, const RecordBytes& record) {
    // Read at the short record's offset; RunRecord calls this only when portRule is set, and only
    // ProcessOwId sets it.
    const std::string text = record.Text(offsetof(UserAuthInt, additional_payment_data),
                                         sizeof(UserAuthInt::additional_payment_data));
    const auto equals = text.find('=');
    // Only the part before the first '=' must be exactly PORT: 'PORT=/dev/ttyS0' sets PORT to
    // '/dev/ttyS0', while 'PORTS=1' and 'X=PORT' set nothing.
    if (equals != std::string::npos && text.compare(0, equals, "PORT") == 0)
        object.Set("PORT", text.substr(equals + 1).c_str(), -1, kDefault);
}

struct Call {
    const char* prefix;  // of the printed error lines
    // A reference to one of the two static layouts, which outlive every call.
    const Layout& layout;
    bool portRule;
};

// Returns the engine's Run result, or a negative code: -1 or -2 from Load, -3 for a std::exception
// raised here or by the engine, -4 for anything else.
int RunRecord(const Call& call, const char* id, void* record, std::size_t size) {
    try {
        if (!record)
            throw std::invalid_argument("no record");
        // Load runs on every call; after the first success it only checks the kept state under the
        // lock.
        if (const int loaded = Core().Load())
            return loaded;
        // Owned here and destroyed on every way out, including the throws below.
        const std::unique_ptr<Zelvan> engine(Core().Create());
        if (!engine)
            throw std::runtime_error("create object fail");
        const RecordBytes bytes(record, size);
        std::int32_t operation;
        // Read at the UserAuthInt offset for both record types; memcpy avoids an unaligned int
        // read.
        std::memcpy(&operation, bytes.At(offsetof(UserAuthInt, operType)), sizeof operation);
        // Called before any tag is set from the record.
        engine->initTags(operation);
        // Cleared before the engine goes: the scope ends first.
        const CurrentEngineScope current(engine.get());
        if (ParseRecord(*engine, bytes, call.layout) != 0)
            throw std::runtime_error("parse struct fail");
        if (call.portRule)
            SetPortRule(*engine, bytes);
        // Set only when an id is given; ProcessOw passes none.
        if (id)
            engine->Set("VELTA_ID", id, -1, kDefault);
        // While this runs, a Stop(NULL) from another thread reaches this engine through the slot.
        const int result = engine->Run(operation);
        // Results are copied even when Run returned an error code; a failed copy replaces the
        // result with -3.
        if (FillRecord(*engine, bytes, call.layout) != 0)
            throw std::runtime_error("fill struct fail");
        return result;
    } catch (const std::exception& e) {
        std::printf("ERROR: %s: %s\n", call.prefix, e.what());
        std::fflush(stdout);
        return -3;
    } catch (...) {
        std::printf("ERROR: %s: unknown exception\n", call.prefix);
        std::fflush(stdout);
        return -4;
    }
}

// size is the caller's byte count for its record. A shorter record is accepted as long as it
// reaches past operType, and fields beyond it are neither read nor written.
int RunFullRecord(const char* id, UserAuthIntFull* record, int size) {
    // Cleared first, so a Stop(NULL) from here on cannot reach the engine of an earlier call.
    Current().Set(nullptr);
    constexpr long kFullSize = sizeof(UserAuthIntFull);
    // The operation code must lie inside the record.
    constexpr long kSmallest = offsetof(UserAuthIntFull, operType) + sizeof(UserAuthIntFull::operType);
    if (size > kFullSize) {
        std::printf("ERROR: ProcessOwFull: struct size fail: [%d] > [%ld]\n", size, kFullSize);
        std::fflush(stdout);
        return -1;
    }
    // A negative size also fails here, so the size_t cast below only ever sees a non-negative
    // value.
    if (size < kSmallest) {
        std::printf("ERROR: ProcessOwFull: struct size fail: [%d] < [%ld]\n", size, kSmallest);
        std::fflush(stdout);
        return -1;
    }
    return RunRecord({"ProcessOwFull", kFullLayout, false}, id, record, std::size_t(size));
}

// A handle is the Zelvan pointer CreateZelvan returned, cast back without any check.
Zelvan* Object(ZelvanHandle handle) { return static_cast<Zelvan*>(handle); }

// Nothing may escape into a C caller: an exception would end the cash
// register's process. It is reported like the other failures and turned
// into the given result.
template <typename Result, typename Body>
Result Guarded(const char* entry, Result failure, Body body) noexcept {
    // Returns the body's value, or prints 'ERROR: <entry>: ...' to stdout and returns failure.
    try {
        return body();
    } catch (const std::exception& e) {
        std::printf("ERROR: %s: %s\n", entry, e.what());
    } catch (...) {
        std::printf("ERROR: %s: unknown exception\n", entry);
    }
    std::fflush(stdout);
    return failure;
}

template <typename Body>
void Guarded(const char* entry, Body body) noexcept {
    // The void form wraps the body in one that returns 0 and drops that result, so void entries
    // report failures the same way.
    Guarded(entry, 0, [&] {
        body();
        return 0;
    });
}

}  // namespace

extern "C" {

ZelvanHandle CreateZelvan(void) {
    // A failed load or creation gives a null handle; Load has already printed the reason.
    return Guarded("CreateZelvan", static_cast<ZelvanHandle>(nullptr), []() -> ZelvanHandle {
        if (Core().Load() != 0)
            return nullptr;
        return Core().Create();
    });
}

void DeleteZelvan(ZelvanHandle handle) {
    // Deleting a null handle does nothing, as with any null pointer.
    Guarded("DeleteZelvan", [&] { delete Object(handle); });
}

int ZelvanPresetTags(ZelvanHandle handle, int operation) {
    // The caller always gets 0, even for a null handle or a failing initTags.
    Guarded("ZelvanPresetTags", [&] {
        if (handle)
            Object(handle)->initTags(operation);
    });
    return 0;
}

int ZelvanRun(ZelvanHandle handle, int operation) {
    // A null handle gives -2 with no printed line; an exception in Run gives -4.
    if (!handle)
        return -2;
    return Guarded("ZelvanRun", -4, [&] { return Object(handle)->Run(operation); });
}

int SwsZelvanRun(ZelvanHandle handle, int operation, const char* data, int length) {
    if (!handle)
        return -2;
    return Guarded("SwsZelvanRun", -4, [&] {
        Object(handle)->SetSwsAdditionalData(data, length);
        return Object(handle)->Run(operation);
    });
}

int ZelvanRunCmd(ZelvanHandle handle, const char* command, const char* data, int length) {
    // Unlike the other run calls, a null handle here gives -1.
    if (!handle)
        return -1;
    return Guarded("ZelvanRunCmd", -4, [&] { return Object(handle)->Run(command, data, length); });
}

void ZelvanClear(ZelvanHandle handle) {
    Guarded("ZelvanClear", [&] {
        if (handle)
            Object(handle)->Clear();
    });
}

void Stop(ZelvanHandle handle) {
    // A null handle stops whatever record-based call is current, or does nothing when none is
    // running.
    Guarded("Stop", [&] {
        if (handle)
            Object(handle)->Stop();
        else
            Current().Stop();
    });
}

int ZelvanSet(ZelvanHandle handle, const char* name, const char* value, int length) {
    // Gives -2 for no handle, -3 for no name, -4 when Set throws, and otherwise Set's own result.
    // 'tvr' is set as kHex, 'original_amount' as kBcd, and an unlisted name as kDefault.
    if (!handle)
        return -2;
    if (!name)
        return -3;
    return Guarded("ZelvanSet", -4,
                   [&] { return Object(handle)->Set(name, value, length, TypeOfName(name, Direction::Set)); });
}

int ZelvanGet(ZelvanHandle handle, const char* name, char* buffer, int size) {
    // Same codes as ZelvanSet. 'DialogsCBs' is read with kPassOn, and 'original_amount' with
    // kDefault, since its BCD type applies only when setting.
    if (!handle)
        return -2;
    if (!name)
        return -3;
    return Guarded("ZelvanGet", -4,
                   [&] { return Object(handle)->Get(name, buffer, size, TypeOfName(name, Direction::Get)); });
}

const char* ZelvanLastError(ZelvanHandle handle) {
    // Never returns null: a missing handle, a null message and an exception all give an empty
    // string.
    if (!handle)
        return "";
    return Guarded("ZelvanLastError", "", [&]() -> const char* {
        const char* text = Object(handle)->GetLastError();
        return text ? text : "";
    });
}

// Same as ProcessOwId with no id, so VELTA_ID is not set.
int ProcessOw(UserAuthInt* record) { return ProcessOwId(nullptr, record); }

int ProcessOwId(const char* id, UserAuthInt* record) {
    Current().Set(nullptr);
    // The short record has a fixed size, so its full sizeof is used, and the PORT rule applies
    // only here.
    return RunRecord({"ProcessOw", kShortLayout, true}, id, record, sizeof(UserAuthInt));
}

// No id, so VELTA_ID is not set; the size checks are those of RunFullRecord.
int ProcessOwFull(UserAuthIntFull* record, int size) { return RunFullRecord(nullptr, record, size); }

int ProcessOwIdFull(const char* id, UserAuthIntFull* record, int size) { return RunFullRecord(id, record, size); }

}  // extern "C"
