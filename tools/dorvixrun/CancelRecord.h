// The cancel record: the 39 bytes of a UserAuthInt that a reversal needs,
// kept in "prevrrn" (authorisations not yet committed) and "canretr"
// (reversals still to be done), one record after another:
//
//   bytes  0-12  amount     13-25  rrn     26-29  currency     30-38  authCode
//
// Read back, the amount fills both amount and original_amount.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "orvan/Dorvix.h"

namespace dorvixrun {

class CancelRecord {
public:
    static constexpr std::size_t Size = 39;

    // The fields of an authorisation's result record.
    static CancelRecord From(const UserAuthInt& record);
    // Records one after another; trailing bytes short of a whole record are
    // no record.
    static std::vector<CancelRecord> Parse(const std::string& bytes);
    static std::string Join(const std::vector<CancelRecord>& records);

    // Copies the fields into a record (the other fields are left as they are).
    void LoadInto(UserAuthInt& record) const;

    std::string Bytes() const { return std::string(bytes_.data(), bytes_.size()); }
    // The RRN up to its first zero byte, for the log.
    std::string Rrn() const;

    bool operator==(const CancelRecord&) const = default;

private:
    std::array<char, Size> bytes_{};
};

// Multiset difference: every record of from, less one equal record for each
// one in less.
std::vector<CancelRecord> Without(std::vector<CancelRecord> from, const std::vector<CancelRecord>& less);

}  // namespace dorvixrun
