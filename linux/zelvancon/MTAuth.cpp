#include "MTAuth.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/FileReplace.h"
#include "ri/Encoding.h"

namespace zelvancon {

namespace {

struct Place {
    std::size_t offset;
    std::size_t width;
};

#define MTAUTH_FIELD(name) Place{offsetof(UserAuthInt, name), sizeof(UserAuthInt::name)}

// Where each field lies, in the order of MTAuth::Field.
constexpr Place kPlaces[] = {
    MTAUTH_FIELD(pan),
    MTAUTH_FIELD(expiry),
    MTAUTH_FIELD(additional_payment_data),
    MTAUTH_FIELD(amount),
    MTAUTH_FIELD(original_amount),
    MTAUTH_FIELD(currency),
    MTAUTH_FIELD(terminalID),
    MTAUTH_FIELD(rrn),
    MTAUTH_FIELD(authCode),
    MTAUTH_FIELD(responseCode),
    MTAUTH_FIELD(cardType),
    MTAUTH_FIELD(date),
    MTAUTH_FIELD(time),
    MTAUTH_FIELD(received_text_message),
    MTAUTH_FIELD(text_message),
    MTAUTH_FIELD(AID),
    MTAUTH_FIELD(ApplicationLabel),
    MTAUTH_FIELD(TVR),
};

#undef MTAUTH_FIELD

static_assert(std::size(kPlaces) == std::size_t(MTAuth::Field::TVR) + 1, "one place a field");
static_assert(MTAuth::kSize == 912, "the first generation's record is 912 bytes");

constexpr const Place& PlaceOf(MTAuth::Field field) { return kPlaces[std::size_t(field)]; }

// What the conversion of the first clients gave: at most 1,023 bytes, and
// "iconv error" for a pair of character sets the system cannot convert.
std::string Recode(const std::string& text, const std::string& from, const std::string& to) {
    constexpr std::size_t kBuffer = 1024;
    ri::Encoding::CharsetEncoder encoder(to, from);
    if (encoder.open() != 0) return "iconv error";
    return encoder.encode(text).substr(0, kBuffer - 1);
}

// Six characters as "ab.cd.ef" (or with ':'); empty when there are not six.
std::string Pairs(const std::string& digits, char separator) {
    if (digits.size() < 6) return {};
    return digits.substr(0, 2) + separator + digits.substr(2, 2) + separator + digits.substr(4, 2);
}

}  // namespace

MTAuth::MTAuth() { Set(Field::responseCode, "999"); }

std::string MTAuth::Get(Field field) const {
    const std::string_view bytes = Bytes(field);
    return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string_view MTAuth::Bytes(Field field) const {
    const Place& place = PlaceOf(field);
    return std::string_view(reinterpret_cast<const char*>(&record_) + place.offset, place.width);
}

void MTAuth::Set(Field field, std::string_view text) {
    const Place& place = PlaceOf(field);
    char* at = reinterpret_cast<char*>(&record_) + place.offset;
    const std::size_t length = std::min(text.size(), place.width);
    std::memcpy(at, text.data(), length);
    std::memset(at + length, 0, place.width - length);
}

bool setNcrEnv(const MTAuth& record, const std::string& path, const std::string& from, const std::string& to) {
    using Field = MTAuth::Field;
    const std::pair<const char*, std::string> lines[] = {
        {"TRANSACTION_DATE=", Pairs(record.Get(Field::date), '.')},
        {"TRANSACTION_TIME=", Pairs(record.Get(Field::time), ':')},
        {"AUTHORIZATION_CODE=", record.Get(Field::authCode)},
        {"MERCHAND_ID=", record.Get(Field::terminalID)},
        {"RESPONSE_CODE=", record.Get(Field::responseCode)},
        {"RESPONSE_MESSAGE=", Recode(record.Get(Field::text_message), from, to)},
        {"VELTA_RRN=", record.Get(Field::rrn)},
        {"VELTA_AUTH_AMT=", record.Get(Field::amount)},
    };
    std::string text;
    for (const auto& [name, value] : lines) text += name + value + "\n";
    // The cash register books the payment from this file: a crash while it
    // is written must leave the old file or the new one, never half of one.
    return platform::ReplaceFile(path, text, platform::kDataFileMode);
}

}  // namespace zelvancon
