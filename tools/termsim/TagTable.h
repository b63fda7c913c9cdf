// The simulator's own table of tag names and ids, written from the terminal
// protocol's tag table and kept apart from the cash register's dictionary:
// scenarios name tags by it, and a tag that the cash register would write
// or read differently shows as a failed step instead of passing unseen.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace termsim {

struct TagName {
    std::string_view name;
    std::uint32_t id;
};

// Ids above this are the cash register's internal values: they have names
// but never travel in a tag block.
inline constexpr std::uint32_t kLastWireTag = 0xEFFFFF;

// Every named tag, internal ones included. Two internal names share one id.
std::span<const TagName> TagTable();

}  // namespace termsim
