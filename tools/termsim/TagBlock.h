// Reading a tag block the way the cash register reads one, for the replay
// of its logs: where each value lies, and where a value cut short would
// have ended. (Scenarios build and check blocks with Tlv.h.)
#pragma once

#include <cstdint>
#include <string_view>

namespace termsim {

class TagCursor {
public:
    struct Value {
        std::uint32_t id = 0;
        std::size_t offset = 0;  // of the value in the block
        std::size_t length = 0;  // as the length byte says (0 for 0 and above 127)
        bool whole = false;      // the block holds all of it
    };

    explicit TagCursor(std::string_view block) : block_(block) {}
    // The next tag; false at the end of the block or inside a cut tag
    // header. A value cut short is given once (whole false), then the end.
    bool Next(Value& value);

private:
    std::string_view block_;
    std::size_t pos_ = 0;
};

// The tags whose values the log hides: card numbers and track data.
bool IsCardTag(std::uint32_t id);

}  // namespace termsim
