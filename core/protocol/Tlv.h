// The TLV block in which the terminal and the cash register exchange tag
// values: a tag of one or more bytes (BER-TLV rules, plus 0xA1 as a first
// byte that takes one more), one length byte, the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tlv {

// Reads the tag at pos: its id and where its value lies. False when the block
// ends before the tag does (pos unchanged); otherwise pos moves past it. A
// length of 0 or a negative one (as a signed byte) reads as no value.
bool Next(const std::string& block, std::size_t& pos, uint32_t& id, std::size_t& offset, std::size_t& length);

// Walks a block, calling visit(id, valueOffset, valueLength) for every tag
// with a value; stops silently at the first missing byte. Returns where the
// last whole tag ended: bytes from there on were not read.
template <class Visit>
std::size_t Walk(const std::string& block, Visit&& visit) {
    std::size_t pos = 0, offset = 0, length = 0;
    uint32_t id = 0;
    while (Next(block, pos, id, offset, length))
        if (length > 0) visit(id, offset, length);
    return pos;
}

}  // namespace Tlv
