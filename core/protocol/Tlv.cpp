/*
 * Splits a TLV block one tag at a time. Next reads the tag bytes, then one length byte, checks
 * that the value fits, and moves pos only on success.
 */
#include "protocol/Tlv.h"

namespace Tlv {

bool Next(const std::string& block, std::size_t& pos, uint32_t& id, std::size_t& offset, std::size_t& length) {
    std::size_t at = pos;
    auto take = [&block, &at](unsigned char& out) {
        if (at >= block.size()) return false;
        out = static_cast<unsigned char>(block[at++]);
        return true;
    };
    unsigned char t = 0;
    if (!take(t)) return false;
    id = t;
    // A second tag byte follows when the low five bits are all ones, or when the first byte is
    // 0xA1. After 0xA1 as the second byte nothing more is read; otherwise each byte with its top
    // bit set takes one more. For example, 9F 02 gives 0x9F02.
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
    // Bytes above 0x7F read as negative, so 0x81 gives -127 and a length of 0.
    const auto declared = static_cast<signed char>(lengthByte);
    offset = at;
    length = declared > 0 ? std::size_t(declared) : 0;  // 0 or negative: nothing stored
    if (offset + length > block.size()) return false;
    pos = offset + length;
    return true;
}

}  // namespace Tlv
