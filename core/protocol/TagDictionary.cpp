#include "protocol/TagDictionary.h"

#include <iterator>
#include <mutex>
#include <shared_mutex>

namespace TagDictionary {

namespace {

struct DictionaryEntry {
    const char* name;
    uint32_t id;
};

// Order matters only where a name repeats: the first id wins.
constexpr DictionaryEntry kDictionary[] = {
    {"result_amount", 0x9F02},
    {"result_enc_data", 0xA1A1},
    {"pan", 0x5A},
    {"expiry", 0x5F24},
    {"original_amount", 0x1F07},
    {"terminal_id", 0x9F1C},
    {"terminal_idx", 0x1F73},
    {"rrn", 0x1F03},
    {"auth_code", 0x89},
    {"merchant_id", 0x1F47},
    {"auth_code_source", 0x1F2D},
    {"card_type", 0x1F26},
    {"date", 0x1F09},
    {"time", 0x1F08},
    {"datetimehost", 0x1F1D},
    {"aid", 0x4F},
    {"application_label", 0x50},
    {"tvr", 0x95},
    {"tsi", 0x9B},
    {"trace_id", 0x1F812E},
    {"original_date_time", 0x1F812F},
    {"mcc", 0x9F15},
    {"transaction_id", 0x1F1C},
    {"receipt_number", 0x1F06},
    {"entry_mode", 0x1F0F},
    {"payment_data", 0x1F801E},
    {"info_dialog", 0x1F8004},
    {"loyalty_track2", 0x1F75},
    {"day_totals", 0x1F14},
    {"cardholder_name", 0x5F20},
    {"loyalty_card_number", 0x1F831C},
    {"original_oper_type", 0x1F832A},
    {"cardholder_id_type", 0x1F830F},
    {"symbol_action", 0x1F8009},
    {"track1_data", 0x1F70},
    {"track2_data", 0x57},
    {"qr_pay_sys_name", 0x1F8369},
    {"qr_pay_sys_type", 0x1F843B},
    {"cash_amount", 0x1F8366},
    {"cmd", 0xFFFFFFFF},
    {"response_code", 0xFFFFFFFE},
    {"currency", 0xFFFFFFFD},
    {"text_message", 0xFFFFFFFC},
    {"rfu", 0xFFFFFFFB},
    {"amount", 0xFFFFFFFA},
    {"enc_data", 0xFFFFFFF9},
    {"addr_ip", 0xFFFFFFF8},
    {"port_ip", 0xFFFFFFF7},
    {"received_text_message", 0xFFFFFFF6},
    {"terminal_serial_number", 0xFFFFFFF5},
    {"payments_tag29_data", 0xFFFFFFF4},
    {"bms_id", 0x1F8360},
    {"loyalty_code", 0x1F800A},
    {"mv_loyalty_code", 0x1F8410},
    {"bank_id", 0x1F8412},
    {"phone_number", 0xFFFFFFF4},
    {"qr_payload", 0x1F8418},
    {"qrc_id", 0x1F8417},
    {"qr_transaction_id", 0x1F8419},
    {"comission_discount_amount", 0x1F8170},
    {"comission_flag", 0x1F68},
    {"discount_flag", 0x1F69},
    {"sws_action_type", 0x1F8426},
    {"sws_cardhash", 0x1F8427},
    {"sws_rrn", 0x1F8431},
    {"nspk_pan", 0x1F8436},
    {"nspk_par", 0x1F8437},
    {"nspk_basket_id", 0x1F8438},
    {"nspk_ec_amount", 0x1F8439},
};
static_assert(std::size(kDictionary) == 69);

// The dictionary is read by every tag operation and changed only while an
// engine is built; the lock keeps engines of different API objects on
// different threads from racing on it.
struct Dictionary {
    std::shared_mutex lock;
    std::map<std::string, uint32_t> ids;

    Dictionary() {
        for (const auto& entry : kDictionary)
            ids.emplace(entry.name, entry.id);  // keeps the first id of a name
    }
};

// Built when the library is loaded, before any tag set exists.
Dictionary g_dictionary;

}  // namespace

std::optional<uint32_t> FindId(const std::string& name) {
    std::shared_lock guard(g_dictionary.lock);
    const auto it = g_dictionary.ids.find(name);
    if (it == g_dictionary.ids.end()) return std::nullopt;
    return it->second;
}

std::map<std::string, uint32_t> Entries() {
    std::shared_lock guard(g_dictionary.lock);
    return g_dictionary.ids;
}

std::optional<uint32_t> Rekey(const std::string& name, uint32_t id) {
    std::unique_lock guard(g_dictionary.lock);
    const auto it = g_dictionary.ids.find(name);
    if (it == g_dictionary.ids.end() || it->second == id) return std::nullopt;
    const uint32_t old = it->second;
    it->second = id;
    return old;
}

bool IsSensitive(uint32_t id) {
    switch (id) {
        case 0x5A:        // pan
        case 0x57:        // track2_data
        case 0x1F70:      // track1_data
        case 0x1F75:      // loyalty_track2
        case 0x1F831C:    // loyalty_card_number
        case 0x1F8436:    // nspk_pan
        case 0xFFFFFFFB:  // rfu (card data of the request)
        case 0xFFFFFFF9:  // enc_data
        case 0xA1A1:      // result_enc_data
            return true;
        default:
            return false;
    }
}

std::string MaskForLog(uint32_t id, const std::string& value) {
    if (!IsSensitive(id)) return value;
    // A card number keeps its first six and last four characters, as on a
    // receipt; anything else of this kind is hidden whole.
    if ((id == 0x5A || id == 0x1F8436) && value.size() > 10) {
        std::string masked = value;
        for (std::size_t i = 6; i + 4 < masked.size(); ++i) masked[i] = '*';
        return masked;
    }
    return std::string(value.size(), '*');
}

std::string MaskForLog(const std::string& name, const std::string& value) {
    const std::optional<uint32_t> id = FindId(name);
    return id ? MaskForLog(*id, value) : value;
}

}  // namespace TagDictionary
