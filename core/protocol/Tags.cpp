#include "protocol/Tags.h"

#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "ri/Exception.h"
#include "ri/Conv.h"
#include "ri/Format.h"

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

uint32_t LittleEndian(const std::string& bytes, std::size_t count) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i)
        value |= uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

std::string ToLittleEndian(uint32_t value, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::string Encode(const std::string& value, int length, int type, bool& ok) {
    ok = true;
    const std::string head = (length > 0 && std::size_t(length) < value.size()) ? value.substr(0, length) : value;
    switch (type) {
        case Tags::TAG_RAW:
            return head;
        case Tags::TAG_HEX:
            return ri::Conv::HEX::ToString(head);
        case Tags::TAG_INT:
            return ToLittleEndian(static_cast<uint32_t>(ri::Conv::String::ToInt(value)), 4);
        case Tags::TAG_SHORT:
            return ToLittleEndian(static_cast<uint32_t>(ri::Conv::String::ToInt(value)), 2);
        case Tags::TAG_CHAR:
            return value.empty() ? std::string() : value.substr(0, 1);
        case Tags::TAG_BCD:
            return ri::Conv::BCD::To(value);
        default:
            ok = false;
            return {};
    }
}

std::string Decode(const std::string& stored, int type) {
    switch (type) {
        case Tags::TAG_RAW:
            return stored;
        case Tags::TAG_HEX:
            return ri::Conv::HEX::ToString(stored);
        case Tags::TAG_INT:
            return ri::Format("%ld", long(static_cast<int32_t>(LittleEndian(stored, 4))));
        case Tags::TAG_SHORT:
            return ri::Format("%ld", long(static_cast<uint16_t>(LittleEndian(stored, 2))));
        case Tags::TAG_CHAR:
            return stored.empty() ? std::string() : stored.substr(0, 1);
        case Tags::TAG_BCD:
            return ri::Conv::BCD::From(stored);
        default:
            return "unknown";
    }
}

std::string TagBytes(uint32_t id) {
    std::string out;
    if (id > 0xFFFF) out.push_back(static_cast<char>((id >> 16) & 0xFF));
    if (id > 0xFF) out.push_back(static_cast<char>((id >> 8) & 0xFF));
    out.push_back(static_cast<char>(id & 0xFF));
    return out;
}

}  // namespace

std::optional<uint32_t> Tags::FindId(const std::string& name) {
    std::shared_lock guard(g_dictionary.lock);
    const auto it = g_dictionary.ids.find(name);
    if (it == g_dictionary.ids.end()) return std::nullopt;
    return it->second;
}

std::map<std::string, uint32_t> Tags::Dictionary() {
    std::shared_lock guard(g_dictionary.lock);
    return g_dictionary.ids;
}

int Tags::Add(const std::string& name, const std::string& value, int length, int type) {
    if (const auto id = FindId(name)) {
        Add(*id, value, length, type);
        return 0;
    }
    params_[name] = value;
    return 0;
}

int Tags::Add(uint32_t id, const std::string& value, int length, int type) {
    bool ok = false;
    std::string encoded = Encode(value, length, type, ok);
    if (!ok) return -1;
    values_[id] = std::move(encoded);
    return 0;
}

int Tags::Add(const std::string& name, char value) {
    if (const auto id = FindId(name))
        return Add(*id, value);
    params_[name] = std::string(1, value);
    return 0;
}

int Tags::Add(uint32_t id, char value) {
    values_[id] = std::string(1, value);
    return 0;
}

std::string Tags::Get(const std::string& name, int type) const {
    std::string result;
    if (const auto id = FindId(name)) {
        const auto it = values_.find(*id);
        if (it != values_.end()) result = Decode(it->second, type);
    }
    if (result.empty()) {
        const auto p = params_.find(name);
        if (p != params_.end()) return p->second;
    }
    return result;
}

void Tags::Delete(const std::string& name) {
    if (const auto id = FindId(name))
        values_.erase(*id);
    else
        params_.erase(name);
}

void Tags::Clear() {
    values_.clear();
    params_.clear();
}

bool Tags::IsExistParams(const std::string& name) const {
    return params_.count(name) != 0;
}

void Tags::SetDictionary(const std::string& name, uint32_t id) {
    uint32_t old = 0;
    {
        std::unique_lock guard(g_dictionary.lock);
        const auto it = g_dictionary.ids.find(name);
        if (it == g_dictionary.ids.end() || it->second == id) return;
        old = it->second;
        it->second = id;
    }
    const auto value = values_.find(old);
    if (value != values_.end()) {
        std::string moved = std::move(value->second);
        values_.erase(value);
        values_[id] = std::move(moved);
    }
}

std::string Tags::Make() const {
    std::string out;
    for (const auto& [id, value] : values_) {
        if (id > kLastWireId) continue;
        out += TagBytes(id);
        out.push_back(static_cast<char>(value.size() % 256));
        out += value;
    }
    return out;
}

std::string Tags::GetData(std::string& buffer, int count) {
    if (count <= 0) throw ri::Exception("No data for Tags");
    TestSize(buffer, count);
    std::string head = buffer.substr(0, count);
    buffer.erase(0, count);
    return head;
}

void Tags::TestSize(const std::string& buffer, int count) {
    if (count == 0 ? buffer.empty() : buffer.size() < std::size_t(count > 0 ? count : 0))
        throw -2;
}

bool Tags::NextTlv(const std::string& block, std::size_t& pos, uint32_t& id,
                   std::size_t& offset, std::size_t& length) {
    std::size_t at = pos;
    auto take = [&block, &at](unsigned char& out) {
        if (at >= block.size()) return false;
        out = static_cast<unsigned char>(block[at++]);
        return true;
    };
    unsigned char t = 0;
    if (!take(t)) return false;
    id = t;
    if ((t & 0x1F) == 0x1F || t == 0xA1) {
        unsigned char b = 0;
        if (!take(b)) return false;
        id = (id << 8) | b;
        if (b != 0xA1) {
            while (b & 0x80) {
                if (!take(b)) return false;
                id = (id << 8) | b;
            }
        }
    }
    unsigned char lengthByte = 0;
    if (!take(lengthByte)) return false;
    const auto declared = static_cast<signed char>(lengthByte);
    offset = at;
    length = declared > 0 ? std::size_t(declared) : 0;  // 0 or negative: nothing stored
    if (offset + length > block.size()) return false;
    pos = offset + length;
    return true;
}

void Tags::Parse(const std::string& block) {
    Walk(block, [this, &block](uint32_t id, std::size_t offset, std::size_t length) {
        values_[id] = block.substr(offset, length);
    });
}

bool Tags::IsSensitive(uint32_t id) {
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

std::string Tags::MaskForLog(uint32_t id, const std::string& value) {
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

std::string Tags::PrintTags() const {
    // First name in name order for each id.
    std::map<uint32_t, std::string> names;
    for (const auto& [name, id] : Dictionary()) names.emplace(id, name);

    std::string out;
    for (const auto& [id, value] : values_) {
        const auto name = names.find(id);
        if (name == names.end()) continue;
        std::string shown = MaskForLog(id, value.substr(0, value.find('\0')));
        const std::string bytes = IsSensitive(id) ? MaskForLog(id, value) : value;
        out += ri::Format("%20s: %s [ %s]\n", name->second.c_str(), shown.c_str(),
                          ri::Conv::HEX::ToString(bytes, " ").c_str());
    }
    return out;
}
