#include "Tlv.h"

#include "protocol/Tags.h"

#include <cstdio>

namespace termsim {
namespace {

constexpr std::uint32_t kLastExternalId = Tags::kLastWireId;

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

// Names and ids are the engine's own dictionary, so a scenario speaks
// exactly the tags the cash register knows.
std::optional<std::uint32_t> TagIdByName(std::string_view name) {
    return Tags::FindId(std::string(name));
}

std::string TagLabel(std::uint32_t id) {
    for (const auto& [name, known] : Tags::Dictionary())
        if (known == id) return name + " (" + HexId(id) + ")";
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
    const std::string bytes(block);
    Tags::Walk(bytes, [&](std::uint32_t id, std::size_t offset, std::size_t length) {
        tags[id] = bytes.substr(offset, length);
    });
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
