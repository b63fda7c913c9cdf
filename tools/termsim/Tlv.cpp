#include "Tlv.h"

#include <array>
#include <cstdio>

namespace termsim {
namespace {

struct NamedTag {
    std::string_view name;
    std::uint32_t id;
};

// The tag dictionary, by name. Kept in this one table so it can be swapped
// for the engine's own dictionary.
constexpr std::array<NamedTag, 69> kTags{{
    {"result_amount", 0x9F02}, {"result_enc_data", 0xA1A1}, {"pan", 0x5A},
    {"expiry", 0x5F24}, {"original_amount", 0x1F07}, {"terminal_id", 0x9F1C},
    {"terminal_idx", 0x1F73}, {"rrn", 0x1F03}, {"auth_code", 0x89},
    {"merchant_id", 0x1F47}, {"auth_code_source", 0x1F2D}, {"card_type", 0x1F26},
    {"date", 0x1F09}, {"time", 0x1F08}, {"datetimehost", 0x1F1D},
    {"aid", 0x4F}, {"application_label", 0x50}, {"tvr", 0x95},
    {"tsi", 0x9B}, {"trace_id", 0x1F812E}, {"original_date_time", 0x1F812F},
    {"mcc", 0x9F15}, {"transaction_id", 0x1F1C}, {"receipt_number", 0x1F06},
    {"entry_mode", 0x1F0F}, {"payment_data", 0x1F801E}, {"info_dialog", 0x1F8004},
    {"loyalty_track2", 0x1F75}, {"day_totals", 0x1F14}, {"cardholder_name", 0x5F20},
    {"loyalty_card_number", 0x1F831C}, {"original_oper_type", 0x1F832A},
    {"cardholder_id_type", 0x1F830F}, {"symbol_action", 0x1F8009}, {"track1_data", 0x1F70},
    {"track2_data", 0x57}, {"qr_pay_sys_name", 0x1F8369}, {"qr_pay_sys_type", 0x1F843B},
    {"cash_amount", 0x1F8366}, {"cmd", 0xFFFFFFFF}, {"response_code", 0xFFFFFFFE},
    {"currency", 0xFFFFFFFD}, {"text_message", 0xFFFFFFFC}, {"rfu", 0xFFFFFFFB},
    {"amount", 0xFFFFFFFA}, {"enc_data", 0xFFFFFFF9}, {"addr_ip", 0xFFFFFFF8},
    {"port_ip", 0xFFFFFFF7}, {"received_text_message", 0xFFFFFFF6},
    {"terminal_serial_number", 0xFFFFFFF5}, {"payments_tag29_data", 0xFFFFFFF4},
    {"bms_id", 0x1F8360}, {"loyalty_code", 0x1F800A}, {"mv_loyalty_code", 0x1F8410},
    {"bank_id", 0x1F8412}, {"phone_number", 0xFFFFFFF4}, {"qr_payload", 0x1F8418},
    {"qrc_id", 0x1F8417}, {"qr_transaction_id", 0x1F8419},
    {"comission_discount_amount", 0x1F8170}, {"comission_flag", 0x1F68},
    {"discount_flag", 0x1F69}, {"sws_action_type", 0x1F8426}, {"sws_cardhash", 0x1F8427},
    {"sws_rrn", 0x1F8431}, {"nspk_pan", 0x1F8436}, {"nspk_par", 0x1F8437},
    {"nspk_basket_id", 0x1F8438}, {"nspk_ec_amount", 0x1F8439},
}};

constexpr std::uint32_t kLastExternalId = 0xEFFFFF;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string HexId(std::uint32_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, id > 0xFFFF ? "%06X" : id > 0xFF ? "%04X" : "%02X", id);
    return buf;
}

}  // namespace

std::optional<std::uint32_t> TagIdByName(std::string_view name) {
    for (const auto& t : kTags)
        if (t.name == name) return t.id;
    return std::nullopt;
}

std::string TagLabel(std::uint32_t id) {
    for (const auto& t : kTags)
        if (t.id == id) return std::string(t.name) + " (" + HexId(id) + ")";
    return HexId(id);
}

std::uint32_t ParseTagId(std::string_view text) {
    if (const auto id = TagIdByName(text)) {
        if (*id > kLastExternalId)
            throw TlvError("tag " + std::string(text) + " is internal and never travels as TLV");
        return *id;
    }
    if (text.empty() || text.size() % 2 != 0 || text.size() > 6)
        throw TlvError("unknown tag \"" + std::string(text) +
                       "\" (a dictionary name or 2, 4 or 6 hexadecimal digits)");
    std::uint32_t id = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0) throw TlvError("unknown tag \"" + std::string(text) + "\"");
        id = id * 16 + static_cast<std::uint32_t>(d);
    }
    // The tag is written with as many bytes as its value needs; an id given
    // with a leading zero byte would not come out as written.
    if (HexId(id).size() != text.size())
        throw TlvError("tag id \"" + std::string(text) + "\" has a leading zero byte");
    return id;
}

std::string EncodeTlv(std::uint32_t id, std::string_view value) {
    if (value.size() > 127)
        throw TlvError("value of " + TagLabel(id) + " is longer than 127 bytes");
    std::string out;
    if (id > 0xFFFF) out.push_back(static_cast<char>((id >> 16) & 0xFF));
    if (id > 0xFF) out.push_back(static_cast<char>((id >> 8) & 0xFF));
    out.push_back(static_cast<char>(id & 0xFF));
    out.push_back(static_cast<char>(value.size()));
    out.append(value);
    return out;
}

std::map<std::uint32_t, std::string> ParseTlv(std::string_view block) {
    std::map<std::uint32_t, std::string> tags;
    std::size_t i = 0;
    auto take = [&](unsigned char& b) {
        if (i >= block.size()) return false;
        b = static_cast<unsigned char>(block[i++]);
        return true;
    };
    while (i < block.size()) {
        unsigned char b = 0;
        take(b);
        std::uint32_t id = b;
        if ((b & 0x1F) == 0x1F || b == 0xA1) {
            if (!take(b)) break;
            id = (id << 8) | b;
            if (b != 0xA1) {
                bool cut = false;
                while (b & 0x80) {
                    if (!take(b)) { cut = true; break; }
                    id = (id << 8) | b;
                }
                if (cut) break;
            }
        }
        unsigned char lenByte = 0;
        if (!take(lenByte)) break;
        const int len = static_cast<signed char>(lenByte);
        if (len <= 0) continue;
        if (block.size() - i < static_cast<std::size_t>(len)) break;
        tags[id] = std::string(block.substr(i, static_cast<std::size_t>(len)));
        i += static_cast<std::size_t>(len);
    }
    return tags;
}

std::string PackBcd(std::string_view digits) {
    std::string padded = digits.size() % 2 ? "0" + std::string(digits) : std::string(digits);
    std::string out;
    for (std::size_t i = 0; i < padded.size(); i += 2) {
        const char hi = padded[i], lo = padded[i + 1];
        if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
            throw TlvError("\"" + std::string(digits) + "\" is not made of digits");
        out.push_back(static_cast<char>(((hi - '0') << 4) | (lo - '0')));
    }
    return out;
}

std::string HexToBytes(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\t') {
            if (high >= 0) throw TlvError("hexadecimal digits come in pairs");
            continue;
        }
        const int d = HexDigit(c);
        if (d < 0) throw TlvError(std::string("\"") + c + "\" is not a hexadecimal digit");
        if (high < 0) high = d;
        else {
            out.push_back(static_cast<char>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0) throw TlvError("hexadecimal digits come in pairs");
    return out;
}

}  // namespace termsim
