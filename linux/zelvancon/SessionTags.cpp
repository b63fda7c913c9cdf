// The tags the client exchanges with the terminal, kept in MTAuth: the result
// tags ("SETTAGS:"), the request tags ("GETTAGS:"), and the card balance
// commands.
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "LocalTime.h"
#include "Session.h"
#include "protocol/LogMask.h"
#include "protocol/Tlv.h"
#include "ri/Conv.h"
#include "ri/Format.h"
#include "ri/Texts.h"

namespace zelvancon {

namespace {

using Field = MTAuth::Field;

// How a result tag reaches the record: its bytes as text, or written as
// hexadecimal digits; two are kept aside for what is made of them.
enum class Kind { Text, Hex, AuthSuffix, Track1 };

struct ResultTag {
    uint32_t id;
    Field field;  // the field it fills or, for the two kept aside, changes
    Kind kind;
};

constexpr ResultTag kResultTags[] = {
    {0x89, Field::authCode, Kind::Text},
    {0x1F2D, Field::authCode, Kind::AuthSuffix},
    {0x1F03, Field::rrn, Kind::Text},
    {0x9F1C, Field::terminalID, Kind::Text},
    {0x4F, Field::AID, Kind::Hex},
    {0x50, Field::ApplicationLabel, Kind::Text},
    {0x95, Field::TVR, Kind::Hex},
    {0x1F26, Field::cardType, Kind::Text},
    {0x1F08, Field::time, Kind::Hex},
    {0x1F09, Field::date, Kind::Hex},
    {0x5A, Field::pan, Kind::Hex},
    {0x5F24, Field::expiry, Kind::Hex},
    {0x1F70, Field::received_text_message, Kind::Track1},
    {0x9F02, Field::amount, Kind::Hex},
};

// The log shows eight lines of a tag block, as the first clients wrote them.
constexpr std::size_t kLoggedBlock = 8 * 16;
constexpr std::size_t kTrack1Max = 79;
// A card number shorter than this is not a hidden one.
constexpr std::size_t kHiddenPanMin = 13;
// How long the card balance stays on the screen at most.
constexpr long kBalanceShownMs = 120000;

// The engine's tags of the output file, each with its field of the record.
constexpr std::pair<const char*, Field> kOutputTags[] = {
    {"response_code", Field::responseCode}, {"pan", Field::pan},
    {"terminal_id", Field::terminalID},     {"auth_code", Field::authCode},
    {"application_label", Field::ApplicationLabel}, {"card_type", Field::cardType},
    {"text_message", Field::text_message},  {"amount", Field::amount},
    {"rrn", Field::rrn},
};

// The names of the currencies the card balance tells.
struct Currency {
    int code;
    const char* name;
};
constexpr Currency kCurrencies[] = {{643, "RUR"}, {810, "RUR"}, {404, "KES"}, {978, "EUR"}, {840, "USD"}};

const char* CurrencyName(const std::string& code) {
    for (const Currency& currency : kCurrencies)
        if (currency.code == std::atoi(code.c_str())) return currency.name;
    return "";
}

// A decimal amount as twelve packed digits.
std::string Bcd12(const std::string& decimal) { return ri::Conv::BCD::To(std::strtol(decimal.c_str(), nullptr, 10), 6); }

void PutTag(std::string& block, std::string_view tag, std::string_view value) {
    block.append(tag);
    block.push_back(static_cast<char>(value.size()));
    block.append(value);
}

}  // namespace

void Session::LogTagBlock(const std::string& block) {
    std::string shown = LogMask::TlvBlock(block);
    shown.resize(kLoggedBlock, '\0');
    link_.LogHexLines(shown);
}

int Session::RecvOWTags(const std::string& block) {
    log_.Write("RecvOWTags");
    LogTagBlock(block);

    std::string suffix, track1;
    Tlv::Walk(block, [&](uint32_t id, std::size_t offset, std::size_t length) {
        const std::string value = block.substr(offset, length);
        for (const ResultTag& tag : kResultTags) {
            if (tag.id != id) continue;
            switch (tag.kind) {
                case Kind::Text: record_.Set(tag.field, value); break;
                case Kind::Hex: record_.Set(tag.field, ri::Conv::HEX::ToString(value)); break;
                case Kind::AuthSuffix: suffix = value; break;
                case Kind::Track1: track1 = value.substr(0, kTrack1Max); break;
            }
        }
    });

    // The digits of a card number the terminal hides come as D nibbles.
    if (std::string pan = record_.Get(Field::pan); pan.size() >= kHiddenPanMin) {
        std::replace(pan.begin(), pan.end(), 'D', '*');
        record_.Set(Field::pan, pan);
    }
    WriteOutputFile();

    if (record_.Get(Field::date).compare(0, 4, "0000") == 0) record_.Set(Field::date, LocalTime("%y%m%d"));
    if (record_.Get(Field::time).compare(0, 6, "000000") == 0) record_.Set(Field::time, LocalTime("%H%M%S"));
    if (const auto name = OperationParams::CardholderName(track1)) record_.Set(Field::received_text_message, *name);
    if (const std::string code = record_.Get(Field::authCode); !code.empty() && !suffix.empty())
        record_.Set(Field::authCode, code.substr(0, 6) + " " + suffix.substr(0, 1));
    return link_.SendOk();
}

void Session::WriteOutputFile() {
    for (const auto& [tag, field] : kOutputTags) {
        const std::string value = record_.Get(field);
        tags_->Add(tag, value, int(value.size()), Tags::TAG_RAW);
    }
    resultFiles_.SaveOutputFile();
}

int Session::SendOWTags() {
    log_.Write("SendOWTags");
    std::string block;
    PutTag(block, "\x9F\x02", Bcd12(record_.Get(Field::amount)));
    PutTag(block, "\x1F\x07", Bcd12(record_.Get(Field::original_amount)));
    if (config_.useJl) PutTag(block, "\x1F\x73", std::string(1, '\x01'));
    // Fixed lengths: the fields' first bytes, zeros included.
    if (!record_.Get(Field::terminalID).empty())
        PutTag(block, "\x9F\x1C", record_.Bytes(Field::terminalID).substr(0, 9));
    else
        log_.Write("TerminalID Not Defined");
    if (const std::string rrn = record_.Get(Field::rrn); !rrn.empty()) {
        log_.Write("RRN DEFINED!");
        log_.Write(rrn);
        PutTag(block, "\x1F\x03", record_.Bytes(Field::rrn).substr(0, 12));
    } else {
        log_.Write("RRN Not Defined");
    }
    if (const std::string code = record_.Get(Field::authCode); !code.empty()) {
        log_.Write("Auth DEFINED!");
        log_.Write(code);
        PutTag(block, "\x89", record_.Bytes(Field::authCode).substr(0, 6));
        PutTag(block, "\x1F\x2D", std::string(1, code.size() >= 8 ? code[7] : '\0'));
    }
    LogTagBlock(block);
    return link_.SendMsg(block, true, true);
}

int Session::CardholderData() {
    // The first byte counts the bytes that follow it.
    const std::string_view data = record_.Bytes(Field::additional_payment_data);
    const std::size_t count = std::min<std::size_t>(static_cast<unsigned char>(data[0]), data.size() - 1);
    return link_.SendMsg(std::string(data.substr(1, count)), true);
}

int Session::CardBalance(const std::string& payload) {
    constexpr std::size_t kAmountMax = 13;
    const auto separator = payload.find('\x1b');
    const std::string amount = payload.substr(0, std::min(separator, kAmountMax));
    const std::string code = separator == std::string::npos ? std::string() : payload.substr(separator + 1, 3);
    record_.Set(Field::currency, code);
    record_.Set(Field::amount, amount);
    screen_.Warning(ri::Format(ri::Texts::ConsoleCardBalance.c_str(), amount.c_str(), CurrencyName(code)),
                    kBalanceShownMs);
    return link_.SendOk();
}

}  // namespace zelvancon
