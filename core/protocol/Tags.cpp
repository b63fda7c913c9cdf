/*
 * Converts text values to stored byte forms and back, keeping dictionary-named values under
 * numeric ids in values_ and every other name as text in params_, and builds or reads TLV blocks
 * of the stored bytes. Add converts through Encode when storing, and Get converts through Decode
 * with whatever type it is given, independent of the type used at Add. Parse stores wire bytes as
 * they arrive, so Get decodes them the same way. SetDictionary changes the process-wide dictionary
 * but moves only this object's value, so other Tags objects keep theirs under the old id.
 */
#include "protocol/Tags.h"

#include <map>
#include <utility>

#include "protocol/TagDictionary.h"
#include "protocol/Tlv.h"
#include "ri/Exception.h"
#include "ri/Conv.h"
#include "ri/Format.h"

namespace {

// Bytes are read least significant first, and bytes past the end count as zero: "\x34\x12" with
// count 4 gives 0x1234.
uint32_t LittleEndian(const std::string& bytes, std::size_t count) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i)
        value |= uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

// Exactly count bytes are written, low byte first, and higher bytes are dropped: 0x12345 with
// count 2 gives "\x45\x23".
std::string ToLittleEndian(uint32_t value, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// The length cut applies only to RAW and HEX; INT and SHORT parse the whole value, so "1234" as
// TAG_SHORT becomes 0x04D2, stored as "\xD2\x04". ok turns false only for an unknown type.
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

// INT reads four bytes as signed, so "\xFF\xFF\xFF\xFF" gives "-1"; SHORT reads two bytes
// unsigned, so "\xFF\xFF" gives "65535". An unknown type yields the non-empty "unknown", so Get
// then does not fall back to params_.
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

// The id is written big-endian in one to three bytes, only as many as it needs: 0x9F02 gives 9F
// 02, and 0x5A gives 5A.
std::string TagBytes(uint32_t id) {
    std::string out;
    if (id > 0xFFFF) out.push_back(static_cast<char>((id >> 16) & 0xFF));
    if (id > 0xFF) out.push_back(static_cast<char>((id >> 8) & 0xFF));
    out.push_back(static_cast<char>(id & 0xFF));
    return out;
}

}  // namespace

// A name missing from the dictionary is stored whole, with length and type ignored. The id
// overload's -1 is dropped here, so this always returns 0.
int Tags::Add(const std::string& name, const std::string& value, int length, int type) {
    if (const auto id = TagDictionary::FindId(name)) {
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
    // A later Add under the same id replaces the earlier value.
    values_[id] = std::move(encoded);
    return 0;
}

int Tags::Add(const std::string& name, char value) {
    if (const auto id = TagDictionary::FindId(name))
        return Add(*id, value);
    params_[name] = std::string(1, value);
    return 0;
}

int Tags::Add(uint32_t id, char value) {
    values_[id] = std::string(1, value);
    return 0;
}

// An empty decoded value, or no value under the id, falls back to a parameter of the same name.
std::string Tags::Get(const std::string& name, int type) const {
    std::string result;
    if (const auto id = TagDictionary::FindId(name)) {
        const auto it = values_.find(*id);
        if (it != values_.end()) result = Decode(it->second, type);
    }
    if (result.empty()) {
        const auto p = params_.find(name);
        if (p != params_.end()) return p->second;
    }
    return result;
}

// Only one map is touched: a known name's entry in params_, if one exists, stays.
void Tags::Delete(const std::string& name) {
    if (const auto id = TagDictionary::FindId(name))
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

// Rekey returns an id only when it changed something. Any value already stored under the new id is
// overwritten by the moved one.
void Tags::SetDictionary(const std::string& name, uint32_t id) {
    const auto old = TagDictionary::Rekey(name, id);
    if (!old) return;
    const auto value = values_.find(*old);
    if (value != values_.end()) {
        std::string moved = std::move(value->second);
        values_.erase(value);
        values_[id] = std::move(moved);
    }
}

// values_ is an unordered_map, so tags come out in hash order, not in id order.
std::string Tags::Make() const {
    std::string out;
    for (const auto& [id, value] : values_) {
        if (id > TagDictionary::kLastWireId) continue;
        out += TagBytes(id);
        out.push_back(static_cast<char>(value.size() % 256));
        out += value;
    }
    return out;
}

// Takes the front bytes off the buffer: with buffer "ABCDE" and count 2, it returns "AB" and
// leaves "CDE".
std::string Tags::GetData(std::string& buffer, int count) {
    if (count <= 0) throw ri::Exception("No data for Tags");
    TestSize(buffer, count);
    std::string head = buffer.substr(0, count);
    buffer.erase(0, count);
    return head;
}

// A count of 0 needs a non-empty buffer, a positive count needs at least that many bytes, and a
// negative count needs nothing.
void Tags::TestSize(const std::string& buffer, int count) {
    if (count == 0 ? buffer.empty() : buffer.size() < std::size_t(count > 0 ? count : 0))
        throw -2;
}

// Later tags with the same id overwrite earlier ones. Zero-length tags are never visited, so they
// leave any earlier value in place.
void Tags::Parse(const std::string& block) {
    Tlv::Walk(block, [this, &block](uint32_t id, std::size_t offset, std::size_t length) {
        values_[id] = block.substr(offset, length);
    });
}

std::string Tags::PrintTags() const {
    // First name in name order for each id.
    std::map<uint32_t, std::string> names;
    for (const auto& [name, id] : TagDictionary::Entries()) names.emplace(id, name);

    std::string out;
    for (const auto& [id, value] : values_) {
        const auto name = names.find(id);
        // Ids that no dictionary name maps to, such as unknown ids from Parse, are left out of the
        // listing.
        if (name == names.end()) continue;
        // The text part is cut at the first zero byte before masking. The hex part is masked only
        // for sensitive ids and otherwise shows every stored byte.
        std::string shown = TagDictionary::MaskForLog(id, value.substr(0, value.find('\0')));
        const std::string bytes = TagDictionary::IsSensitive(id) ? TagDictionary::MaskForLog(id, value) : value;
        out += ri::Format("%20s: %s [ %s]\n", name->second.c_str(), shown.c_str(),
                          ri::Conv::HEX::ToString(bytes, " ").c_str());
    }
    return out;
}
