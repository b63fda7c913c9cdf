/*
 * Copies the four fields a reversal needs between a UserAuthInt and a fixed 39-byte record, and
 * strings such records together. One table of pieces gives each field's offset in the record, its
 * offset in UserAuthInt and its width. From, LoadInto and Rrn all go by that table, and
 * compile-time checks prove that the pieces fill the record exactly. Parse and Join undo each
 * other on whole records, and Without removes records that are equal in every byte.
 */
#include "CancelRecord.h"

#include <algorithm>
#include <cstring>

namespace dorvixrun {

namespace {

// Where each piece of the cancel record lives in UserAuthInt.
struct Piece {
    std::size_t offset;   // in the cancel record
    std::size_t field;    // in UserAuthInt
    std::size_t width;
};

// kAmount and kRrn have names because LoadInto and Rrn reach them outside the loop over all
// pieces.
constexpr Piece kAmount{0, offsetof(UserAuthInt, amount), sizeof(UserAuthInt::amount)};
constexpr Piece kRrn{13, offsetof(UserAuthInt, rrn), sizeof(UserAuthInt::rrn)};
constexpr Piece kPieces[] = {
    kAmount,
    kRrn,
    {26, offsetof(UserAuthInt, currency), sizeof(UserAuthInt::currency)},
    {30, offsetof(UserAuthInt, authCode), sizeof(UserAuthInt::authCode)},
};

// Walks the pieces in table order and fails if any piece starts anywhere but where the last one
// ended, or if the total is not Size: 13 + 13 + 4 + 9 = 39.
constexpr bool Tiled() {
    std::size_t next = 0;
    for (const Piece& p : kPieces) {
        if (p.offset != next)
            return false;
        next += p.width;
    }
    return next == CancelRecord::Size;
}
static_assert(Tiled(), "the pieces fill the cancel record without gaps");
// LoadInto copies the amount bytes into original_amount with the amount's width, which stays in
// bounds only while the two arrays are the same size.
static_assert(sizeof(UserAuthInt::original_amount) == kAmount.width, "the amount fills original_amount too");

}  // namespace

CancelRecord CancelRecord::From(const UserAuthInt& record) {
    CancelRecord result;
    // Fields are reached as raw bytes at their offsetof positions, so each field is copied whole,
    // any zero padding included.
    const auto* base = reinterpret_cast<const char*>(&record);
    for (const Piece& p : kPieces)
        std::memcpy(result.bytes_.data() + p.offset, base + p.field, p.width);
    return result;
}

std::vector<CancelRecord> CancelRecord::Parse(const std::string& bytes) {
    std::vector<CancelRecord> records;
    // For example, 80 bytes give two records and drop the last 2, and fewer than 39 bytes give
    // none.
    for (std::size_t at = 0; at + Size <= bytes.size(); at += Size) {
        CancelRecord record;
        std::memcpy(record.bytes_.data(), bytes.data() + at, Size);
        records.push_back(record);
    }
    return records;
}

std::string CancelRecord::Join(const std::vector<CancelRecord>& records) {
    std::string bytes;
    for (const auto& record : records)
        bytes += record.Bytes();
    return bytes;
}

void CancelRecord::LoadInto(UserAuthInt& record) const {
    auto* base = reinterpret_cast<char*>(&record);
    for (const Piece& p : kPieces)
        std::memcpy(base + p.field, bytes_.data() + p.offset, p.width);
    std::memcpy(record.original_amount, bytes_.data() + kAmount.offset, kAmount.width);
}

std::string CancelRecord::Rrn() const {
    const char* rrn = bytes_.data() + kRrn.offset;
    // strnlen stops at the field's width, so an RRN with no zero byte gives all 13 bytes.
    return std::string(rrn, strnlen(rrn, kRrn.width));
}

std::vector<CancelRecord> Without(std::vector<CancelRecord> from, const std::vector<CancelRecord>& less) {
    // Each record in less removes at most the first equal record in from, and one with no match is
    // ignored; a record that appears three times in from and once in less is left twice.
    for (const auto& record : less) {
        const auto found = std::find(from.begin(), from.end(), record);
        if (found != from.end())
            from.erase(found);
    }
    return from;
}

}  // namespace dorvixrun
