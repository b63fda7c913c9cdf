/*
 * Converts between dictionary names, hexadecimal tag ids and the TLV bytes of the tag exchanges,
 * with two helpers that build values from decimal digits and from hex text. Names come from
 * TagTable, searched linearly each time. ParseTagId accepts a name or a hex id and refuses ids
 * above kLastWireTag; EncodeTlv writes one tag, and ParseTlv reads a whole block through TagCursor
 * into a map keyed by id. Every failure raises TlvError.
 */
#include "Tlv.h"

#include "TagBlock.h"
#include "TagTable.h"

#include <cstdio>

namespace termsim {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex with the fewest whole bytes: 0x5A gives "5A", 0x9F02 "9F02", 0x1F812E "1F812E"; ParseTagId
// relies on this width to spot leading zero bytes.
std::string HexId(std::uint32_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, id > 0xFFFF ? "%06X" : id > 0xFF ? "%04X" : "%02X", id);
    return buf;
}

}  // namespace

std::optional<std::uint32_t> TagIdByName(std::string_view name) {
    for (const TagName& tag : TagTable())
        if (tag.name == name) return tag.id;
    return std::nullopt;
}

std::string TagLabel(std::uint32_t id) {
    // Of two names for one id, the first in name order.
    std::string_view name;
    for (const TagName& tag : TagTable())
        if (tag.id == id && (name.empty() || tag.name < name)) name = tag.name;
    // Known ids read as "NAME (9F02)", unknown ones as the bare hex.
    return name.empty() ? HexId(id) : std::string(name) + " (" + HexId(id) + ")";
}

std::uint32_t ParseTagId(std::string_view text) {
    // A dictionary name is tried before hex, and a named id beyond kLastWireTag is refused even
    // though the name was found.
    if (const auto id = TagIdByName(text)) {
        if (*id > kLastWireTag)
            throw TlvError("tag " + std::string(text) + " is internal and never travels as TLV");
        return *id;
    }
    // Only 2, 4 or 6 digits, one to three whole tag bytes, are accepted.
    if (text.empty() || text.size() % 2 != 0 || text.size() > 6)
        throw TlvError("unknown tag \"" + std::string(text) +
                       "\" (a dictionary name or 2, 4 or 6 hexadecimal digits)");
    std::uint32_t id = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0) throw TlvError("unknown tag \"" + std::string(text) + "\"");
        // Six digits at most, so id stays within 24 bits.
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
    // Tag bytes go most significant first, as many as the id needs: id 0x9F02 with the one-byte
    // value 0x01 becomes 9F 02 01 01.
    if (id > 0xFFFF) out.push_back(static_cast<char>((id >> 16) & 0xFF));
    if (id > 0xFF) out.push_back(static_cast<char>((id >> 8) & 0xFF));
    out.push_back(static_cast<char>(id & 0xFF));
    // After the size check the length is at most 127 and fits one byte below 0x80.
    out.push_back(static_cast<char>(value.size()));
    out.append(value);
    return out;
}

std::map<std::uint32_t, std::string> ParseTlv(std::string_view block) {
    std::map<std::uint32_t, std::string> tags;
    TagCursor cursor(block);
    TagCursor::Value value;
    // Stops at the first entry the cursor reports as not whole; zero-length values store nothing,
    // and a repeated id keeps the last value read.
    while (cursor.Next(value) && value.whole)
        if (value.length > 0) tags[value.id] = std::string(block.substr(value.offset, value.length));
    return tags;
}

std::string PackBcd(std::string_view digits) {
    // An odd count gets a leading "0": "123" becomes "0123" and then the bytes 0x01 0x23; an empty
    // text gives no bytes.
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
        // Blanks are allowed only between pairs: "9F 02" gives two bytes, "9 F02" throws.
        if (c == ' ' || c == '\t') {
            if (high >= 0) throw TlvError("hexadecimal digits come in pairs");
            continue;
        }
        const int d = HexDigit(c);
        if (d < 0) throw TlvError(std::string("\"") + c + "\" is not a hexadecimal digit");
        // high holds the first digit of a pair until its second digit arrives.
        if (high < 0) high = d;
        else {
            out.push_back(static_cast<char>(high * 16 + d));
            high = -1;
        }
    }
    // A digit left over at the end means an odd count.
    if (high >= 0) throw TlvError("hexadecimal digits come in pairs");
    return out;
}

}  // namespace termsim
