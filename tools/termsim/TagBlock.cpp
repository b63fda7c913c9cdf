#include "TagBlock.h"

namespace termsim {

bool TagCursor::Next(Value& value) {
    std::size_t at = pos_;
    auto take = [this, &at](unsigned char& out) {
        if (at >= block_.size()) return false;
        out = static_cast<unsigned char>(block_[at++]);
        return true;
    };
    unsigned char t = 0;
    if (!take(t)) return false;
    std::uint32_t id = t;
    // A first byte with its five low bits set (or 0xA1) continues the tag.
    // A second byte 0xA1 ends it; otherwise every byte with bit 7 set is
    // followed by one more.
    if ((t & 0x1F) == 0x1F || t == 0xA1) {
        unsigned char b = 0;
        if (!take(b)) return false;
        id = id << 8 | b;
        for (bool more = b != 0xA1 && (b & 0x80); more; more = b & 0x80) {
            if (!take(b)) return false;
            id = id << 8 | b;
        }
    }
    unsigned char length = 0;
    if (!take(length)) return false;
    value.id = id;
    value.offset = at;
    value.length = length > 0 && length < 0x80 ? length : 0;
    value.whole = at + value.length <= block_.size();
    pos_ = value.whole ? at + value.length : block_.size() + 1;
    return true;
}

bool IsCardTag(std::uint32_t id) {
    switch (id) {
    case 0x5A:      // pan
    case 0x57:      // track2_data
    case 0x1F70:    // track1_data
    case 0x1F75:    // loyalty_track2
    case 0x1F831C:  // loyalty_card_number
    case 0x1F8436:  // nspk_pan
        return true;
    default:
        return false;
    }
}

}  // namespace termsim
